// The HTTP client of the standalone host, on libcurl.
//
// SendRequest runs the whole transfer: it returns once the response has arrived
// or the connection ended, keeping the raw headers and the body received; the
// reading operations then hand them out. A transfer that broke after the
// headers keeps what came, so that piece reading can deliver it before failing;
// one that broke before the status line and headers were whole is no response.
// The body is capped (HttpMaxBodyBytes): a larger body is not received further and
// what came of it is dropped; reading it fails at once, with nothing delivered.
#include "VOKHttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "StandaloneHost.h"
#include "VOKBaseUnknown_var.h"
#include "common/StandIns.h"
#include "net/HttpClientBackend.h"
#include "objects/HostObjectCount.h"
#include "objects/HostSettings.h"

namespace {

constexpr long kDefaultConnectTimeoutMs = 10 * 1000;
constexpr long kDefaultTimeoutMs = 60 * 1000;
constexpr const char* kDefaultAgent = "LUUtilities-HostBindings";
constexpr double kLeastTimeoutSeconds = 0.001;

// Seconds (decimals allowed) from a setting, as milliseconds.
long TimeoutFromEnvironment(const char* name, long fallbackMs) {
  const double seconds = standalone_host::DecimalSetting(name, fallbackMs / 1000.0, kLeastTimeoutSeconds, 86400);
  return static_cast<long>(seconds * 1000.0 + 0.5);
}

struct TimeoutSettings {
  std::atomic<long> connectMs{0};  // 0: not chosen by a control
  std::atomic<long> totalMs{0};
};

TimeoutSettings& Timeouts() {
  static TimeoutSettings settings;
  return settings;
}

long EnvironmentConnectTimeout() {
  static const long ms = TimeoutFromEnvironment("LUU_HTTP_CONNECT_TIMEOUT", kDefaultConnectTimeoutMs);
  return ms;
}

constexpr unsigned long long kDefaultMaxBodyBytes = 64ull * 1024 * 1024;
// The library counts positions in a text with an int: no body may hold more bytes.
constexpr unsigned long long kMostBodyBytes = 2147483647;

long EnvironmentTimeout() {
  static const long ms = TimeoutFromEnvironment("LUU_HTTP_TIMEOUT", kDefaultTimeoutMs);
  return ms;
}

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A new zero-terminated copy of `length` bytes; null when memory is short.
char* CopyToBuffer(const char* bytes, size_t length) {
  char* buffer = static_cast<char*>(std::malloc(length + 1));
  if (!buffer) return nullptr;
  if (length) std::memcpy(buffer, bytes, length);
  buffer[length] = '\0';
  return buffer;
}

bool IsToken(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '-' || *p == '_')) return false;
  return true;
}

bool IsHttpScheme(const char* url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return false;
  if (curl_url_set(handle.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
  bool ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  return ok;
}

constexpr curl_off_t kLargestReservation = curl_off_t(1) << 30;

// The body as received, in a malloc'ed buffer: it grows with realloc (which moves large
// blocks by remapping, not copying) and can be handed to the caller as it is.
struct BodyBuffer {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  BodyBuffer() = default;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer() { std::free(data); }

  bool Reserve(size_t wanted) {
    if (wanted <= capacity) return true;
    char* grown = static_cast<char*>(std::realloc(data, wanted));
    if (!grown) return false;
    data = grown;
    capacity = wanted;
    return true;
  }
  bool Append(const char* bytes, size_t count) {
    if (count == 0) return true;
    if (size + count > capacity) {
      size_t wanted = capacity ? capacity : 16384;
      while (wanted < size + count) wanted *= 2;
      if (!Reserve(wanted)) return false;
    }
    std::memcpy(data + size, bytes, count);
    size += count;
    return true;
  }
  char* Release() {
    char* out = data;
    data = nullptr;
    size = capacity = 0;
    return out;
  }
  void Clear() { std::free(Release()); }
};

class CurlBackend final : public standalone_host::HttpClientBackend {
 public:
  explicit CurlBackend(const char* agent) : _agent(agent ? agent : kDefaultAgent) {}

  HRESULT OpenRequest(const char* verb, const char* url, unsigned long, const char**) override {
    if (_state != kIdle) return E_UNEXPECTED;
    if (!IsToken(verb) || !url || !*url) return E_INVALIDARG;
    if (!IsHttpScheme(url)) return E_INVALIDARG;
    EnsureCurl();
    _easy.reset(curl_easy_init());
    if (!_easy) return E_OUTOFMEMORY;
    _verb = verb;
    _url = url;
    _state = kOpen;
    return S_OK;
  }

  HRESULT SendRequest(const char* headers, unsigned long long length) override {
    if (_state != kOpen) return E_UNEXPECTED;
    if (headers) {
      size_t size = length ? static_cast<size_t>(length) : std::strlen(headers);
      if (!AddHeaderLines(std::string(headers, size))) return E_INVALIDARG;
    }
    CURL* easy = _easy.get();
    bool set = curl_easy_setopt(easy, CURLOPT_URL, _url.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, VOKStandalone::HttpConnectTimeoutMilliseconds()) ==
                   CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, VOKStandalone::HttpTimeoutMilliseconds()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_USERAGENT, _agent.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlBackend::OnHeader) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlBackend::OnBody) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _headers.get()) == CURLE_OK;
    if (set) {
      if (_verb == "GET")
        set = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
      else if (_verb == "HEAD")
        set = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
      else
        set = curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, _verb.c_str()) == CURLE_OK;
    }
    if (!set) return E_FAIL;
    _state = kSent;
    CURLcode code = curl_easy_perform(easy);
    if (_allocationFailed) return E_OUTOFMEMORY;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    _status = status;
    // No final status line and blank line came: the connection ended inside the headers.
    if (!_headersDone || _status < 200) return E_FAIL;
    if (code == CURLE_OK && !_tooLarge) _complete = true;
    // Otherwise the response began: what arrived stays readable, and the reading reports
    // the break.
    _responded = true;
    return S_OK;
  }

  HRESULT CloseRequest() override {
    if (_state != kSent || !_responded) return E_UNEXPECTED;
    _state = kClosed;
    return S_OK;
  }

  HRESULT GetResponseHeaders(char** buffer, unsigned long long* length, unsigned long long*, unsigned long query,
                             const char*) override {
    if (_state != kClosed) return E_UNEXPECTED;
    std::string text;
    if (query == VOK_HTTP_QUERY_STATUS_CODE)
      text = std::to_string(_status);
    else if (query == VOK_HTTP_QUERY_RAW_HEADERS)
      text = _rawHeaders;
    else
      return E_INVALIDARG;
    char* copy = CopyToBuffer(text.data(), text.size());
    if (!copy) return E_OUTOFMEMORY;
    *buffer = copy;
    *length = text.size();
    return S_OK;
  }

  HRESULT Download(unsigned long long* size, char** buffer) override {
    if (_state != kClosed) return E_UNEXPECTED;
    if (!_complete) return E_FAIL;
    if (_read == 0 && _body.size > 0) {
      // Nothing was taken yet: the caller gets the body's own buffer, without a copy.
      *size = _body.size;
      *buffer = _body.Release();
      _read = static_cast<size_t>(*size);
      _bodyHandedOver = true;
      return S_OK;
    }
    return Deliver(Left(), size, buffer);
  }

  HRESULT DownloadEx(int pieceSize, unsigned long long* size, char** buffer, int* finished) override {
    if (_state != kClosed) return E_UNEXPECTED;
    if (pieceSize <= 0) return E_INVALIDARG;
    size_t left = Left();
    if (left > 0) {
      *finished = 0;
      return Deliver(left < static_cast<size_t>(pieceSize) ? left : static_cast<size_t>(pieceSize), size, buffer);
    }
    if (!_complete) return E_FAIL;
    *finished = 1;
    return S_OK;
  }

 private:
  enum State { kIdle, kOpen, kSent, kClosed };

  size_t Left() const { return _bodyHandedOver ? 0 : _body.size - _read; }

  HRESULT Deliver(size_t count, unsigned long long* size, char** buffer) {
    if (count == 0) return S_OK;
    char* copy = static_cast<char*>(std::malloc(count));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, _body.data + _read, count);
    _read += count;
    *buffer = copy;
    *size = count;
    return S_OK;
  }

  bool AddHeaderLines(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (line.empty()) continue;
      if (line.find(':') == std::string::npos || line.find('\r') != std::string::npos) return false;
      curl_slist* grown = curl_slist_append(_headers.get(), line.c_str());
      if (!grown) return false;
      _headers.release();
      _headers.reset(grown);
    }
    return true;
  }

  // Each response (an interim one, then the final one) starts with its status line.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    CurlBackend* self = static_cast<CurlBackend*>(user);
    size_t bytes = size * count;
    try {
      if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        self->_rawHeaders.clear();
        self->_headersDone = false;
      }
      self->_rawHeaders.append(data, bytes);
      if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) {
        self->_headersDone = true;
        // Room for the announced body at once, rather than growing into it; a body announced
        // larger than the cap is not waited for.
        curl_off_t announced = -1;
        if (self->_verb != "HEAD" &&
            curl_easy_getinfo(self->_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
          if (static_cast<unsigned long long>(announced) > self->_maxBody) {
            self->_tooLarge = true;
            return 0;
          }
          if (announced <= kLargestReservation) self->_body.Reserve(static_cast<size_t>(announced));
        }
      }
    } catch (const std::bad_alloc&) {
      self->_allocationFailed = true;
      return 0;
    }
    return bytes;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    CurlBackend* self = static_cast<CurlBackend*>(user);
    size_t bytes = size * count;
    if (bytes > self->_maxBody - self->_body.size) {
      // A body over the cap is dropped whole, at once: none of it is handed on, so that no reader
      // takes a cut answer for the answer, nor holds a second copy of the cap's worth.
      self->_tooLarge = true;
      self->_body.Clear();
      return 0;
    }
    if (!self->_body.Append(data, bytes)) {
      self->_allocationFailed = true;
      return 0;
    }
    return bytes;
  }

  std::string _agent;
  std::unique_ptr<CURL, CurlDeleter> _easy;
  std::unique_ptr<curl_slist, SlistDeleter> _headers;
  std::string _verb;
  std::string _url;
  State _state = kIdle;
  std::string _rawHeaders;
  BodyBuffer _body;
  bool _bodyHandedOver = false;
  size_t _read = 0;
  long _status = 0;
  bool _headersDone = false;
  bool _complete = false;
  bool _allocationFailed = false;
  bool _responded = false;  // a final status line and its headers came whole
  bool _tooLarge = false;
  const unsigned long long _maxBody = VOKStandalone::HttpMaxBodyBytes();
};

// The backend of a stand-in when one is registered, else the host's own.
standalone_host::HttpClientBackend* MakeBackend(const char* agent) {
  try {
    using standalone_host::VOKIHttpClientStandIn;
    if (VOKIHttpClientStandIn* standIn = standalone_host::FindStandIn<VOKIHttpClientStandIn>(
            standalone_host::kHttpClientStandIn, standalone_host::IID_VOKIHttpClientStandIn)) {
      VOKOwnedRef<VOKIHttpClientStandIn> owner(standIn);
      return standIn->NewBackend();
    }
    return new CurlBackend(agent);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace VOKStandalone {

void SetHttpTimeouts(long connectMilliseconds, long totalMilliseconds) {
  Timeouts().connectMs = connectMilliseconds > 0 ? connectMilliseconds : 0;
  Timeouts().totalMs = totalMilliseconds > 0 ? totalMilliseconds : 0;
}

void ResetHttpTimeouts() { SetHttpTimeouts(0, 0); }

long HttpConnectTimeoutMilliseconds() {
  long chosen = Timeouts().connectMs;
  return chosen > 0 ? chosen : EnvironmentConnectTimeout();
}

long HttpTimeoutMilliseconds() {
  long chosen = Timeouts().totalMs;
  return chosen > 0 ? chosen : EnvironmentTimeout();
}

unsigned long long HttpMaxBodyBytes() {
  static const unsigned long long bytes =
      standalone_host::WholeSetting("LUU_HTTP_MAX_BYTES", kDefaultMaxBodyBytes, 1, kMostBodyBytes);
  return bytes;
}

}  // namespace VOKStandalone

// What a client holds: the backend that does the work (null when none could be made).
class VOKHttpClientData {
 public:
  explicit VOKHttpClientData(standalone_host::HttpClientBackend* made) : backend(made) {}
  std::unique_ptr<standalone_host::HttpClientBackend> backend;
};

namespace {

VOKHttpClientData* MakeData(const char* agent) {
  std::unique_ptr<standalone_host::HttpClientBackend> backend(MakeBackend(agent));
  if (!backend) return nullptr;
  VOKHttpClientData* data = new (std::nothrow) VOKHttpClientData(backend.get());
  if (data) backend.release();
  return data;
}

}  // namespace

VOKHttpClient::VOKHttpClient(const char* agent, short, short) : _data(MakeData(agent)) {
  standalone_host::ObjectCreated();
}

VOKHttpClient::~VOKHttpClient() {
  delete _data;
  standalone_host::ObjectDestroyed();
}

HRESULT VOKHttpClient::OpenRequest(const char* verb, const char* url, unsigned long flags, const char** acceptTypes) {
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->OpenRequest(verb, url, flags, acceptTypes);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT VOKHttpClient::SendRequest(const char* headers, unsigned long long length) {
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->SendRequest(headers, length);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT VOKHttpClient::CloseRequest() {
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->CloseRequest();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT VOKHttpClient::GetResponseHeaders(char** buffer, unsigned long long* length, unsigned long long* index,
                                          unsigned long query, const char* name) {
  if (!buffer || !length) return E_INVALIDARG;
  *buffer = nullptr;
  *length = 0;
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->GetResponseHeaders(buffer, length, index, query, name);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT VOKHttpClient::Download(unsigned long long* size, char** buffer) {
  if (!size || !buffer) return E_INVALIDARG;
  *size = 0;
  *buffer = nullptr;
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->Download(size, buffer);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT VOKHttpClient::DownloadEx(int pieceSize, unsigned long long* size, char** buffer, int* finished) {
  if (!size || !buffer || !finished) return E_INVALIDARG;
  *size = 0;
  *buffer = nullptr;
  *finished = 0;
  if (!_data) return E_OUTOFMEMORY;
  try {
    return _data->backend->DownloadEx(pieceSize, size, buffer, finished);
  } catch (...) {
    return E_FAIL;
  }
}
