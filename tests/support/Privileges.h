// Permissions as a user meets them: a test that needs a file the user cannot
// write or delete gives up root's power to ignore permissions when the suite
// runs as root.
#ifndef LUU_TEST_PRIVILEGES_H
#define LUU_TEST_PRIVILEGES_H

#include <string>

namespace luutest {

/** The user that root tests hand files to, as another user's (nobody). */
constexpr unsigned kOtherUser = 65534;

/** True when the process may give files to another user (it runs as root). */
bool CanActAsAnotherUser();

/** When running as root: gives up, for the rest of this process and for the programs it starts,
 * the capabilities that let root ignore file permissions, so that permissions apply as they do to
 * any user. Nothing to do for an ordinary user. Not undoable: only for a test that runs in a
 * process of its own. False when it could not be done. */
bool ObeyFilePermissions();

/** Gives `path` (not followed when a link) to kOtherUser; false unless running as root. */
bool GiveToAnotherUser(const std::string& path);

#ifdef _WIN32
/** Whether the access list of `path` (not followed when a reparse point) grants nobody but the
 * user anything. */
bool IsOwnerOnly(const std::string& path);
/** Gives `path` an access list that grants everyone full control (what mode 0777 is elsewhere). */
bool OpenToEveryone(const std::string& path);
/** Whether `path` (not followed when a reparse point) belongs to the user. */
bool IsUsersOwn(const std::string& path);
#endif

}  // namespace luutest

#endif
