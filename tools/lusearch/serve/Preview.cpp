#include "Preview.h"

namespace lusearch {
namespace serve {

bool MakePreview(const std::string&, std::string& glb, std::string& error) {
  glb.clear();
  error = "previews are not made yet";
  return false;
}

}  // namespace serve
}  // namespace lusearch
