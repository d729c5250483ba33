// The answer of the part reader program: a derived part and its result code
// as bytes, written by the reader and checked field by field by the host.
#ifndef PartWire_h
#define PartWire_h

#include <cstddef>
#include <functional>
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

/** Gives the answer's next bytes as they come: at most `size` into `buffer`, and their count; 0 at
 * the end of the answer, -1 when it can no longer be read (its time is up). */
using AnswerSource = std::function<long long(char* buffer, size_t size)>;

/** How reading an answer from its source ended. */
enum class AnswerRead {
  kWhole,      // one well-formed answer, and nothing after it
  kCut,        // the source ended before the answer did
  kLost,       // the source failed
  kTooLarge,   // the answer holds (or declares) more than its bound
  kMalformed,  // anything else that is not one well-formed answer
};

/** DecodeDerivedPart from `source`, decoded as it comes: the host holds the decoded part and no
 * copy of the answer, and at most `mostBytes` bytes are taken (no count is believed beyond them).
 * `part` is left empty unless the answer is whole. */
AnswerRead DecodeDerivedPart(const AnswerSource& source, size_t mostBytes, int& code, DerivedPart& part);

}  // namespace standalone_host

#endif
