// Builds without the part kernel's document and glTF toolkits (the Windows reader: see the
// README) make every preview from the derived mesh, without colours.
#include "PartPreview.h"

namespace standalone_host {

bool MakeColouredStepPreview(const std::string&, size_t, double, std::string& glb) {
  glb.clear();
  return false;
}

}  // namespace standalone_host
