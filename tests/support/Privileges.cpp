#include "Privileges.h"

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace luutest {

bool CanActAsAnotherUser() { return geteuid() == 0; }

bool GiveToAnotherUser(const std::string& path) {
  return CanActAsAnotherUser() && lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

bool RunAsAnOrdinaryUser(const std::string& directory) {
  if (geteuid() != 0) return true;
  std::error_code error;
  if (!GiveToAnotherUser(directory)) return false;
  for (std::filesystem::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error))
    if (!GiveToAnotherUser(it->path().string())) return false;
  if (error) return false;
  return setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
         setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 && geteuid() == kOtherUser;
}

}  // namespace luutest
