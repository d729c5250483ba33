// Base64, digests and document keys of the indexing framework's file utilities.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>

#include "NamedPipe.h"
#include "PLMBasicFileUtilities.h"
#include "PLMFileIndexingStream.h"
#include "TestSupport.h"

namespace {

// Expected text for the encoder tests. The buffer takes four characters per started group of three
// bytes plus the null that EVP_EncodeBlock appends: 4 bytes give 4 * ((4 + 2) / 3) + 1 = 9.
std::string OpenSslBase64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // EVP_EncodeBlock's count leaves out the closing null, so the resize drops it and comparisons
  // see the Base64 text alone.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Each digest byte becomes two lower-case digits with a leading zero where needed, so MD5's 16
// bytes give 32 characters; `two` has a third place for the null.
std::string OpenSslMd5Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

TEST(FileUtilitiesDataTest, Base64EqualsOpenSslAtExactlyTheReportedLength) {
  // A fixed seed gives the same bytes in each run, so a failing size can be repeated.
  std::mt19937 generator(7);
  // The sizes cover all three remainders modulo 3, hence zero, one and two padding characters. 48
  // bytes encode to 64 characters and 57 to 76, the usual line lengths, so an encoder that broke
  // lines would differ from EVP_EncodeBlock here.
  for (size_t size : {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 57, 58, 59, 1000, 65537}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    int length = -1;
    char* encoded = PLMBasicFileUtilities::encodeBase64(bytes.data(), static_cast<int>(size), &length);
    ASSERT_NE(encoded, nullptr);
    const std::string expected = OpenSslBase64(bytes);
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(encoded, static_cast<size_t>(length)), expected);
    // The reported length excludes the terminator, which must still be there for callers that
    // treat the result as a C string.
    EXPECT_EQ(encoded[length], '\0');
    std::free(encoded);
  }
  // The smallest inputs, written out.
  const std::pair<std::string, std::string> known[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}};
  for (const auto& k : known) {
    int length = -1;
    char* encoded = PLMBasicFileUtilities::encodeBase64(k.first.data(), static_cast<int>(k.first.size()), &length);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::string(encoded, static_cast<size_t>(length)), k.second);
    std::free(encoded);
  }
}

// A refusal is a null result with the length set to 0; 99 shows that the first call writes it. In
// the last call 2147483632 bytes would need 2863311512 characters, beyond a 32-bit int. The
// literal holds far fewer bytes than claimed, so the size has to be judged before the data is
// read.
TEST(FileUtilitiesDataTest, Base64RefusesWhatItCannotEncode) {
  int length = 99;
  EXPECT_EQ(PLMBasicFileUtilities::encodeBase64(nullptr, 3, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(PLMBasicFileUtilities::encodeBase64("abc", -1, &length), nullptr);
  // More than the reported length can count.
  EXPECT_EQ(PLMBasicFileUtilities::encodeBase64("abc", 0x7FFFFFF0, &length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(FileUtilitiesDataTest, Md5IsThirtyTwoLowerCaseHexDigitsOfTheText) {
  for (const char* text : {"", "abc", "/parts/bracket.step", "caf\xC3\xA9", "message digest"}) {
    SCOPED_TRACE(text);
    // The old content must be replaced, not appended to.
    VOKUnicodeString digest = "stale";
    EXPECT_EQ(PLMBasicFileUtilities::computeMD5FromString(text, digest), S_OK);
    EXPECT_EQ(std::string(digest.ConvertToChar()), OpenSslMd5Hex(text));
    EXPECT_EQ(digest.GetLengthInChar(), 32);
  }
  // A fixed value checks the digest without relying on the OpenSSL helper.
  VOKUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString("abc", digest);
  EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");  // RFC 1321's test value
}

// The id is the MD5 of the path text, so equal paths share an id whatever the file holds. With hex
// digits only, it contains no separator or dot.
TEST(FileUtilitiesDataTest, IdFromPathIsAPlainNameThatDependsOnThePathOnly) {
  VOKUnicodeString a, b, c;
  PLMBasicFileUtilities::computeIdFromPath("/parts/a.step", a);
  PLMBasicFileUtilities::computeIdFromPath("/parts/a.step", b);
  PLMBasicFileUtilities::computeIdFromPath("/parts/b.step", c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  const std::string id = a.ConvertToChar();
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, OpenSslMd5Hex("/parts/a.step"));
}

}  // namespace

namespace {

TEST(FileUtilitiesDataTest, ExtractDataReadsRegularFilesOnly) {
  luutest::TempDir dir;
  // The explicit length keeps the embedded null: 5 + 1 + 8 = 14 bytes. Without it the string would
  // stop at "bytes".
  const std::string content("bytes\0and more", 14);
  luutest::WriteFile(dir / "file", content);
  int size = -1;
  char* bytes = PLMFileIndexingStream::extractData((dir / "file").c_str(), size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), content);
  std::free(bytes);
  luutest::WriteFile(dir / "empty", "");
  bytes = PLMFileIndexingStream::extractData((dir / "empty").c_str(), size);
  // An empty file still yields a buffer to free; with size 0 in both cases, only the pointer tells
  // it from a refusal.
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 0);
  std::free(bytes);
  // A path in letters beyond ASCII is read as UTF-8 (on Windows: never in the code page).
  luutest::WriteFile(dir / "r\xc3\xa9sum\xc3\xa9", content);
  bytes = PLMFileIndexingStream::extractData((dir / "r\xc3\xa9sum\xc3\xa9").c_str(), size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(size)), content);
  std::free(bytes);
  // A named pipe without a writer would block a plain open or read: it is refused at once, as is
  // a device.
  luutest::NamedPipe pipe(dir);
  ASSERT_TRUE(pipe.ok());
  for (const std::string& path : {pipe.path(), luutest::NullDevice(), dir.path(), dir / "missing"}) {
    // Reset in each round, so the 0 expected below must come from this call and not from the one
    // before.
    size = -1;
    EXPECT_EQ(PLMFileIndexingStream::extractData(path.c_str(), size), nullptr) << path;
    EXPECT_EQ(size, 0);
  }
}

}  // namespace
