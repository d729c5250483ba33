// The rules every request to lusearch serve passes before it is handled: the
// run's token, a Host header that names the loopback address and the port
// (against DNS rebinding), and, for a request that changes something, the
// page's own origin.
#ifndef LUSEARCH_SERVE_SECURITY_H
#define LUSEARCH_SERVE_SECURITY_H

#include <string>

namespace lusearch {
namespace serve {

/** A new random token of 32 hexadecimal digits (128 bits from the system's random source);
 * empty when the system gives none. */
std::string NewToken();

/** Equal texts, compared in a time that depends only on their lengths. */
bool SameSecret(const std::string& a, const std::string& b);

/** The name of the cookie that carries the token of the server on `port` (cookies are not
 * told apart by port, so two servers of one user must not share a name). */
std::string TokenCookieName(int port);

/** The token in the "Cookie" header `cookies`, under `name`; empty when absent. */
std::string CookieValue(const std::string& cookies, const std::string& name);

/** True when `host` (a Host header) is "127.0.0.1:PORT" or "localhost:PORT" with the server's
 * `port`, exactly (letter case aside for the name). */
bool LoopbackHost(const std::string& host, int port);

/** True when `origin` (an Origin header) is this server's own: "http://" and a host that
 * LoopbackHost accepts. */
bool OwnOrigin(const std::string& origin, int port);

}  // namespace serve
}  // namespace lusearch

#endif
