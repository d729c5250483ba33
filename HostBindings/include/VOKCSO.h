// The current selection of an editor: a list of selected paths.
#ifndef VOKCSO_h
#define VOKCSO_h

#include <vector>

#include "VOKBaseUnknown.h"
#include "VOKPathElement.h"

class HB_API VOKCSO : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKCSO)
 public:
  VOKCSO();
  ~VOKCSO() override;

  /** Number of selected elements. */
  int GetSize() const;
  /** Selected element `position` (from 1), or null; not a new reference. */
  VOKPathElement* GetElement(int position) const;

  /** Appends a selected element (null is kept as a null element); the selection keeps its own reference. */
  HRESULT AddElement(VOKPathElement* element);
  /** Empties the selection. */
  void Empty();

 private:
  std::vector<VOKPathElement*> _elements;
};

#endif
