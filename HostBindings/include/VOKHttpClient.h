// The host's HTTP client: one request at a time, its status, its raw headers
// and its body, whole or in pieces.
//
// Order of use: OpenRequest, SendRequest, CloseRequest, then GetResponseHeaders
// and Download or DownloadEx. Every operation returns a negative HRESULT on
// failure. Every buffer handed out is allocated with malloc and belongs to the
// caller, who releases it with free.
#ifndef VOKHttpClient_h
#define VOKHttpClient_h

#include "VOKTypes.h"

class VOKHttpClientData;

/** Query of GetResponseHeaders: the status code as decimal text ("200"). */
#define VOK_HTTP_QUERY_STATUS_CODE 19ul
/** Query of GetResponseHeaders: every header line of the response as received, status line first. */
#define VOK_HTTP_QUERY_RAW_HEADERS 22ul

class HB_API VOKHttpClient {
 public:
  /** `agent` names the caller in the request (null: a default name); `mode` and `options`
   * are accepted for the host's sake and change nothing here. */
  VOKHttpClient(const char* agent, short mode, short options);
  ~VOKHttpClient();
  VOKHttpClient(const VOKHttpClient&) = delete;
  VOKHttpClient& operator=(const VOKHttpClient&) = delete;

  /** Prepares a request of `verb` on the absolute http or https address `url`. `flags` and
   * `acceptTypes` (a null-terminated list, may be null) are accepted and not needed here. */
  HRESULT OpenRequest(const char* verb, const char* url, unsigned long flags, const char** acceptTypes);
  /** Sends the request with the extra header lines `headers` ("Name: value", separated by
   * line ends; may be null), `length` bytes of them (0: up to the terminating zero). Comes
   * back once the response has arrived or the connection ended; fails when no response
   * (status line and headers) came. */
  HRESULT SendRequest(const char* headers, unsigned long long length);
  /** Ends the sending side; the response can be read afterwards. */
  HRESULT CloseRequest();
  /** A new zero-terminated buffer with the text of `query` (VOK_HTTP_QUERY_...) and its length
   * without the terminator. `index` and `name` are not needed by either query. */
  HRESULT GetResponseHeaders(char** buffer, unsigned long long* length, unsigned long long* index, unsigned long query,
                             const char* name);
  /** The whole (remaining) body in a new buffer and its length; null and 0 for an empty body.
   * Fails when the connection broke before the body was complete, or when the body was larger
   * than the host accepts. */
  HRESULT Download(unsigned long long* size, char** buffer);
  /** The next piece of the body, at most `pieceSize` bytes, with `finished` 0; after the last
   * piece, a call that sets `finished` to 1 and delivers nothing. When the connection broke
   * midway, or the body was larger than the host accepts, the pieces received are delivered
   * and the call after them fails. */
  HRESULT DownloadEx(int pieceSize, unsigned long long* size, char** buffer, int* finished);

 private:
  VOKHttpClientData* _data;
};

#endif
