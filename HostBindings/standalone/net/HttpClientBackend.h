// What a VOKHttpClient works through: the host's own backend (libcurl), or the backend of a
// stand-in (common/StandIns.h).
#ifndef HttpClientBackend_h
#define HttpClientBackend_h

#include "VOKTypes.h"

namespace standalone_host {

/** The operations and meanings of VOKHttpClient; the client checks the output pointers and
 * clears them before it calls. */
class HttpClientBackend {
 public:
  virtual ~HttpClientBackend() = default;
  virtual HRESULT OpenRequest(const char* verb, const char* url, unsigned long flags, const char** acceptTypes) = 0;
  virtual HRESULT SendRequest(const char* headers, unsigned long long length) = 0;
  virtual HRESULT CloseRequest() = 0;
  virtual HRESULT GetResponseHeaders(char** buffer, unsigned long long* length, unsigned long long* index,
                                     unsigned long query, const char* name) = 0;
  virtual HRESULT Download(unsigned long long* size, char** buffer) = 0;
  virtual HRESULT DownloadEx(int pieceSize, unsigned long long* size, char** buffer, int* finished) = 0;
};

}  // namespace standalone_host

#endif
