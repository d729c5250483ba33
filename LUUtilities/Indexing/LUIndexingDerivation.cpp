// Derivation of the selected part and the messages composed from what it
// derived: the signature query, the upload message and REST parameters.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "DerIntentConfig.h"
#include "LUHostBuffer.h"
#include "LUIndexing.h"
#include "LUPrint.h"
#include "LUTrace.h"
#include "PLMBasicFileCrawlUtilities.h"
#include "PLMBasicFileUtilities.h"
#include "PLMFileIndexingStream.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDictionary.h"
#include "VOKIOrbSignature.h"
#include "VOKIOrbSignatureManager.h"
#include "VOKRep.h"

namespace {

const char kUploadKey[] = "UPLOAD_META";
const char kSeparator[] =
    "================================================================================================\n";
const char kFrame[] = "===================================================\n";

using lu_host::HostBuffer;

void PrintFramed(const char* message) {
  LUPrint("\n");
  LUPrint(kFrame);
  LUPrint("%s", message);
  LUPrint(kFrame);
  LUPrint("\n");
}

// The Base64 text of a whole file's bytes as the upload message; false when it cannot be made
// (too long for a string's length, no memory). The bytes are encoded by pieces of whole
// three-byte groups, whose texts are the matching parts of the whole text: each piece stays in
// the cache and no third buffer the size of the text is needed. Every buffer is released here.
bool EncodeUpload(HostBuffer bytes, int size, VOKUnicodeString& message) {
  const int kPiece = 3 << 18;  // 768 KiB in, 1 MiB out
  message = "";
  const size_t total = (static_cast<size_t>(size) + 2) / 3 * 4;
  if (size < 0 || total > static_cast<size_t>(INT_MAX)) return false;
  try {
    message.Reserve(total);
    int offset = 0;
    do {
      const int piece = std::min(kPiece, size - offset);
      int length = 0;
      HostBuffer encoded(PLMBasicFileUtilities::encodeBase64(bytes.get() + offset, piece, &length));
      if (!encoded) {
        message = "";
        return false;
      }
      message.AppendBytes(encoded.get(), static_cast<size_t>(length));
      offset += piece;
    } while (offset < size);
    return true;
  } catch (const std::bad_alloc&) {
    message = "";
    return false;
  }
}

}  // namespace

int LUIndexing::deriveData(VOKUnicodeString& runArgument, VOKDocument* document, VOKUnicodeString& displayName) {
  if (!document) return 1;
  LUTrace::Debug("Doc display name: '%s'", displayName.ConvertToChar());
  VOKUnicodeString key;
  PLMBasicFileUtilities::computeIdFromPath(displayName, key);
  _docKey = key;
  LUTrace::Debug("Doc key: '%s'", _docKey.ConvertToChar());
  if (!_intentConfig) {
    LUPrint("ERROR: no configuration found !\n");
    LUPrint("ERROR: impossible to derive the input data!\n");
    return 1;
  }
  VOKListValVOKUnicodeString intents;
  intents.Append(_appContext == kMerkatApplication ? "NATIVE_ZELOS_ORB_MK" : "NATIVE_ZELOS_ORB_LU");
  int result = _intentConfig->run(document, key, runArgument, intents);
  if (result == 0) {
    _stream.reset();
    _stream.setZipMode(1);
    _intentConfig->streamXMLOutput(_stream);
    return 0;
  }
  LUPrint("ERROR: impossible to derive the input data!\n");
  return result;
}

int LUIndexing::getJSONQuery(VOKUnicodeString& json) {
  VOKUnicodeString path;
  getRepPath(path);
  if (path.IsEmpty()) {
    LUPrint("ERROR: path should exist!!!\n");
    return 1;
  }
  VOKRep* representation = PLMBasicFileUtilities::readNavRepFromFile(path);

  int result = 0;
  void* found = nullptr;
  VOKOwnedRef<VOKIOrbSignatureManager> manager;
  if (SUCCEEDED(VOKInstantiateComponent("VOKOrbSignatureManagerImpl", IID_VOKIOrbSignatureManager, &found)) && found)
    manager.Reset(static_cast<VOKIOrbSignatureManager*>(static_cast<VOKBaseUnknown*>(found)));
  if (!manager) {
    PrintFramed("ERROR: Impossible to find the factory interface!\n");
    result = 2;
  } else {
    VOKOwnedRef<VOKIOrbSignature> signature;
    HRESULT hr = manager->GetSignature(&signature.Out());
    if (FAILED(hr) || !signature) {
      PrintFramed("ERROR: VOKIOrbSignature interface not found!\n");
      result = 1;
    } else {
      if (representation && (representation->IsAKindOf("VOK3DRep") || representation->IsAKindOf("VOK3DBagRep"))) {
        if (FAILED(signature->GenerateQuery(representation, json))) {
          LUPrint("ERROR: query generation failed!\n");
          result = 4;
        } else if (json.IsEmpty()) {
          LUPrint("ERROR: wrong query consistency!\n");
          result = 5;
        }
      }
    }
  }
  if (representation) representation->Destroy();
  return result;
}

int LUIndexing::getGETPOSTMessage(VOKUnicodeString& message, VOKUnicodeString& key) {
  message = "";
  key = kUploadKey;
  VOKUnicodeString directory;
  PLMBasicFileUtilities::getIndexRepository(directory);
  if (directory.IsEmpty()) return 0;
  VOKUnicodeString path = directory + ".zip";
  if (!PLMBasicFileCrawlUtilities::IsFileExisting(path)) return 0;
  LUTrace::Debug("%s", kSeparator);
  LUTrace::Debug("Data streamed for query (tempo): '%s'", path.ConvertToChar());
  LUTrace::Debug("%s", kSeparator);
  int size = 0;
  HostBuffer bytes(PLMFileIndexingStream::extractData(path.ConvertToChar(), size));
  if (!bytes) {
    LUPrint("ERROR: impossible to read metadata.xml, check with your admin!\n");
    return LUIndexingResult::kDerivedFileUnreadable;
  }
  // An archive that cannot be encoded is as unusable as one that cannot be read.
  if (!EncodeUpload(std::move(bytes), size, message)) {
    LUPrint("ERROR: impossible to read metadata.xml, check with your admin!\n");
    return LUIndexingResult::kDerivedFileUnreadable;
  }
  return 0;
}

int LUIndexing::ConvertDocToMessage(VOKUnicodeString& message, VOKUnicodeString& key) {
  message = "";
  key = kUploadKey;
  int size = 0;
  // The host's fixed name for the staged part document (its native "VOKPart" form), not a path
  // of ours to compose from the repository or the separator, nor a setting: keep it byte for
  // byte. Where the host stages no document there, the read fails and 10002 is the answer.
  HostBuffer bytes(PLMFileIndexingStream::extractData("E:\\file.VOKPart", size));
  if (!bytes) {
    LUPrint("ERROR: impossible to read vokpart, check with your admin!\n");
    return LUIndexingResult::kDerivedFileUnreadable;
  }
  if (!EncodeUpload(std::move(bytes), size, message)) {
    LUPrint("ERROR: impossible to read vokpart, check with your admin!\n");
    return LUIndexingResult::kDerivedFileUnreadable;
  }
  return 0;
}

void LUIndexing::addPLMID(VOKUnicodeString& plmID, VOKUnicodeString& value) {
  if (plmID.IsEmpty()) {
    _plmIDs.RemoveAll();
    _plmValues.RemoveAll();
    return;
  }
  if (_plmIDs.Locate(plmID, 1) != 0) {
    _plmIDs.RemoveValue(plmID);
    _plmValues.RemoveValue(value);
    return;
  }
  _plmIDs.Append(plmID);
  _plmValues.Append(value);
}

void LUIndexing::convertIntoREST(VOKUnicodeString& rest, VOKListValVOKUnicodeString& keys,
                                 VOKListValVOKUnicodeString& values) {
  rest = "";
  const int count = keys.Size();
  for (int i = 1; i <= count; ++i) {
    rest.Append(keys[i]);
    rest.Append(":");
    // A missing value counts as empty rather than reading past the list.
    if (i <= values.Size()) rest.Append(encodeURL(values[i]));
    if (i != count) rest.Append("&");
  }
}
