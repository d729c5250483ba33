// File utilities of the indexing framework that work on data: Base64, digests,
// document keys and the derived representation file.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PLMBasicFileUtilities.h"
#include "PLMFileIndexingStream.h"
#include "RepFile.h"
#include "VOKRep.h"

namespace {

// A representation file larger than this is not one the derivation wrote.
const int kMaxRepFileSize = 1 << 30;

}  // namespace

char* PLMBasicFileUtilities::encodeBase64(const char* bytes, int length, int* encodedLength) {
  if (encodedLength) *encodedLength = 0;
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  const size_t encoded = (static_cast<size_t>(length) + 2) / 3 * 4;
  if (encoded > static_cast<size_t>(INT_MAX)) return nullptr;  // the length could not be reported
  char* text = static_cast<char*>(std::malloc(encoded + 1));   // EVP_EncodeBlock ends the text with a NUL
  if (!text) return nullptr;
  int written = 0;
  if (length > 0)
    written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), reinterpret_cast<const unsigned char*>(bytes), length);
  text[written] = '\0';
  if (encodedLength) *encodedLength = written;
  return text;
}

HRESULT PLMBasicFileUtilities::computeMD5FromString(const VOKUnicodeString& text, VOKUnicodeString& digest) {
  digest = "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (EVP_Digest(text.ConvertToChar(), text.GetLengthInByte(), md, &mdLength, EVP_md5(), nullptr) != 1 ||
      mdLength != 16)
    return E_FAIL;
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
  struct stat info;
  if (stat(path.ConvertToChar(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxRepFileSize)
    return nullptr;
  int size = 0;
  char* bytes = PLMFileIndexingStream::extractData(path.ConvertToChar(), size);
  if (!bytes) return nullptr;
  VOKRep* rep = vok_standalone::DecodeRep(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(size));
  std::free(bytes);
  return rep;
}
