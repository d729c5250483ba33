// What the flows of lusearch share about the temporary area: the one line of a hold that failed,
// and the copy of an imported part out of the area, which the next import empties.
#include <filesystem>
#include <string>
#include <system_error>

#include "Command.h"
#include "Flows.h"
#include "PLMBasicFileUtilities.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "VOKPLMMerkatDownloadServices.h"

namespace {

const std::string kSeparator = VOK_PATH_SEPARATOR;

// The part of a catalogue id that may stand in a file name on every system, at most 64 bytes.
std::string NamePart(const std::string& id) {
  std::string name;
  for (char c : id.substr(0, 64)) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  if (name.empty() || name[0] == '.') name = "part" + name;
  return name;
}

}  // namespace

namespace lusearch {

std::string AreaFailure(const VOKStandalone::TemporaryAreaLock& hold, const std::string& what) {
  return hold.Busy() ? VOKStandalone::TemporaryAreaError() : what + VOKStandalone::TemporaryAreaError();
}

bool CopyPartOut(const std::string& model, const std::string& out, const std::string& id, std::string& copiedModel,
                 std::string& error) {
  // The model file lies in an extraction directory of the area, beside the archives' directory:
  // that directory, whole, is the part.
  VOKUnicodeString repository;
  if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory(VOKPLMMerkatDownloadServices::WorkingDirectoryName(),
                                                          repository))) {
    error = "cannot use the temporary area: " + VOKStandalone::TemporaryAreaError();
    return false;
  }
  const std::string working = repository.ConvertToChar();
  const std::string area =
      working.substr(0, working.size() - std::string(VOKPLMMerkatDownloadServices::WorkingDirectoryName()).size());
  const size_t end = model.compare(0, area.size(), area) == 0 ? model.find(kSeparator, area.size()) : std::string::npos;
  if (end == std::string::npos) {
    error = "the model file " + Quote(model) + " is not in the temporary area";
    return false;
  }
  const std::string extraction = model.substr(0, end);
  const std::string relative = model.substr(end + kSeparator.size());

  std::error_code fsError;
  std::filesystem::create_directories(platform::Path(out), fsError);
  if (fsError) {
    error = "cannot make the directory " + Quote(out) + ": " + fsError.message();
    return false;
  }
  std::string made, reason;
  if (!platform::MakePrivateDirectory(out, NamePart(id) + "-", made, reason)) {
    error = "cannot make a directory for the part under " + Quote(out) + ": " + reason;
    return false;
  }
  if (!VOKStandalone::CopyDirectoryTree(extraction, made, error)) {
    std::error_code ignored;
    std::filesystem::remove_all(platform::Path(made), ignored);  // never a link followed
    return false;
  }
  copiedModel = made + kSeparator + relative;
  return true;
}

}  // namespace lusearch
