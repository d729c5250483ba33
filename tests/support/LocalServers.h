// Servers on 127.0.0.1 that tests start themselves: a real HTTP server, a raw
// socket server that answers with scripted bytes (to break a connection midway
// or never answer), and a port on which nothing listens.
#ifndef LUU_LOCAL_SERVERS_H
#define LUU_LOCAL_SERVERS_H

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace luutest {

/** A cpp-httplib server on 127.0.0.1 and a free port, serving in its own thread; records the
 * path of every request. */
class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  /** Handlers are added before Start(). */
  httplib::Server& server() { return *_server; }
  /** Every GET answers `status` with `body`, whole or (chunked) in pieces of `pieceSize`. */
  void AnswerAll(int status, const std::string& body, bool chunked = false, size_t pieceSize = 1000);
  void Start();
  int port() const { return _port; }
  /** "http://127.0.0.1:PORT" */
  std::string base() const;
  std::vector<std::string> paths() const;

  /** Around a server of another kind (an httplib::SSLServer). */
  explicit LocalHttpServer(std::unique_ptr<httplib::Server> server);

 private:
  void Record(const std::string& path);
  std::unique_ptr<httplib::Server> _server;
  std::thread _thread;
  std::atomic<bool> _listenEnded{false};
  int _port = -1;
  mutable std::mutex _lock;
  std::vector<std::string> _paths;
};

/** Accepts connections on 127.0.0.1, reads each request's header block, writes `reply`, and
 * then closes the connection, or, with `hold`, keeps it open without another word until
 * stopped (an empty `reply` with `hold`: a server that never answers). */
class RawSocketServer {
 public:
  RawSocketServer(std::string reply, bool hold);
  ~RawSocketServer();
  RawSocketServer(const RawSocketServer&) = delete;
  RawSocketServer& operator=(const RawSocketServer&) = delete;
  int port() const { return _port; }
  std::string base() const;
  int connections() const { return _connections; }

 private:
  void Serve();
  std::string _reply;
  bool _hold;
  std::intptr_t _listener = -1;  // the listening socket (a SOCKET on Windows)
  int _port = -1;
  std::atomic<bool> _stopping{false};
  std::atomic<int> _connections{0};
  std::thread _thread;
};

/** A port of 127.0.0.1 on which nothing listens (connecting is refused). */
int RefusedPort();

/** A self-signed certificate for "localhost" and its key, as PEM files under `directory`. */
bool MakeSelfSignedCertificate(const std::string& directory, std::string& certPath, std::string& keyPath);

}  // namespace luutest

#endif
