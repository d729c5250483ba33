// Controls of the standalone host: what programs and tests use to stage a
// host around the library (start-up arguments, the temporary area, live-object
// counts, and the staging of later services). The library never includes this.
#ifndef StandaloneHost_h
#define StandaloneHost_h

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HostBindingsExport.h"
#include "VOKTypes.h"

namespace VOKStandalone {

// ---- live host objects ----
/** Number of live host objects (reference-counted objects, derivation operators,
 * representations, logon panels): a scenario that released everything it obtained
 * leaves it where it found it. */
HB_API long LiveObjectCount();

// ---- start-up arguments (read by WVYSysTSGetArg) ----
HB_API void SetStartupArgument(const std::string& name, const std::string& value);
HB_API void RemoveStartupArgument(const std::string& name);
HB_API void ClearStartupArguments();
/** Takes words NAME=VALUE; on a word without "=" gives false and names it in `error`. */
HB_API bool SetStartupArguments(const std::vector<std::string>& words, std::string& error);
/** Reads NAME=VALUE lines (blank lines and lines starting with "#" are skipped). */
HB_API bool LoadStartupArgumentsFile(const std::string& path, std::string& error);

// ---- temporary area ----
/** The per-user private directory under which working directories are made.
 * Default: "$LUU_TEMPORARY_AREA", else "$XDG_CACHE_HOME/luutilities", else "$HOME/.cache/luutilities". */
HB_API std::string TemporaryArea();
/** Moves the temporary area (tests give each scenario its own). */
HB_API void SetTemporaryArea(const std::string& directory);

// ---- connected PLM providers (read by VOKAdpConnectionServices::GetConnectedProviders) ----
/** The names of the connected providers, in order; none at first. */
HB_API void SetConnectedProviders(const std::vector<std::string>& providers);
HB_API void ClearConnectedProviders();

// ---- HTTP client (VOKHttpClient) ----
/** Connect and overall time limits of every request, in milliseconds. Default: the
 * environment variables "LUU_HTTP_CONNECT_TIMEOUT" and "LUU_HTTP_TIMEOUT" (seconds, read once
 * per process), else 10 and 60 seconds. */
HB_API void SetHttpTimeouts(long connectMilliseconds, long totalMilliseconds);
/** Back to the limits of the environment or the defaults. */
HB_API void ResetHttpTimeouts();
HB_API long HttpConnectTimeoutMilliseconds();
HB_API long HttpTimeoutMilliseconds();

/** What a VOKHttpClient works through: the real client, or what a test substitutes to make a
 * step fail that no real server can make fail. Same operations and meanings as VOKHttpClient;
 * the client checks the output pointers before it calls. */
class HB_API HttpClientBackend {
 public:
  virtual ~HttpClientBackend();
  virtual HRESULT OpenRequest(const char* verb, const char* url, unsigned long flags, const char** acceptTypes) = 0;
  virtual HRESULT SendRequest(const char* headers, unsigned long long length) = 0;
  virtual HRESULT CloseRequest() = 0;
  virtual HRESULT GetResponseHeaders(char** buffer, unsigned long long* length, unsigned long long* index,
                                     unsigned long query, const char* name) = 0;
  virtual HRESULT Download(unsigned long long* size, char** buffer) = 0;
  virtual HRESULT DownloadEx(int pieceSize, unsigned long long* size, char** buffer, int* finished) = 0;
};
using HttpClientFactory = std::function<HttpClientBackend*()>;
/** Every VOKHttpClient made from now on works through a backend made by `factory` (owned by
 * the client); an empty factory restores the real client. */
HB_API void SetHttpClientFactory(HttpClientFactory factory);

}  // namespace VOKStandalone

#endif
