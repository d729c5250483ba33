/*
 * Goes from the main viewer's selection to its document in three service calls, each working on
 * the result of the one before, and gives null at the first that fails.
 */
#include "SelectedPart.h"

#include "VOKBaseUnknown_var.h"
#include "VOKDocument.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKPLMMerkatServices.h"

namespace luutest {

VOKDocument* SelectedDocument() {
  VOKBaseUnknown_var selected;
  if (FAILED(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString("MainViewer_CtxId"), selected)))
    return nullptr;
  VOKIPLMNavRepOccurrence_var repOcc;
  if (FAILED(VOKPLMMerkatServices::RetrieveRepOcc(selected, repOcc))) return nullptr;
  VOKDocument* document = nullptr;
  if (FAILED(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document))) return nullptr;
  return document;
}

}  // namespace luutest
