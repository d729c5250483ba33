// The desktop's opener ("xdg-open"), found on the search path and started
// directly: the path is one argument and no shell ever reads it; its standard
// input and output are /dev/null. It is not waited for.
#include "files/DesktopOpener.h"

#include "process/ChildProcess.h"

namespace standalone_host {

HRESULT OpenWithDesktop(const std::string& file, const std::u16string&) {
  ChildProcess::Options options;
  options.program = "xdg-open";
  options.searchPath = true;
  // A relative path that starts with "-" must not be read as an option of the opener.
  options.arguments = {file[0] == '/' ? file : "./" + file};
  // The opener does not write into our standard output, nor read our input.
  options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::Null(), ChildProcess::Stream::Inherit()};
  ChildProcess opener;
  std::string reason;
  if (!opener.Start(options, reason)) return E_FAIL;
  // Reaped in the background when it ends.
  opener.Detach();
  return S_OK;
}

}  // namespace standalone_host
