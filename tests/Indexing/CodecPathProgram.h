// What a program that builds the codecs itself holds besides its tests: the codecs, compiled in as
// the library compiles them (not imported from it), with the paths the program left out by its
// definitions before this header; their checks; and the plain print, which is internal to the
// library, of the program's own.
#ifndef CodecPathProgram_h
#define CodecPathProgram_h

#define LUUTILITIES_BUILD 1
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>

#include "LUIndexingCodecs.cpp"
// After the codecs it checks.
#include "CodecPathChecks.h"

void LUPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

#endif
