#include "VOKDocument.h"

VOK_DEFINE_CLASS_META(VOKDocument, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "ObjectModelerBase")

VOKDocument::VOKDocument(const VOKUnicodeString& path) : _path(path) {}
VOKDocument::~VOKDocument() = default;
const VOKUnicodeString& VOKDocument::GetPath() const { return _path; }
VOKUnicodeString VOKDocument::GetDisplayName() const { return _path; }
