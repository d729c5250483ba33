// Coloured previews of STEP parts from the module luu-part-preview beside the reader
// (PartPreviewCaf.cpp), loaded only when a preview is asked for: its document toolkits are
// then the only ones loaded for nothing at other starts. A module that cannot be loaded gives no
// coloured preview; the preview is then made from the derived mesh.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "PartPreview.h"

namespace standalone_host {

namespace {

// The reader's own directory: from the running program on Linux, else from where its code was
// loaded.
std::string ProgramDirectory() {
  std::string path;
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
    path.assign(buffer, static_cast<size_t>(length));
  } else {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ProgramDirectory), &info) == 0 || !info.dli_fname) return "";
    path = info.dli_fname;
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

bool MakeColouredStepPreview(const std::string& path, size_t skip, double diagonal, std::string& glb) {
  glb.clear();
  const std::string directory = ProgramDirectory();
  if (directory.empty()) return false;
  // Never closed: the reader ends once it has answered.
  void* module = dlopen((directory + "/luu-part-preview.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  typedef bool (*Entry)(const char*, size_t, double, std::string*);
  const Entry entry = reinterpret_cast<Entry>(dlsym(module, "LuuColouredStepPreview"));
  if (!entry) return false;
  return entry(path.c_str(), skip, diagonal, &glb);
}

}  // namespace standalone_host
