// The host's narrow string, used for command names and context ids.
#ifndef VOKString_h
#define VOKString_h

#include <string>

#include "VOKTypes.h"

// Holds narrow text in one std::string member kept by value, so each object has its own
// characters.
class HB_API VOKString {
 public:
  VOKString();
  VOKString(const char* text);
  VOKString(const VOKString& other);
  VOKString(VOKString&& other) noexcept;
  ~VOKString();
  VOKString& operator=(const VOKString& other);
  VOKString& operator=(VOKString&& other) noexcept;
  VOKString& operator=(const char* text);

  /** 0 when equal, like the standard string comparison. */
  int Compare(const char* text) const;
  // Gives 0 for equal texts, whereas VOKUnicodeString::Compare gives a positive value for them: a
  // test written for one class means the opposite with the other.
  int Compare(const VOKString& other) const;
  bool operator==(const VOKString& other) const;
  bool operator!=(const VOKString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const;
  bool operator<(const VOKString& other) const;

  int GetLengthInChar() const;
  bool IsEmpty() const;
  const char* ConvertToChar() const;
  const char* CastToCharPtr() const;
  operator const char*() const;

 private:
  std::string _text;
};

#endif
