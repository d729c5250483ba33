#include "VOKPLMMerkatServices.h"

#include <string>
#include <vector>

#include "PLMIRepresentationsLoadModeServices.h"
#include "VOKDirectory.h"
#include "VOKFrmEditor.h"
#include "VOKIAdpPLMIdentificator.h"
#include "VOKILinkableObject.h"
#include "VOKIPLMComponent.h"
#include "VOKIPLMNavEntity.h"
#include "VOKIPLMNavOccurrence.h"
#include "VOKIPLMNavRepInstance.h"
#include "VOKIPsiRepRefDataAccess.h"
#include "VOKIPsiRepresentationReference.h"

VOKString VOKPLMMerkatServices::_contextID;

namespace {

const char* const kMainViewerContext = "MainViewer_CtxId";
static_assert(PLMLoadModeEditable == 3, "representations are edited in load mode 3");

/** Representation occurrences handed out by a query: every entry is released at the end. */
struct HeldRepOccurrences_ {
  HeldRepOccurrences_() = default;
  HeldRepOccurrences_(const HeldRepOccurrences_&) = delete;
  HeldRepOccurrences_& operator=(const HeldRepOccurrences_&) = delete;
  ~HeldRepOccurrences_() {
    for (int i = 1; i <= entries.Size(); ++i)
      if (entries[i]) entries[i]->Release();
  }
  VOKListPtrVOKIPLMNavRepOccurrence entries;
};

/** Runs a service body; an allocation failure inside it becomes `onFailure`. */
template <class Body>
HRESULT NoThrow_(Body&& body, HRESULT onFailure = E_FAIL) {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

/** The names of the open listing that are to be deleted: every name but those beginning with a
 * dot, which stay with the directories that hold them. */
std::vector<std::string> NamesToDelete_(VOKDirectory listing) {
  std::vector<std::string> names;
  VOKDirectoryEntry entry;
  int end = 0;
  while (VOKReadDirectory(listing, &entry, &end) == 0 && !end)
    if (entry.name[0] != '.') names.emplace_back(entry.name);
  return names;
}

/** Deletes what the open listing holds, depth first. Entries are reached through the listing,
 * never by a path resolved again, so a link is deleted as an entry and never followed. The walk
 * keeps its path in memory and only the deepest listing open: it climbs back to the directory it
 * came from, whatever the depth. Takes the listing and closes what it ends with. */
void EmptyListing_(VOKDirectory listing) {
  struct Level_ {
    std::vector<std::string> names;
    size_t next;
  };
  try {
    std::vector<Level_> path;
    path.push_back(Level_{NamesToDelete_(listing), 0});
    while (listing) {
      Level_& level = path.back();
      if (level.next == level.names.size()) {
        path.pop_back();
        if (path.empty()) break;
        VOKDirectory parent = nullptr;
        const int climbed = VOKOpenParentDirectory(listing, &parent);
        VOKCloseDirectory(listing);
        listing = climbed == 0 ? parent : nullptr;
        if (listing) VOKDeleteDirectoryAt(listing, path.back().names[path.back().next - 1].c_str());
        continue;
      }
      const char* name = level.names[level.next++].c_str();
      VOKFileInfo info;
      if (VOKGetFileInfoAt(listing, name, &info) != 0) continue;
      // A link (0xA000) carries the regular-file bit: it is deleted like a file.
      if (info.mode & VOK_MODE_REGULAR) {
        VOKDeleteFileAt(listing, name);
      } else if (info.mode & VOK_MODE_DIRECTORY) {
        VOKDirectory child = nullptr;
        if (VOKOpenDirectoryAt(listing, name, &child) != 0) {
          VOKDeleteDirectoryAt(listing, name);
          continue;
        }
        VOKCloseDirectory(listing);
        listing = child;
        path.push_back(Level_{NamesToDelete_(listing), 0});
      }
    }
  } catch (...) {
    // Out of memory: what is left stays, as for any deletion that fails.
  }
  if (listing) VOKCloseDirectory(listing);
}

}  // namespace

HRESULT VOKPLMMerkatServices::SetContextID(const VOKString& contextID) {
  return NoThrow_([&]() -> HRESULT {
    if (contextID.IsEmpty()) return E_FAIL;
    _contextID = contextID;
    return S_OK;
  });
}

HRESULT VOKPLMMerkatServices::GetContextID(VOKString& contextID) {
  NoThrow_([&]() -> HRESULT {
    contextID = _contextID;
    return S_OK;
  });
  return S_OK;
}

HRESULT VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString contextID, VOKBaseUnknown_var& selected) {
  selected = static_cast<VOKBaseUnknown*>(nullptr);
  if (contextID.IsEmpty()) return E_FAIL;
  VOKFrmEditor* editor = VOKFrmEditor::GetCurrentEditor();
  if (!editor) return E_FAIL;
  VOKCSO* cso = editor->GetCSO();
  if (!cso) return E_FAIL;
  if (cso->GetSize() <= 0) return E_FAIL;
  VOKPathElement* path = cso->GetElement(1);
  if (!path) return E_FAIL;

  path->InitToLeafElement();
  VOKBaseUnknown* candidate = path->NextFatherElement();
  if (!candidate) return E_FAIL;
  if (contextID != kMainViewerContext) {
    selected = candidate;
    return S_OK;
  }
  // In the main viewer the picked object is geometry: its representation occurrence is above it.
  for (VOKBaseUnknown* father = path->NextFatherElement(); father; father = path->NextFatherElement()) {
    VOKIPLMNavRepOccurrence_var repOcc(father);
    if (!!repOcc) {
      selected = repOcc;
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT VOKPLMMerkatServices::RetrieveRepOcc(VOKBaseUnknown_var& object, VOKIPLMNavRepOccurrence_var& repOcc) {
  if (!object) return E_FAIL;
  repOcc = static_cast<VOKBaseUnknown*>(nullptr);
  return NoThrow_([&]() -> HRESULT {
    repOcc = object;
    if (!!repOcc) return S_OK;

    VOKIPLMNavOccurrence_var occurrence(object);
    if (!occurrence) return E_FAIL;
    HeldRepOccurrences_ list;
    HRESULT hr = occurrence->ListRepOccurrences(list.entries);
    if (FAILED(hr) || list.entries.Size() == 0) return E_FAIL;
    repOcc = list.entries[1];
    return !repOcc ? E_FAIL : S_OK;
  });
}

HRESULT VOKPLMMerkatServices::RetrieveDocFromRepOcc(VOKIPLMNavRepOccurrence_var& repOcc, VOKDocument*& document) {
  document = nullptr;
  if (!repOcc) return E_FAIL;

  VOKOwnedRef<VOKBaseUnknown> reference;
  repOcc->GetRepReference(reference.Out());  // only the object counts, not the result code
  if (reference.Get()) {
    VOKIPsiRepRefDataAccess_var dataAccess(reference.Get());
    if (!!dataAccess) {
      VOKOwnedRef<VOKBaseUnknown> data;
      dataAccess->GetLoadedData(data.Out());  // likewise
      VOKILinkableObject_var linkable(data.Get());
      if (!!linkable) document = linkable->GetDocument();
    }
  }
  return document ? S_OK : E_FAIL;
}

HRESULT VOKPLMMerkatServices::RetrieveVOKPLMID(VOKBaseUnknown_var object, VOKPLMID& plmID) {
  if (!object) return E_FAIL;
  VOKIPLMComponent_var component(object);
  if (!component) return E_FAIL;

  VOKOwnedRef<VOKIAdpPLMIdentificator> identificator;
  HRESULT hr = component->GetAdpIdentificator(identificator.Out());
  if (FAILED(hr) || !identificator.Get()) return E_FAIL;
  if (FAILED(VOKPLMID::GetPLMIDFromAdpIdentificator(identificator.Get(), plmID))) return E_FAIL;
  if (plmID.Size() == 0) return E_FAIL;
  return S_OK;
}

HRESULT VOKPLMMerkatServices::IsA3DPartOccurrence(const VOKBaseUnknown_var& object, unsigned char& isPart) {
  isPart = 0;
  if (!object) return E_FAIL;
  return NoThrow_([&]() -> HRESULT {
    VOKIPLMNavOccurrence_var occurrence(object);
    if (!occurrence) return E_FAIL;

    VOKOwnedRef<VOKBaseUnknown> related;
    HRESULT hr = occurrence->GetRelatedObject(related.Out());
    if (FAILED(hr) || !related.Get()) return E_FAIL;
    VOKIPLMNavEntity_var entity(related.Get());
    if (!entity) return E_FAIL;

    VOKListValVOKUnicodeString names;
    names.Append(VOKUnicodeString("V_usage"));
    VOKListValVOKUnicodeString values;
    if (FAILED(entity->GetAttributesValues(names, values))) return E_FAIL;

    VOKUnicodeString usage;
    if (values.Size() == 1) usage = values[1];
    if (usage == "3DPart") isPart = 1;
    return S_OK;
  });
}

HRESULT VOKPLMMerkatServices::IsA3DShapeOccurrence(const VOKBaseUnknown_var& object, unsigned char& isShape) {
  isShape = 0;
  VOKIPLMNavRepOccurrence_var repOcc(object);
  if (!repOcc) return E_FAIL;

  VOKOwnedRef<VOKBaseUnknown> instanceObject;
  HRESULT hr = repOcc->GetRepInstance(instanceObject.Out());
  VOKIPLMNavRepInstance_var instance(instanceObject.Get());
  if (FAILED(hr) || !instance) return E_FAIL;

  // From here on a failure only leaves the flag false.
  VOKOwnedRef<VOKBaseUnknown> referenceObject;
  hr = instance->GetRepReference(referenceObject.Out());
  if (FAILED(hr) || !referenceObject.Get()) return S_OK;
  VOKIPsiRepresentationReference_var reference(referenceObject.Get());
  if (!reference) return S_OK;

  return NoThrow_(
      [&]() -> HRESULT {
        VOKUnicodeString typeName;
        if (FAILED(reference->GetRepType(typeName))) return S_OK;
        if (typeName == "VOKPart") isShape = reference->Is3DShape();
        return S_OK;
      },
      S_OK);
}

HRESULT VOKPLMMerkatServices::EditRepOcc(VOKIPLMNavRepOccurrence_var& repOcc) {
  if (!repOcc) return E_FAIL;
  VOKOwnedRef<PLMIRepresentationsLoadModeServices> service;  // released on every path
  HRESULT hr = VOKGetPLMLoadModeServices(service.Out());
  if (FAILED(hr) || !service.Get()) return E_FAIL;
  return NoThrow_([&]() -> HRESULT {
    VOKListValVOKBaseUnknown_var representations;
    representations.Append(repOcc);
    HRESULT changed = service.Get()->ChangeLoadMode(representations, PLMLoadModeEditable);
    return FAILED(changed) ? E_FAIL : S_OK;
  });
}

HRESULT VOKPLMMerkatServices::EmptyDirectory(const VOKUnicodeString& directory) {
  const char* path = directory.ConvertToChar();
  VOKDirectory listing = nullptr;
  if (VOKOpenDirectory(path, &listing) == 0) EmptyListing_(listing);
  VOKDeleteDirectory(path);
  return S_OK;
}
