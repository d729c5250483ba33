// Permissions as a user meets them: a test that needs a file the user cannot
// write or delete runs as an unprivileged user when the suite runs as root.
#ifndef LUU_TEST_PRIVILEGES_H
#define LUU_TEST_PRIVILEGES_H

#include <string>

namespace luutest {

/** The user that root tests hand their files to (nobody). */
constexpr unsigned kOtherUser = 65534;

/** True when the process may give files to another user (it runs as root). */
bool CanActAsAnotherUser();

/** When running as root: hands `directory` and everything under it to kOtherUser, then runs the
 * rest of this process as that user, so that permissions apply as they do to any user (child
 * processes inherit it). Nothing to do for an ordinary user. Not undoable: only for a test that
 * runs in a process of its own. False when it could not be done. */
bool RunAsAnOrdinaryUser(const std::string& directory);

/** Gives `path` (not followed when a link) to kOtherUser; false unless running as root. */
bool GiveToAnotherUser(const std::string& path);

}  // namespace luutest

#endif
