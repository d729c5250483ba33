/*
 * Makes the run's token and checks the texts a request brings against what this server expects.
 * NewToken gives the secret, CookieValue finds it in a Cookie header under the name
 * TokenCookieName gives, and SameSecret compares the two. OwnOrigin strips the scheme and leaves
 * the rest to LoopbackHost, so both headers follow the same rule for name and port.
 */
#include "Security.h"

#include <cctype>

#include "Platform.h"

namespace lusearch {
namespace serve {

std::string NewToken() {
  unsigned char bytes[16];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return "";
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f becomes "3f".
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Gathers the differences of all bytes instead of stopping at the first, which would tell how
  // much of a guess was right.
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return difference == 0;
}

std::string TokenCookieName(int port) { return "lusearch_" + std::to_string(port); }

std::string CookieValue(const std::string& cookies, const std::string& name) {
  size_t at = 0;
  while (at < cookies.size()) {
    size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    size_t begin = at;
    while (begin < end && (cookies[begin] == ' ' || cookies[begin] == '\t')) ++begin;
    const size_t equal = cookies.find('=', begin);
    // The whole name must match: looking for "lusearch_80" passes over "lusearch_8080=...".
    if (equal != std::string::npos && equal < end && cookies.compare(begin, equal - begin, name) == 0 &&
        equal - begin == name.size()) {
      size_t valueEnd = end;
      while (valueEnd > equal + 1 && (cookies[valueEnd - 1] == ' ' || cookies[valueEnd - 1] == '\t')) --valueEnd;
      return cookies.substr(equal + 1, valueEnd - equal - 1);
    }
    at = end + 1;
  }
  return "";
}

bool LoopbackHost(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // For port 8080, "localhost:8080" leaves "localhost", while ":8080" alone has no name and is
  // refused.
  if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  std::string name = host.substr(0, host.size() - suffix.size());
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "127.0.0.1" || name == "localhost";
}

bool OwnOrigin(const std::string& origin, int port) {
  const std::string scheme = "http://";
  return origin.compare(0, scheme.size(), scheme) == 0 && LoopbackHost(origin.substr(scheme.size()), port);
}

}  // namespace serve
}  // namespace lusearch
