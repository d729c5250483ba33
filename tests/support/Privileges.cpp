#include "Privileges.h"

#ifdef _WIN32
namespace luutest {

// Windows has no root that ignores access lists: nothing to give up, no other user to give files to.
bool CanActAsAnotherUser() { return false; }

bool GiveToAnotherUser(const std::string&) { return false; }

bool ObeyFilePermissions() { return true; }

}  // namespace luutest
#else
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace luutest {

bool CanActAsAnotherUser() { return geteuid() == 0; }

bool GiveToAnotherUser(const std::string& path) {
  return CanActAsAnotherUser() && lchown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

bool ObeyFilePermissions() {
  if (geteuid() != 0) return true;
  const int overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  // Out of the bounding set first, so that a program started later does not get them back.
  for (int capability : overrides)
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : overrides) {
    const unsigned bit = 1u << (capability % 32);
    __user_cap_data_struct& word = data[capability / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace luutest
#endif
