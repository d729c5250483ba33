/*
 * Has the part reader derive a part with its preview, and hands over the preview or a one-line
 * cause.
 */
#include "Preview.h"

#include "derivation/PartReader.h"

namespace lusearch {
namespace serve {

bool MakePreview(const std::string& path, std::string& glb, std::string& error) {
  glb.clear();
  standalone_host::DerivedPart part;
  standalone_host::DeriveOptions options;
  options.preview = true;
  if (standalone_host::DeriveContained(path, part, options) != standalone_host::kDeriveOk) {
    error = part.failure.empty() ? "the part could not be read" : part.failure;
    return false;
  }
  // A derivation can succeed without a preview; that counts as a failure here, so success means a
  // non-empty `glb`.
  if (part.preview.empty()) {
    error = "the part reader made no preview of the part";
    return false;
  }
  glb.swap(part.preview);
  return true;
}

}  // namespace serve
}  // namespace lusearch
