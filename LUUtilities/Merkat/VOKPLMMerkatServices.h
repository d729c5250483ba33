// Services of the search commands and the web viewer on the application's
// product structure and current selection: the selected part, its
// representation occurrence, document and PLM id, the 3D part and 3D shape
// tests, the switch of a representation to its editable load mode, the
// deletion of a directory tree, and the id of the viewer context in use.
#ifndef VOKPLMMerkatServices_h
#define VOKPLMMerkatServices_h

#include "LUUtilitiesExport.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDocument.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKPLMID.h"
#include "VOKString.h"
#include "VOKUnicodeString.h"

class LU_API VOKPLMMerkatServices {
 public:
  /** E_FAIL for an empty id (the earlier one stays), else S_OK. */
  static HRESULT SetContextID(const VOKString& contextID);
  /** The id last set, empty before any; always S_OK. */
  static HRESULT GetContextID(VOKString& contextID);

  /** The first object of the selected path, walking from the picked end; in the main viewer
   * ("MainViewer_CtxId") the first representation occurrence above the picked object instead,
   * or null (with S_OK) when the path holds none. */
  static HRESULT RetrieveSelectedElementFromCSO(VOKString contextID, VOKBaseUnknown_var& selected);
  /** The object itself when it is a representation occurrence, else its first representation occurrence. */
  static HRESULT RetrieveRepOcc(VOKBaseUnknown_var& object, VOKIPLMNavRepOccurrence_var& repOcc);
  /** The document behind the representation's loaded data; not a new reference. */
  static HRESULT RetrieveDocFromRepOcc(VOKIPLMNavRepOccurrence_var& repOcc, VOKDocument*& document);
  /** The PLM id of a PLM component; `plmID` is not cleared on failure. */
  static HRESULT RetrieveVOKPLMID(VOKBaseUnknown_var object, VOKPLMID& plmID);
  /** 1 when the occurrence's PLM object has the single "V_usage" value "3DPart". */
  static HRESULT IsA3DPartOccurrence(const VOKBaseUnknown_var& object, unsigned char& isPart);
  /** The 3D-shape byte of a "VOKPart" representation, else 0. */
  static HRESULT IsA3DShapeOccurrence(const VOKBaseUnknown_var& object, unsigned char& isShape);
  /** Switches the representation to the load mode in which it can be edited. */
  static HRESULT EditRepOcc(VOKIPLMNavRepOccurrence_var& repOcc);
  /** Deletes the tree, the directory itself included, except names beginning with "." and the
   * directories that hold them. Links are deleted, never followed. Always S_OK. */
  static HRESULT EmptyDirectory(const VOKUnicodeString& directory);

 private:
  static VOKString _contextID;
};

#endif
