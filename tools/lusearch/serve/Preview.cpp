#include "Preview.h"

#include "PartReader.h"

namespace lusearch {
namespace serve {

bool MakePreview(const std::string& path, std::string& glb, std::string& error) {
  glb.clear();
  vok_standalone::DerivedPart part;
  vok_standalone::DeriveOptions options;
  options.preview = true;
  if (vok_standalone::DeriveContained(path, part, options) != vok_standalone::kDeriveOk) {
    error = part.failure.empty() ? "the part could not be read" : part.failure;
    return false;
  }
  if (part.preview.empty()) {
    error = "the part reader made no preview of the part";
    return false;
  }
  glb.swap(part.preview);
  return true;
}

}  // namespace serve
}  // namespace lusearch
