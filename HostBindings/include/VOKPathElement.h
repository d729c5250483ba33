// A selected path: the objects from the root of the product to the picked
// object, walked from the picked end (the leaf) toward the root.
#ifndef VOKPathElement_h
#define VOKPathElement_h

#include <vector>

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"

class HB_API VOKPathElement : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKPathElement)
 public:
  VOKPathElement();
  ~VOKPathElement() override;

  /** Appends `object` at the leaf end; the path keeps its own reference. */
  HRESULT AddChildElement(VOKBaseUnknown* object);
  /** Number of objects of the path. */
  int GetSize() const;

  /** Starts the walk again from the leaf. */
  void InitToLeafElement();
  /** The next object of the walk toward the root (the first call gives the leaf); null when
   * the path is exhausted. Not a new reference. */
  VOKBaseUnknown* NextFatherElement();

 private:
  std::vector<VOKBaseUnknown_var> _objects;
  int _walk;  // index of the object the next NextFatherElement gives
};

#endif
