// `lusearch serve` started by a test: its printed addresses, a client for its
// pages' requests, raw requests, and its end.
#ifndef LUU_SERVE_PROCESS_H
#define LUU_SERVE_PROCESS_H

#include <fcntl.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace luutest {

class ServeProcess {
 public:
  /** Starts `lusearch serve` with `arguments` (after "serve"), its temporary area under `work`,
   * and waits (at most two minutes) until it has printed its addresses. */
  ServeProcess(const std::string& work, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {})
      : _out(work + "/serve.out"), _err(work + "/serve.err") {
    std::map<std::string, std::string> env = environment;
    if (!env.count("LUU_TEMPORARY_AREA")) env["LUU_TEMPORARY_AREA"] = work + "/area";
    std::vector<std::string> words = {"serve"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const ChildStream streams[3] = {{"/dev/null", 0}, {_out, kWrite}, {_err, kWrite}};
    _pid = StartProgram(LUSEARCH_PATH, words, ChildEnvironment(env, SystemVariables()), streams);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      const std::string out = ReadFile(_out);
      if (out.find("Ctrl-C ends the server.\n") != std::string::npos) {
        Parse(out);
        break;
      }
      if (!Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ServeProcess() {
    if (_pid > 0 && _status < 0) {
#ifdef _WIN32
      Signal(0);
#else
      ::kill(_pid, SIGKILL);
#endif
      WaitForProgram(_pid);
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool ready() const { return _port > 0; }
  int port() const { return _port; }
  const std::string& searchPage() const { return _search; }
  const std::string& cataloguePage() const { return _catalogue; }
  /** "Url=... tenant=..." as printed, in words. */
  const std::vector<std::string>& startupWords() const { return _words; }
  std::string token() const { return _token; }
  std::string host() const { return "127.0.0.1:" + std::to_string(_port); }
  std::string origin() const { return "http://" + host(); }
  std::string cookie() const { return "lusearch_" + std::to_string(_port) + "=" + _token; }
  std::string out() const { return ReadFile(_out); }
  std::string err() const { return ReadFile(_err); }

  /** A client whose requests carry the token's cookie and the page's origin (for POST). */
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::unique_ptr<httplib::Client>(new httplib::Client("127.0.0.1", _port));
    client->set_default_headers({{"Cookie", cookie()}, {"Origin", origin()}});
    client->set_read_timeout(120, 0);
    return client;
  }

  /** The raw bytes of one request and the server's whole answer (until it closes the connection). */
  std::string Raw(const std::string& request) const {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    int s = socket(AF_INET, SOCK_STREAM, 0);
#endif
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      size_t sent = 0;
      while (sent < request.size()) {
        const int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // No half close: the server takes a connection closed for writing as gone. The answer ends
      // when the server closes, or after five quiet seconds.
#ifdef _WIN32
      DWORD wait = 5000;
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
#else
      timeval wait = {5, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
#endif
      char buffer[4096];
      for (;;) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
#ifdef _WIN32
    closesocket(s);
#else
    close(s);
#endif
    return answer;
  }

  /** Sends `signal` (POSIX; on Windows the process is ended) and waits: the exit status. */
  int Signal(int signal) {
#ifdef _WIN32
    (void)signal;
    const std::string command = "taskkill /F /PID " + std::to_string(_pid) + " >NUL 2>&1";
    std::system(command.c_str());
#else
    ::kill(_pid, signal);
#endif
    _status = WaitForProgram(_pid);
    return _status;
  }

 private:
  static constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;

  bool Running() {
#ifdef _WIN32
    return true;
#else
    int status = 0;
    const pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == _pid) {
      _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
#endif
  }

  static std::string After(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\n', at);
    return out.substr(at + label.size(), end - at - label.size());
  }

  void Parse(const std::string& out) {
    _search = After(out, "search page:    ");
    _catalogue = After(out, "catalogue page: ");
    const std::string line = After(out, "start-up arguments of the application: ");
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      _words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    const std::string prefix = "http://127.0.0.1:";
    if (_search.compare(0, prefix.size(), prefix) != 0) return;
    _port = std::stoi(_search.substr(prefix.size()));
    const size_t token = _search.find("/t/");
    if (token != std::string::npos) _token = _search.substr(token + 3, _search.find('/', token + 3) - token - 3);
  }

  std::string _out, _err;
  int _pid = -1;
  int _status = -1;
  int _port = 0;
  std::string _search, _catalogue, _token;
  std::vector<std::string> _words;
};

}  // namespace luutest

#endif
