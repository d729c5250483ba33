// File utilities of the indexing framework that work on data: Base64, digests,
// document keys and the derived representation file.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PLMBasicFileUtilities.h"
#include "VOKRep.h"
#include "common/StandaloneFileRead.h"
#include "derivation/RepFile.h"
#include "platform/Platform.h"

namespace {

// A representation file larger than this is not one the derivation wrote.
const int kMaxRepFileSize = 1 << 30;

}  // namespace

// The standard alphabet with "=" padding, on one line.
char* PLMBasicFileUtilities::encodeBase64(const char* bytes, int length, int* encodedLength) {
  if (encodedLength) *encodedLength = 0;
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  const size_t encoded = (static_cast<size_t>(length) + 2) / 3 * 4;
  if (encoded > static_cast<size_t>(INT_MAX)) return nullptr;  // the length could not be reported
  char* text = static_cast<char*>(std::malloc(encoded + 1));   // the text ends with a NUL
  if (!text) return nullptr;
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  const size_t count = static_cast<size_t>(length);
  char* out = text;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned long group = (static_cast<unsigned long>(in[i]) << 16) |
                                (static_cast<unsigned long>(in[i + 1]) << 8) | static_cast<unsigned long>(in[i + 2]);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
  }
  if (i < count) {
    const bool two = i + 1 < count;
    const unsigned long group =
        (static_cast<unsigned long>(in[i]) << 16) | (two ? static_cast<unsigned long>(in[i + 1]) << 8 : 0ul);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = two ? kAlphabet[(group >> 6) & 0x3F] : '=';
    *out++ = '=';
  }
  *out = '\0';
  if (encodedLength) *encodedLength = static_cast<int>(out - text);
  return text;
}

HRESULT PLMBasicFileUtilities::computeMD5FromString(const VOKUnicodeString& text, VOKUnicodeString& digest) {
  digest = "";
  unsigned char md[16];
  if (!standalone_host::platform::Md5(text.ConvertToChar(), text.GetLengthInByte(), md)) return E_FAIL;
  static const char kDigits[] = "0123456789abcdef";
  char hex[33];
  for (unsigned int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[md[i] >> 4];
    hex[2 * i + 1] = kDigits[md[i] & 0x0F];
  }
  hex[32] = '\0';
  digest = hex;
  return S_OK;
}

HRESULT PLMBasicFileUtilities::computeIdFromPath(const VOKUnicodeString& path, VOKUnicodeString& id) {
  // The digest of the path text: the same document always gets the same plain directory name.
  return computeMD5FromString(path, id);
}

VOKRep* PLMBasicFileUtilities::readNavRepFromFile(const VOKUnicodeString& path) {
  if (path.IsEmpty()) return nullptr;
  int size = 0;
  char* bytes = standalone_host::ReadRegularFile(path.ConvertToChar(), kMaxRepFileSize, size);
  if (!bytes) return nullptr;
  VOKRep* rep = standalone_host::DecodeRep(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(size));
  std::free(bytes);
  return rep;
}
