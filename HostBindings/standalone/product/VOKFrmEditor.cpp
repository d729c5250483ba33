// The editor, its current selection and selected paths.
#include "VOKFrmEditor.h"

#include <new>

#include "VOKCSO.h"
#include "VOKPathElement.h"

VOK_DEFINE_CLASS_META(VOKPathElement, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "VisualizationBase")
VOK_DEFINE_CLASS_META(VOKCSO, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "VisualizationBase")
VOK_DEFINE_CLASS_META(VOKFrmEditor, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "ApplicationFrame")

// ---- path ----

VOKPathElement::VOKPathElement() : _walk(-1) {}
VOKPathElement::~VOKPathElement() = default;

HRESULT VOKPathElement::AddChildElement(VOKBaseUnknown* object) {
  try {
    _objects.emplace_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  _walk = static_cast<int>(_objects.size()) - 1;
  return S_OK;
}

int VOKPathElement::GetSize() const { return static_cast<int>(_objects.size()); }

void VOKPathElement::InitToLeafElement() { _walk = static_cast<int>(_objects.size()) - 1; }

VOKBaseUnknown* VOKPathElement::NextFatherElement() {
  if (_walk < 0 || _walk >= static_cast<int>(_objects.size())) return nullptr;
  return _objects[static_cast<size_t>(_walk--)].GetPointer();
}

// ---- selection ----

VOKCSO::VOKCSO() = default;
VOKCSO::~VOKCSO() { Empty(); }

int VOKCSO::GetSize() const { return static_cast<int>(_elements.size()); }

VOKPathElement* VOKCSO::GetElement(int position) const {
  if (position < 1 || position > GetSize()) return nullptr;
  return _elements[static_cast<size_t>(position - 1)];
}

HRESULT VOKCSO::AddElement(VOKPathElement* element) {
  try {
    _elements.push_back(element);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (element) element->AddRef();
  return S_OK;
}

void VOKCSO::Empty() {
  std::vector<VOKPathElement*> elements;
  elements.swap(_elements);
  for (VOKPathElement* element : elements)
    if (element) element->Release();
}

// ---- editor ----

namespace {
VOKFrmEditor* s_currentEditor = nullptr;
}

VOKFrmEditor::VOKFrmEditor(VOKCSO* cso) : _cso(cso) {
  if (_cso) _cso->AddRef();
}

VOKFrmEditor::~VOKFrmEditor() {
  if (_cso) _cso->Release();
}

VOKFrmEditor* VOKFrmEditor::GetCurrentEditor() { return s_currentEditor; }

void VOKFrmEditor::SetCurrentEditor(VOKFrmEditor* editor) {
  if (editor) editor->AddRef();
  VOKFrmEditor* old = s_currentEditor;
  s_currentEditor = editor;
  if (old) old->Release();
}

VOKCSO* VOKFrmEditor::GetCSO() const { return _cso; }
