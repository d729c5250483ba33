// The host's Unicode string: a value type holding UTF-8 text.
//
// Positions and lengths count characters from 0. A character is a well-formed
// UTF-8 sequence; a byte that belongs to no well-formed sequence counts as one
// character of its own and is kept as it is, so text built from arbitrary
// bytes never loses anything. Text that is all ASCII (the hexadecimal text of
// an archive, a Base64 upload, a service list) is addressed without any scan.
#ifndef VOKUnicodeString_h
#define VOKUnicodeString_h

#include <cstddef>
#include <string>

#include "VOKTypes.h"

class HB_API VOKUnicodeString {
 public:
  VOKUnicodeString();
  VOKUnicodeString(const char* text);
  VOKUnicodeString(const char* text, int length);
  VOKUnicodeString(const VOKUnicodeString& other);
  VOKUnicodeString(VOKUnicodeString&& other) noexcept;
  ~VOKUnicodeString();

  VOKUnicodeString& operator=(const VOKUnicodeString& other);
  VOKUnicodeString& operator=(VOKUnicodeString&& other) noexcept;
  VOKUnicodeString& operator=(const char* text);

  bool operator==(const VOKUnicodeString& other) const;
  bool operator!=(const VOKUnicodeString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const;
  bool operator<(const VOKUnicodeString& other) const;

  VOKUnicodeString& operator+=(const VOKUnicodeString& other);
  VOKUnicodeString& operator+=(const char* text);
  void Append(const VOKUnicodeString& other);
  void Append(const char* text);
  /** Appends `length` bytes of narrow text, zero bytes included. */
  void AppendBytes(const char* bytes, size_t length);

  /** A positive value when the two strings are equal, 0 when they differ. */
  int Compare(const VOKUnicodeString& other) const;

  int GetLengthInChar() const;
  /** Number of bytes of the narrow (UTF-8) text. */
  size_t GetLengthInByte() const;
  bool IsEmpty() const;
  void Reserve(size_t bytes);
  /** Makes the narrow text `bytes` bytes long, keeping what it held up to there (bytes added are
   * 0), and gives those bytes to be written in place, for a caller that composes a long text
   * without a copy. The pointer holds until the string next changes; null when the memory
   * cannot be had (the string is then unchanged). */
  char* GetWritableBuffer(size_t bytes);

  /** `length` characters from `start`; out-of-range parts are cut off, never read. */
  VOKUnicodeString SubString(int start, int length) const;
  /** Position of the first occurrence of `text` at or after `start`, or -1. */
  int SearchSubString(const VOKUnicodeString& text, int start = 0, int mode = 1) const;
  /** Position of the last occurrence of `text` starting at or before `start`
   * counted from the end (0: the whole string), or -1. */
  int SearchSubStringBackward(const VOKUnicodeString& text, int start = 0) const;
  /** Replaces every occurrence of `from` by `to`; returns the number replaced. */
  int ReplaceAll(const VOKUnicodeString& from, const VOKUnicodeString& to);

  /** Reads a number with a scan format such as "%le"; 1 when read, else 0 and
   * `value` keeps its value. */
  int ConvertToNum(double* value, const char* format = "%le") const;
  int ConvertToNum(int* value, const char* format = "%d") const;
  /** Formats a number with a print format such as "%d". */
  void BuildFromNum(int value, const char* format = "%d");
  void BuildFromNum(double value, const char* format = "%g");
  /** Takes `length` bytes of UTF-8 text. */
  void BuildFromUTF8(const char* text, size_t length);

  /** The text as narrow (UTF-8) characters, valid while the string lives unchanged. */
  const char* ConvertToChar() const;
  operator const char*() const;
  /** The text as UTF-16; a byte outside any UTF-8 sequence becomes U+FFFD. */
  std::u16string ConvertToUTF16() const;

 private:
  size_t ByteOffset(int position) const;
  int CharPosition(size_t offset) const;
  bool IsAscii() const;
  void Changed() { _ascii = -1; }

  std::string _text;
  mutable int _ascii = -1;  // -1 unknown, 0 no, 1 yes: a cache of IsAscii()
};

HB_API VOKUnicodeString operator+(const VOKUnicodeString& a, const VOKUnicodeString& b);
HB_API VOKUnicodeString operator+(const VOKUnicodeString& a, const char* b);
HB_API VOKUnicodeString operator+(const char* a, const VOKUnicodeString& b);

#endif
