// The digest that names an archive's extraction directory.
#include <openssl/evp.h>

#include "PLMBasicFileUtilities.h"

HRESULT PLMBasicFileUtilities::computeMD5FromString(const VOKUnicodeString& text, VOKUnicodeString& digest) {
  // Cleared first, so a failed hash leaves the caller an empty digest, not an old one.
  digest = "";
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The loop below writes two digits per byte, so only a 16-byte value fits hex with its
  // terminator.
  if (EVP_Digest(text.ConvertToChar(), text.GetLengthInByte(), value, &length, EVP_md5(), nullptr) != 1 || length != 16)
    return E_FAIL;
  static const char kDigits[] = "0123456789abcdef";
  char hex[33];
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: 0x3C becomes '3', then 'c'.
    hex[2 * i] = kDigits[value[i] >> 4];
    hex[2 * i + 1] = kDigits[value[i] & 0x0F];
  }
  hex[32] = '\0';
  digest = hex;
  return S_OK;
}
