// Graphical representations; each one counts as a live host object.
#include "VOKRep.h"

#include <cstring>
#include <new>
#include <utility>

#include "objects/HostObjectCount.h"

VOKRep::VOKRep() { standalone_host::ObjectCreated(); }
VOKRep::~VOKRep() { standalone_host::ObjectDestroyed(); }
VOKRep* VOKRep::Create() { return new (std::nothrow) VOKRep(); }
void VOKRep::Destroy() { delete this; }
const char* VOKRep::IsA() const { return "VOKRep"; }
int VOKRep::IsAKindOf(const char* className) const {
  return className && std::strcmp(className, "VOKRep") == 0 ? 1 : 0;
}

VOK3DRep::VOK3DRep(std::vector<float> coordinates, std::vector<uint32_t> indices)
    : _coordinates(std::move(coordinates)), _indices(std::move(indices)) {}
VOK3DRep::~VOK3DRep() = default;

VOK3DRep* VOK3DRep::Create(std::vector<float> coordinates, std::vector<uint32_t> indices) {
  if (coordinates.size() % 3 != 0 || indices.size() % 3 != 0) return nullptr;
  const size_t vertices = coordinates.size() / 3;
  for (uint32_t index : indices)
    if (index >= vertices) return nullptr;
  return new (std::nothrow) VOK3DRep(std::move(coordinates), std::move(indices));
}

const char* VOK3DRep::IsA() const { return "VOK3DRep"; }
int VOK3DRep::IsAKindOf(const char* className) const {
  if (className && std::strcmp(className, "VOK3DRep") == 0) return 1;
  return VOKRep::IsAKindOf(className);
}

VOK3DBagRep::VOK3DBagRep() = default;
VOK3DBagRep::~VOK3DBagRep() {
  for (VOKRep* child : _children) child->Destroy();
}

VOK3DBagRep* VOK3DBagRep::Create() { return new (std::nothrow) VOK3DBagRep(); }

const char* VOK3DBagRep::IsA() const { return "VOK3DBagRep"; }
int VOK3DBagRep::IsAKindOf(const char* className) const {
  if (className && std::strcmp(className, "VOK3DBagRep") == 0) return 1;
  return VOKRep::IsAKindOf(className);
}

void VOK3DBagRep::AddChild(VOKRep* child) {
  if (!child) return;
  try {
    _children.push_back(child);
  } catch (const std::bad_alloc&) {
    child->Destroy();  // the bag owns what it was given, even when it cannot keep it
  }
}
