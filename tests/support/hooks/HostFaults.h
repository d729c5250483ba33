// Failures that no real part, server or component can produce, staged for this project's tests,
// benchmarks and fuzz targets: through the standalone host's stand-ins (common/StandIns.h) and
// stand-ins for staged objects. The host itself stages none of them.
#ifndef LUU_HOST_FAULTS_H
#define LUU_HOST_FAULTS_H

#include <functional>

#include "net/HttpClientBackend.h"

class VOKBaseUnknown;

namespace luutest {

// ---- HTTP client (VOKHttpClient) ----
using HttpClientFactory = std::function<standalone_host::HttpClientBackend*()>;
/** Every VOKHttpClient made from now on works through a backend made by `factory` (owned by the
 * client); an empty factory restores the host's own. */
void SetHttpClientFactory(HttpClientFactory factory);

// ---- geometric-signature component ("VOKOrbSignatureManagerImpl") ----
enum class SignatureFault {
  None,              // the host's component
  NoComponent,       // the component cannot be made by name
  NoSignature,       // GetSignature succeeds without an interface
  SignatureRefused,  // GetSignature fails
  GenerationFails,   // GenerateQuery fails
  EmptyQuery         // GenerateQuery succeeds with an empty query
};
void SetSignatureFault(SignatureFault fault);

// ---- load modes (VOKGetPLMLoadModeServices) ----
enum class LoadModeServicesStage {
  Available,         // the host's service
  Fails,             // fails and gives nothing
  FailsWithService,  // fails but hands out a service all the same
  GivesNull,         // succeeds and gives null
  ChangeFails        // the service refuses every load-mode change
};
void StageLoadModeServices(LoadModeServicesStage stage);

// ---- staged product (StandaloneHost.h) ----
/** Faults of one query. "WithObject": the query reports a failure but hands out its object all the
 * same (a new reference the receiver must release). "Foreign": the query hands out an object that
 * offers no navigation interface. */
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
  // a representation occurrence
  RepInstanceQueryFails,
  RepInstanceQueryFailsWithObject,
  RepInstanceAbsent,
  RepInstanceForeign,
  RepReferenceQueryFailsWithObject,
  RepReferenceAbsent,
  RepReferenceForeign,
  // a representation instance
  InstanceReferenceQueryFails,
  InstanceReferenceQueryFailsWithObject,
  InstanceReferenceAbsent,
  InstanceReferenceForeign,
  // a representation reference and its loaded data
  TypeQueryFails,
  LoadedDataQueryFailsWithObject,
  LoadedDataForeign,
  LoadedDataWithoutDocument
};
/** A stand-in for `object` (a staged occurrence, PLM object or representation occurrence, or a
 * stand-in of one) that answers as it does but for `fault`, in the query of the fault's kind of
 * object: its own, or that of an object it hands out (the PLM object of an occurrence, the
 * instance, reference and loaded data of a representation), which it hands out as a stand-in too.
 * It offers the interfaces `object` offers. Null when neither `object` nor what it hands out is of
 * the fault's kind. The stand-in is kept until ClearFaults (the pointer is borrowed). */
VOKBaseUnknown* Faulty(VOKBaseUnknown* object, ProductFault fault);

/** Ends every fault: releases the stand-ins of staged objects, and the host's own HTTP client,
 * signature component and load-mode service serve again. */
void ClearFaults();

}  // namespace luutest

#endif
