/*
 * Stores text as bytes and borrows character-aware counting and backward search from a temporary
 * VOKUnicodeString, so those two calls copy the text each time, while equality and appending work
 * on the bytes directly.
 */
#include "VOKSysTSUnicodeString.h"

#include "VOKUnicodeString.h"

VOKSysTSUnicodeString::VOKSysTSUnicodeString() = default;
VOKSysTSUnicodeString::VOKSysTSUnicodeString(const char* text) : _text(text ? text : "") {}
VOKSysTSUnicodeString::VOKSysTSUnicodeString(const VOKSysTSUnicodeString& other) = default;
VOKSysTSUnicodeString::~VOKSysTSUnicodeString() = default;
VOKSysTSUnicodeString& VOKSysTSUnicodeString::operator=(const VOKSysTSUnicodeString& other) = default;
VOKSysTSUnicodeString& VOKSysTSUnicodeString::operator=(const char* text) {
  _text = text ? text : "";
  return *this;
}
void VOKSysTSUnicodeString::Append(const VOKSysTSUnicodeString& other) { _text += other._text; }
void VOKSysTSUnicodeString::Append(const char* text) {
  if (text) _text += text;
}
// Counts characters, so a two-byte UTF-8 "é" gives 1.
int VOKSysTSUnicodeString::GetLengthInChar() const { return VOKUnicodeString(_text.c_str()).GetLengthInChar(); }
bool VOKSysTSUnicodeString::operator!=(const VOKSysTSUnicodeString& other) const { return _text != other._text; }
bool VOKSysTSUnicodeString::operator==(const VOKSysTSUnicodeString& other) const { return _text == other._text; }
const char* VOKSysTSUnicodeString::ConvertToChar() const { return _text.c_str(); }
int VOKSysTSUnicodeString::SearchSubStringBackward(const char* text, int start) const {
  // A positive start moves the search limit back from the end: in "abcabc", "abc" is found at 3
  // with start 0, but at 0 with start 1.
  return VOKUnicodeString(_text.c_str()).SearchSubStringBackward(VOKUnicodeString(text), start);
}
