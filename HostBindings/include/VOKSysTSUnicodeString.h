// The host's system-layer string, in which start-up arguments are read.
#ifndef VOKSysTSUnicodeString_h
#define VOKSysTSUnicodeString_h

#include <string>

#include "VOKTypes.h"

class HB_API VOKSysTSUnicodeString {
 public:
  VOKSysTSUnicodeString();
  VOKSysTSUnicodeString(const char* text);
  VOKSysTSUnicodeString(const VOKSysTSUnicodeString& other);
  ~VOKSysTSUnicodeString();
  VOKSysTSUnicodeString& operator=(const VOKSysTSUnicodeString& other);
  /** A null text gives the empty string. */
  VOKSysTSUnicodeString& operator=(const char* text);

  void Append(const VOKSysTSUnicodeString& other);
  void Append(const char* text);
  int GetLengthInChar() const;
  bool operator!=(const VOKSysTSUnicodeString& other) const;
  bool operator==(const VOKSysTSUnicodeString& other) const;
  const char* ConvertToChar() const;
  /** Position (from 0) of the last occurrence of `text`, -1 when absent. */
  int SearchSubStringBackward(const char* text, int start = 0) const;

 private:
  std::string _text;
};

#endif
