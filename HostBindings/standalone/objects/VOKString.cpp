/*
 * Wraps a byte string whose C-string inputs treat null as empty text, so construction, assignment
 * and comparison accept it. Ordering goes by byte value, and the pointer accessors expose the
 * internal buffer without copying.
 */
#include "VOKString.h"

#include <cstring>

VOKString::VOKString() = default;
VOKString::VOKString(const char* text) : _text(text ? text : "") {}
VOKString::VOKString(const VOKString& other) = default;
VOKString::VOKString(VOKString&& other) noexcept : _text(std::move(other._text)) {}
VOKString::~VOKString() = default;
VOKString& VOKString::operator=(const VOKString& other) = default;
VOKString& VOKString::operator=(VOKString&& other) noexcept {
  _text = std::move(other._text);
  return *this;
}
VOKString& VOKString::operator=(const char* text) {
  _text = text ? text : "";
  return *this;
}
// Null compares equal to an empty string; both C-string equality operators depend on this result.
int VOKString::Compare(const char* text) const { return std::strcmp(_text.c_str(), text ? text : ""); }
int VOKString::Compare(const VOKString& other) const { return _text.compare(other._text); }
bool VOKString::operator==(const VOKString& other) const { return _text == other._text; }
bool VOKString::operator!=(const VOKString& other) const { return _text != other._text; }
bool VOKString::operator==(const char* text) const { return Compare(text) == 0; }
bool VOKString::operator!=(const char* text) const { return Compare(text) != 0; }
bool VOKString::operator<(const VOKString& other) const { return _text < other._text; }
// Counts bytes, not characters: a UTF-8 "é" gives 2.
int VOKString::GetLengthInChar() const { return static_cast<int>(_text.size()); }
bool VOKString::IsEmpty() const { return _text.empty(); }
// The buffer stays owned by this object, so the pointer must not be used after the text changes or
// the object is destroyed.
const char* VOKString::ConvertToChar() const { return _text.c_str(); }
const char* VOKString::CastToCharPtr() const { return _text.c_str(); }
VOKString::operator const char*() const { return _text.c_str(); }
