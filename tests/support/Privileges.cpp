#include "Privileges.h"

#ifdef _WIN32
// After windows.h, which they need.
#include <aclapi.h>
#include <windows.h>

#include <filesystem>
#include <vector>

namespace luutest {

// Windows has no root that ignores access lists: nothing to give up, no other user to give files to.
bool CanActAsAnotherUser() { return false; }

bool GiveToAnotherUser(const std::string&) { return false; }

bool ObeyFilePermissions() { return true; }

namespace {

std::vector<BYTE> TokenUserBytes() {
  std::vector<BYTE> buffer;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  ::CloseHandle(token);
  return buffer;
}

// The owner and access list of `path` itself, handed to `use`.
template <typename Use>
bool WithSecurity(const std::string& path, DWORD what, Use use) {
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  HANDLE handle =
      ::CreateFileW(wide.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool read =
      ::GetSecurityInfo(handle, SE_FILE_OBJECT, what, &owner, nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS;
  ::CloseHandle(handle);
  const std::vector<BYTE> user = TokenUserBytes();
  const bool result =
      read && !user.empty() && use(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, owner, dacl);
  ::LocalFree(descriptor);
  return result;
}

}  // namespace

bool IsOwnerOnly(const std::string& path) {
  return WithSecurity(path, DACL_SECURITY_INFORMATION, [](PSID user, PSID, PACL dacl) {
    if (!dacl) return false;  // no list: everyone may do everything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(dacl, i, &entry)) return false;
      const BYTE type = static_cast<ACE_HEADER*>(entry)->AceType;
      if (type == ACCESS_DENIED_ACE_TYPE) continue;
      if (type != ACCESS_ALLOWED_ACE_TYPE || !::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user))
        return false;
    }
    return true;
  });
}

bool IsUsersOwn(const std::string& path) {
  return WithSecurity(path, OWNER_SECURITY_INFORMATION,
                      [](PSID user, PSID owner, PACL) { return owner && ::EqualSid(owner, user); });
}

bool OpenToEveryone(const std::string& path) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  bool ok = ::SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS;
  std::wstring wide = std::filesystem::u8path(path).wstring();
  ok = ok && ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, acl, nullptr) == ERROR_SUCCESS;
  ::LocalFree(acl);
  ::FreeSid(everyone);
  return ok;
}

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
