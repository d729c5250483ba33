// The answer of the part reader program: a derived part and its result code
// as bytes, written by the reader and checked field by field by the host.
#ifndef PartWire_h
#define PartWire_h

#include <string>

#include "HostBindingsExport.h"
#include "derivation/DerivedPart.h"

namespace standalone_host {

/** Appends the result `code` and every field of `part` to `bytes`, little-endian:
 * "LUPR", version (u32), code (i32), then the part (see PartWire.cpp). */
HB_API void EncodeDerivedPart(int code, const DerivedPart& part, std::string& bytes);

/** Reads what EncodeDerivedPart wrote. False (with `part` left empty) when the bytes are
 * not exactly one well-formed answer: every count is checked against what remains. */
HB_API bool DecodeDerivedPart(const std::string& bytes, int& code, DerivedPart& part);

}  // namespace standalone_host

#endif
