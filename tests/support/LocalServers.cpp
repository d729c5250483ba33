/*
 * Runs throwaway servers on the loopback address for tests, each on a port that the system picks.
 * The HTTP server binds when it is constructed, takes its handlers next, and then serves from its
 * own thread between Start() and the destructor; its threads and the test share the list of
 * request paths under a lock. The raw server works below HTTP: one thread takes connections in
 * turn and sends fixed bytes. Further helpers hold a port that refuses connections and write a key
 * and certificate for TLS. A server that cannot be set up aborts the process.
 */
#include "LocalServers.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "TestSupport.h"

namespace luutest {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
// SOCKET is unsigned, so failure is tested against this value and not by a sign check.
const Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket socket) { ::closesocket(socket); }
int Poll(pollfd* descriptors, unsigned long count, int milliseconds) {
  return ::WSAPoll(descriptors, count, milliseconds);
}
// The sockets of the process start once (WSAStartup), before the first server.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) std::abort();
  });
}
const int kSendFlags = 0;
#else
using Socket = int;
const Socket kNoSocket = -1;
void CloseSocket(Socket socket) { ::close(socket); }
int Poll(pollfd* descriptors, nfds_t count, int milliseconds) { return ::poll(descriptors, count, milliseconds); }
void StartSockets() {}
// When the peer has already closed, send() then returns an error instead of raising SIGPIPE, whose
// default action ends the whole process.
const int kSendFlags = MSG_NOSIGNAL;
#endif

}  // namespace

LocalHttpServer::LocalHttpServer() : LocalHttpServer(std::make_unique<httplib::Server>()) {}

LocalHttpServer::LocalHttpServer(std::unique_ptr<httplib::Server> server) : _server(std::move(server)) {
  // Binding already here makes port() and base() usable before Start().
  _port = _server->bind_to_any_port("127.0.0.1");
  if (_port <= 0) std::abort();
  // Recorded before the answer is written, so a client that has its answer sees its request here.
  _server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    Record(request.path);
    // Unhandled passes the request on to the registered handlers: this hook only records.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LocalHttpServer::~LocalHttpServer() {
  // Stopping makes listen_after_bind() return, which lets the thread end; the join keeps the
  // members alive until it has. A server that was never started has no thread to join.
  _server->stop();
  if (_thread.joinable()) _thread.join();
}

void LocalHttpServer::AnswerAll(int status, const std::string& body, bool chunked, size_t pieceSize) {
  // The handler holds its own copies of the arguments, since it runs later, on the server's
  // threads.
  _server->Get(".*", [status, body, chunked, pieceSize](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    if (!chunked) {
      response.set_content(body, "application/json");
      return;
    }
    // The provider is called again with the offset reached so far until it reports the end. A body
    // of 2500 bytes in pieces of 1000 goes out as 1000, 1000 and 500, and the call at offset 2500
    // ends it. `pieceSize` must be above 0, or the offset would never advance.
    response.set_chunked_content_provider("application/json",
                                          [body, pieceSize](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= body.size()) {
                                              sink.done();
                                              return true;
                                            }
                                            size_t count = std::min(pieceSize, body.size() - offset);
                                            return sink.write(body.data() + offset, count);
                                          });
  });
}

void LocalHttpServer::Start() {
  _thread = std::thread([this] {
    _server->listen_after_bind();
    // Lets Start() leave its wait at once when the loop ends before it was seen running.
    _listenEnded = true;
  });
  // The socket already listens (bind_to_any_port): early connections wait in its backlog. But
  // stop() does nothing before the server's loop has begun, which would then never end: the
  // server is stopped only once it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!_server->is_running() && !_listenEnded) {
    if (std::chrono::steady_clock::now() > deadline) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LocalHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(_port); }

// Returns a copy made under the lock, because the server may still be appending.
std::vector<std::string> LocalHttpServer::paths() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _paths;
}

void LocalHttpServer::Record(const std::string& path) {
  std::lock_guard<std::mutex> guard(_lock);
  _paths.push_back(path);
}

namespace {

// Gives a TCP socket that is bound but not yet listening, so that each caller chooses whether to
// listen. The caller owns it. `port` is written only on success, and a socket that fails halfway
// is closed here.
Socket ListenOnLoopback(int& port) {
  StartSockets();
  Socket fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == kNoSocket) return kNoSocket;
#ifndef _WIN32
  // (On Windows the option would let another socket take the port: a fresh port needs none.)
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname() below then tells which one it gave.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// The thread starts last, because Serve() reads the listener stored just before it.
RawSocketServer::RawSocketServer(std::string reply, bool hold) : _reply(std::move(reply)), _hold(hold) {
  const Socket listener = ListenOnLoopback(_port);
  if (listener == kNoSocket || listen(listener, 16) != 0) std::abort();
  _listener = static_cast<std::intptr_t>(listener);
  _thread = std::thread([this] { Serve(); });
}

// The order matters: the flag ends the loop, the join waits for it, and only then is the listener
// closed, since Serve() polls it until the end.
RawSocketServer::~RawSocketServer() {
  _stopping = true;
  if (_thread.joinable()) _thread.join();
  CloseSocket(static_cast<Socket>(_listener));
}

std::string RawSocketServer::base() const { return "http://127.0.0.1:" + std::to_string(_port); }

// Polls with a short period so that the destructor is never kept waiting.
void RawSocketServer::Serve() {
  const Socket listener = static_cast<Socket>(_listener);
  std::vector<Socket> held;
  while (!_stopping) {
    pollfd p{listener, POLLIN, 0};
    // A timeout and an error both lead back to the check of _stopping.
    if (Poll(&p, 1, 20) <= 0) continue;
    Socket connection = accept(listener, nullptr, nullptr);
    if (connection == kNoSocket) continue;
    // Counted before anything is read, so a client that connects and sends nothing counts too.
    ++_connections;
    std::string request;
    char buffer[4096];
    // Searches all the text received so far, because the blank line that ends the headers may
    // arrive split over two reads. A request body is not waited for. A client that stops sending
    // early still gets the reply.
    while (!_stopping && request.find("\r\n\r\n") == std::string::npos) {
      pollfd c{connection, POLLIN, 0};
      if (Poll(&c, 1, 20) <= 0) continue;
      const auto n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t sent = 0;
    // send() may take only part of the bytes, so the rest is sent from where it stopped. An empty
    // reply sends nothing.
    while (sent < _reply.size()) {
      const auto n = send(connection, _reply.data() + sent, static_cast<int>(_reply.size() - sent), kSendFlags);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (_hold)
      held.push_back(connection);
    else
      CloseSocket(connection);
  }
  for (Socket connection : held) CloseSocket(connection);
}

int RefusedPort() {
  int port = -1;
  Socket fd = ListenOnLoopback(port);
  if (fd == kNoSocket) std::abort();
  // Bound but never listening: a connection attempt is refused, and no other test takes the port.
  static std::vector<Socket> keep;
  keep.push_back(fd);
  return port;
}

// Each step runs only when the one before succeeded, and the key and certificate are freed
// together at the end. Both paths are set before anything can fail, so they are filled in even
// when the result is false, and the certificate file may then exist without its key.
bool MakeSelfSignedCertificate(const std::string& directory, std::string& certPath, std::string& keyPath) {
  certPath = directory + "/cert.pem";
  keyPath = directory + "/key.pem";
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) return false;
  X509* cert = X509_new();
  bool ok = cert != nullptr;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead: a clock slightly behind still accepts it, and files
    // kept longer than that expire.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    // An issuer equal to the subject makes the certificate self-signed. Signing comes last because
    // the signature covers all the fields set above.
    X509_set_issuer_name(cert, name);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* out = OpenFile(certPath, "wb");
    ok = out && PEM_write_X509(out, cert) == 1;
    if (out) std::fclose(out);
  }
  if (ok) {
    FILE* out = OpenFile(keyPath, "wb");
    // No cipher and no password: the key is written unencrypted and loads without a prompt.
    ok = out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out) std::fclose(out);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace luutest
