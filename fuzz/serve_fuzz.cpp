// lusearch serve's request handling: any bytes sent to the server on 127.0.0.1
// as a request get one well-formed answer that is never a 5xx, a success only
// for a request that carries the run's token (and, for a change, the page's own
// origin), JSON that parses where JSON is said; and the server answers the next
// request. The input's "@T", "@H", "@C" and "@O" stand for the token, the host,
// the token's cookie and the origin, so that the fuzzer reaches past the rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "FuzzSupport.h"
#include "Parts.h"
#include "RankedCatalogue.h"
#include "Security.h"
#include "Site.h"

namespace {

using luufuzz::Check;

// A catalogue of three parts whose files do not exist: a step that reads one fails as a result.
class FuzzParts : public lusearch::serve::MemoryParts {
 public:
  FuzzParts() {
    const char* names[] = {"plate.stp", "mesh.stl", "<script>.stp"};
    for (int i = 0; i < 3; ++i) {
      lusearch::serve::PartInfo part;
      part.id = i + 1;
      part.name = names[i];
      part.path = luufuzz::PrivateDirectory() + "/missing/" + part.name;
      part.format = i == 1 ? "STL" : "STEP";
      part.holesKnown = i != 1;
      if (i == 0) part.holeDiameters = {4, 6};
      for (int k = 0; k < 3; ++k) part.box[k] = 10.0 * (i + 1) + k;
      luu_ranking::Features f;
      f.present = (1u << luu_ranking::kD2) | (1u << luu_ranking::kBox);
      for (int b = 0; b < luu_ranking::kD2Bins; ++b) f.d2[b] = 1.0f / luu_ranking::kD2Bins;
      for (int k = 0; k < 3; ++k) f.box[k] = static_cast<float>(i + k);
      Catalogue().Add(part, &f);
    }
    Catalogue().Ready();
  }
};

struct Harness {
  FuzzParts parts;
  std::unique_ptr<lusearch::serve::Site> site;
  httplib::Server server;
  std::thread listener;
  int port = 0;
  std::string token;

  Harness() {
    const std::string area = luufuzz::PrivateDirectory() + "/area";
    setenv("LUU_TEMPORARY_AREA", area.c_str(), 1);
    lusearch::serve::SiteSettings settings;
    settings.token = lusearch::serve::NewToken();
    settings.uploadLimit = 1u << 20;
    settings.workDirectory = luufuzz::PrivateDirectory();
    token = settings.token;
    site.reset(new lusearch::serve::Site(parts, settings));
    site->Install(server);
    server.set_payload_max_length(static_cast<size_t>(site->MaxRequestBytes()));
    // One request a connection, and little waiting for a request cut short: each input is quick.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(0, 20000);
    port = server.bind_to_any_port("127.0.0.1");
    Check(port > 0, "the server cannot listen");
    site->SetPort(port);
    site->SetPageAddresses("http://127.0.0.1:" + std::to_string(port) + "/t/" + token + "/lumen",
                           "http://127.0.0.1:" + std::to_string(port) + "/t/" + token + "/merkat");
    listener = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

  // The whole answer to `request`, until the server closes the connection.
  std::string Send(const std::string& request) const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    Check(s >= 0, "no socket");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      timeval wait = {10, 0};
      ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      size_t sent = 0;
      while (sent < request.size()) {
        const ssize_t n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
    ::close(s);
    return answer;
  }
};

Harness& TheHarness() {
  static Harness* harness = new Harness;
  return *harness;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return "";
  const size_t end = head.find("\r\n", at + key.size());
  return head.substr(at + key.size(), end - at - key.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  luufuzz::SilenceStandardOutput();
  TheHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  std::string request(reinterpret_cast<const char*>(data), size);
  Replace(request, "@T", h.token);
  Replace(request, "@H", h.Host());
  Replace(request, "@C", lusearch::serve::TokenCookieName(h.port) + "=" + h.token);
  Replace(request, "@O", "http://" + h.Host());

  const std::string answer = h.Send(request);
  // The server may close a connection that never held a whole request without a word.
  if (!answer.empty()) {
    Check(answer.compare(0, 9, "HTTP/1.1 ") == 0 && answer.size() >= 12, "an answer that is not HTTP");
    const int status = std::atoi(answer.substr(9, 3).c_str());
    Check(status >= 200 && status < 500, "an answer of status 5xx (or none known)");
    const size_t headEnd = answer.find("\r\n\r\n");
    Check(headEnd != std::string::npos, "an answer without the end of its header");
    const std::string head = answer.substr(0, headEnd);
    if (status < 300) {
      Check(request.find(h.token) != std::string::npos, "a success for a request without the run's token");
      const size_t first = request.find_first_not_of("\r\n");
      const bool reads = first != std::string::npos &&
                         (request.compare(first, 4, "GET ") == 0 || request.compare(first, 5, "HEAD ") == 0);
      Check(reads || request.find("Origin: http://") != std::string::npos,
            "a change accepted from no origin of the pages");
    }
    if (HeaderValue(head, "Content-Type") == "application/json" && request.compare(0, 5, "HEAD ") != 0) {
      const std::string body = answer.substr(headEnd + 4);
      const std::string length = HeaderValue(head, "Content-Length");
      if (!length.empty() && body.size() == std::strtoull(length.c_str(), nullptr, 10))
        Check(!nlohmann::json::parse(body, nullptr, false).is_discarded(), "JSON that does not parse");
    }
  }
  // The server goes on (asked a few times: on a loaded machine one answer may come late).
  bool alive = false;
  for (int attempt = 0; attempt < 3 && !alive; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string info = h.Send("GET /api/info HTTP/1.1\r\nHost: " + h.Host() +
                                    "\r\nCookie: " + lusearch::serve::TokenCookieName(h.port) + "=" + h.token +
                                    "\r\nConnection: close\r\n\r\n");
    alive = info.compare(0, 12, "HTTP/1.1 200") == 0;
  }
  Check(alive, "the server no longer answers");
  return 0;
}
