// The editor of the document the user works in, with its current selection.
#ifndef VOKFrmEditor_h
#define VOKFrmEditor_h

#include "VOKBaseUnknown.h"
#include "VOKCSO.h"

class HB_API VOKFrmEditor : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKFrmEditor)
 public:
  /** An editor with the given selection (it keeps its own reference); null for none. */
  explicit VOKFrmEditor(VOKCSO* cso);
  ~VOKFrmEditor() override;

  /** The current editor, or null when there is none; not a new reference. */
  static VOKFrmEditor* GetCurrentEditor();
  /** Makes `editor` the current one (null: no editor); the host keeps its own reference. */
  static void SetCurrentEditor(VOKFrmEditor* editor);

  /** The editor's current selection, or null; not a new reference. */
  VOKCSO* GetCSO() const;

 private:
  VOKCSO* _cso;
};

#endif
