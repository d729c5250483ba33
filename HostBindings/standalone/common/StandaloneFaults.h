// Failures of the standalone host that no real part, server or component can produce, for
// this project's own tests: not installed, never included by the library or by programs.
#ifndef StandaloneFaults_h
#define StandaloneFaults_h

#include <functional>

#include "HostBindingsExport.h"
#include "VOKTypes.h"

class VOKBaseUnknown;

namespace VOKStandalone {

// ---- HTTP client (VOKHttpClient) ----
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

// ---- staged product (StandaloneHost.h) ----
/** Faults a staged object shows in one of its queries. "WithObject": the query reports a failure
 * but hands out its object all the same (a new reference the receiver must release). "Foreign":
 * the query hands out an object that offers no navigation interface. */
enum class ProductFault {
  // an occurrence
  RelatedObjectQueryFails,
  RelatedObjectQueryFailsWithObject,
  RelatedObjectAbsent,
  RelatedObjectForeign,
  RepOccurrencesQueryFails,
  RepOccurrencesQueryFailsWithEntries,
  RepOccurrencesNullFirstEntry,
  // a PLM object
  AttributeQueryFails,
  IdentificatorQueryFails,
  IdentificatorQueryFailsWithObject,
  IdentificatorAbsent,
  IdentificatorNotConvertible,
  // a representation occurrence: its own queries
  RepInstanceQueryFails,
  RepInstanceQueryFailsWithObject,
  RepInstanceAbsent,
  RepInstanceForeign,
  RepReferenceQueryFailsWithObject,
  RepReferenceAbsent,
  RepReferenceForeign,
  // a representation occurrence: the queries of its instance, reference and loaded data
  InstanceReferenceQueryFails,
  InstanceReferenceQueryFailsWithObject,
  InstanceReferenceAbsent,
  InstanceReferenceForeign,
  TypeQueryFails,
  LoadedDataQueryFailsWithObject,
  LoadedDataForeign,
  LoadedDataWithoutDocument
};
/** Gives false when the fault does not apply to that kind of object. */
HB_API bool StageFault(VOKBaseUnknown* object, ProductFault fault);

// ---- geometric-signature component ("VOKOrbSignatureManagerImpl") ----
/** Failures of the signature component that real parts cannot produce. */
enum class SignatureFault {
  None,              // the component works
  NoComponent,       // the component cannot be made by name
  NoSignature,       // GetSignature succeeds without an interface
  SignatureRefused,  // GetSignature fails
  GenerationFails,   // GenerateQuery fails
  EmptyQuery         // GenerateQuery succeeds with an empty query
};
HB_API void SetSignatureFault(SignatureFault fault);

}  // namespace VOKStandalone

#endif
