/*
 * Checks which folder a device accepts for its files, and how one device at a time holds that
 * folder and its console socket. The tests that make files work in a TempFolder of their own and
 * call the real functions on real directories, links and sockets. Failures are mostly compared as
 * whole lines of text, so the wording of a refusal is part of what is tested. Two tests take
 * another path when run as root, because only root can give a folder to another user. The socket
 * and hold tests depend on lifetime: a claim or hold lasts until it is released or destroyed, and
 * the order of those steps is what they check.
 */
#include "device_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/console_socket.h"
#include "support/error_line.h"
#include "support/temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using test_support::error_line;
using test_support::TempFolder;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask keeps
// the set-id and sticky bits along with the nine permission bits. A failed lstat fails the test
// but doesn't stop it, and the zeroed struct then gives mode 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(DeviceFolder, DefaultFollowsXdgStateHomeThenHome) {
  EXPECT_EQ(default_device_dir("/x/state", "/home/u"), "/x/state/kestrune");
  EXPECT_EQ(default_device_dir(nullptr, "/home/u"), "/home/u/.local/state/kestrune");
  // A relative XDG value counts as unset, so the result falls back to the home folder.
  EXPECT_EQ(default_device_dir("relative", "/home/u"), "/home/u/.local/state/kestrune");
  EXPECT_EQ(default_device_dir("", "/home/u"), "/home/u/.local/state/kestrune");
  EXPECT_EQ(default_device_dir(nullptr, nullptr), "");
}

TEST(DeviceFolder, CreatedPrivateWithMissingParents) {
  TempFolder temp;
  const std::string folder = temp.path() + "/a/b/kestrune";
  // With umask 022 a folder made with mode 0777 would come out as 0755, so the 0700 checks below
  // show that the mode was asked for explicitly. The umask belongs to the whole process, hence the
  // restore straight after the call.
  const mode_t old_umask = umask(022);
  EXPECT_EQ(error_line(make_device_folder(folder)), "");
  umask(old_umask);
  EXPECT_EQ(mode_of(temp.path() + "/a"), 0700u);
  EXPECT_EQ(mode_of(temp.path() + "/a/b"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(error_line(make_device_folder(folder)), "") << "an existing folder is used";
}

// A folder others may write to (or another user's) could hold anyone's
// socket or registry file: refused in one line.
TEST(DeviceFolder, OnlyAPrivateFolderOfTheUsersOwnIsAccepted) {
  TempFolder temp;
  const std::string folder = temp.path() + "/dev";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // What decides is a write bit for group or others: 0755 & 022 is 0 and passes, while 0770 leaves
  // 020 and 0702 leaves 002. Read access for others is accepted, and the sticky bit in 01777
  // doesn't excuse its write bits.
  const struct {
    mode_t mode;
    bool accepted;
  } cases[] = {{0700, true},  {0755, true},  {0750, true},  {0777, false},
               {0770, false}, {0702, false}, {01777, false}};
  for (const auto& c : cases) {
    // chmod ignores the umask, so the folder gets exactly the mode in the table.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    const std::string want = c.accepted ? ""
                                        : "device folder " + folder + ": open to others (mode " +
                                              mode + "); refused (chmod 700 it)";
    EXPECT_EQ(error_line(check_device_folder(folder)), want) << mode;
    // Making a folder that already exists doesn't tighten its mode; it is refused with the same
    // line as the plain check.
    EXPECT_EQ(error_line(make_device_folder(folder)), want) << mode;
  }
  // The last case left the folder at 01777. It needs an acceptable mode again so that the refusal
  // below can only be about its owner.
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(error_line(check_device_folder(temp.path() + "/missing")), "") << "nothing there yet";
  // Another user's folder: one this test can give away, or the root's.
  std::string theirs = "/";
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    theirs = folder;
  }
  // The uid is read back because the folder differs between the two branches.
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(error_line(check_device_folder(theirs)), "device folder " + theirs +
                                                         ": owned by another user (uid " +
                                                         std::to_string(st.st_uid) + "); refused");
}

// A folder path holding a control character would break the lines that
// name the folder, the readiness line among them: refused before anything
// is made, with the path escaped.
TEST(DeviceFolder, APathOfMoreThanOneLineIsRefusedBeforeAnythingIsMade) {
  TempFolder temp;
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {temp.path() + "/two\nlines/kestrune", temp.path() + "/two\\nlines/kestrune"},
      {temp.path() + "/\x1b]0;owned\x07", temp.path() + "/\\x1B]0;owned\\x07"},
      {temp.path() + "/nel\xC2\x85", temp.path() + "/nel\\u{85}"},
  };
  for (const auto& c : cases) {
    const std::string want =
        "device folder " + c.shown + ": the path holds a control character; refused";
    EXPECT_EQ(error_line(check_device_folder(c.path)), want);
    EXPECT_EQ(error_line(make_device_folder(c.path)), want);
  }
  // Must come before the next call, which does make a folder. Being empty shows that not even the
  // parent "two\nlines" of the first case was created.
  EXPECT_TRUE(fs::is_empty(temp.path()));
  // Bytes that are not UTF-8 break no line: such a folder is the host's to name.
  EXPECT_EQ(error_line(make_device_folder(temp.path() + "/caf\xE9")), "");
}

// root/ as a link to a file system kept elsewhere is followed only to a
// folder that passes the device folder's own rules: another user's folder
// (/etc, say) or one open to others is refused in one line.
TEST(DeviceFolder, ARootLinkIsFollowedOnlyToAFolderOfTheUsersOwn) {
  TempFolder temp;
  const std::string folder = temp.path() + "/dev", root = folder + "/root";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string own = temp.path() + "/own", open = temp.path() + "/open";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask: under 022, asking for 0777 would give 0755, which is
  // accepted. chmod sets the write bits for certain.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  // Another user's folder: one this test can give away, or the root's.
  std::string theirs = "/etc";
  if (geteuid() == 0) {
    theirs = temp.path() + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  // A link to a link: the expected error names the open folder at the end of the chain, not this
  // link in the middle.
  fs::create_symlink(open, temp.path() + "/to-open");
  const struct {
    std::string target;
    std::string error;
  } cases[] = {
      {own, ""},
      {temp.path() + "/missing", ""},  // the storage's open says so
      {open, "device root " + root + " -> " + open +
                 ": open to others (mode 0777); refused (chmod 700 it)"},
      {temp.path() + "/to-open", "device root " + root + " -> " + open +
                                     ": open to others (mode 0777); refused (chmod 700 it)"},
      {theirs, "device root " + root + " -> " + theirs + ": owned by another user (uid " +
                   std::to_string(st.st_uid) + "); refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // create_symlink fails if the name exists. remove takes away the link itself, not the folder
    // it points to, and does nothing on the first pass.
    fs::remove(root);
    fs::create_symlink(c.target, root);
    EXPECT_EQ(error_line(make_device_folder(folder)), c.error);
  }
  fs::remove(root);
  // A real directory in place of the link is accepted too.
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  EXPECT_EQ(error_line(make_device_folder(folder)), "");
}

TEST(DeviceFolder, ProblemsAreNamedAndNothingIsOverwritten) {
  TempFolder temp;
  const std::string file = temp.path() + "/plain";
  std::ofstream(file) << "keep";
  EXPECT_EQ(error_line(make_device_folder(file)), "device folder " + file + ": not a directory");
  const std::string error = error_line(make_device_folder(file + "/sub"));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  // Still the four bytes of "keep" after both failed attempts.
  EXPECT_EQ(fs::file_size(file), 4u);
  EXPECT_NE(error_line(make_device_folder("")), "");
}

// A socket file with nobody listening, as a crashed run leaves it.
void make_stale_socket(const std::string& path) {
  // Closing the descriptor doesn't remove the name that bind created, so the socket file stays
  // behind. The path must fit in sun_path, since snprintf would cut a longer one and bind another
  // name.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(ConsoleSocket, ClaimedWithMode0600AndReleased) {
  TempFolder temp;
  const std::string path = temp.path() + "/console.sock";
  const kernel::Result<int> claimed = claim_console_socket(path);
  ASSERT_TRUE(claimed) << claimed.error().message();
  EXPECT_EQ(mode_of(path), 0600u);
  release_console_socket(*claimed, path);
  EXPECT_FALSE(fs::exists(path));
}

TEST(ConsoleSocket, SecondDeviceIsRefused) {
  TempFolder temp;
  const std::string path = temp.path() + "/console.sock";
  const kernel::Result<int> first = claim_console_socket(path);
  ASSERT_TRUE(first);
  // The socket file exists here just as in StaleSocketIsReplaced; the difference is that the first
  // claim's descriptor is still open.
  const kernel::Result<int> second = claim_console_socket(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "another device is running on " + path);
  EXPECT_EQ(second.error().code(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(fs::exists(path)) << "the running device keeps its socket";
  release_console_socket(*first, path);
}

TEST(DeviceFolder, HeldByOneDeviceAtATime) {
  TempFolder temp;
  // Held in an optional so that the result can be destroyed partway through the test.
  std::optional<kernel::Result<FolderLock>> first(hold_device_folder(temp.path()));
  ASSERT_EQ(error_line(*first), "");
  // The second hold is refused even within one process, which an fcntl record lock would not do.
  const kernel::Result<FolderLock> held = hold_device_folder(temp.path());
  EXPECT_EQ(error_line(held), "another device is running on " + temp.path());
  EXPECT_EQ(held.error().code(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Its console socket cannot be claimed beside it either.
  EXPECT_EQ(claim_console_socket(temp.path() + "/x.sock").error().message(),
            "console socket " + temp.path() + "/x.sock: its folder is held by another device");
  // A hold moved keeps the folder held; the last one to go lets it go.
  std::optional<FolderLock> moved(std::move(*first).value());
  // Destroys the moved-from lock, which must not release the folder that the moved one now holds.
  first.reset();
  EXPECT_EQ(hold_device_folder(temp.path()).error().code(),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  moved.reset();
  // This hold is a temporary and ends with the statement, so the folder is free again afterwards.
  EXPECT_EQ(error_line(hold_device_folder(temp.path())), "");
  // Compares only the 14 characters of "device folder ", leaving the rest of the message open.
  EXPECT_EQ(error_line(hold_device_folder(temp.path() + "/missing")).substr(0, 14),
            "device folder ");
}

TEST(ConsoleSocket, StaleSocketIsReplaced) {
  TempFolder temp;
  const std::string path = temp.path() + "/console.sock";
  make_stale_socket(path);
  const kernel::Result<int> claimed = claim_console_socket(path);
  ASSERT_TRUE(claimed) << claimed.error().message();
  EXPECT_EQ(mode_of(path), 0600u);
  release_console_socket(*claimed, path);
}

TEST(ConsoleSocket, SomethingElseAtThePathIsLeftAlone) {
  TempFolder temp;
  const std::string path = temp.path() + "/console.sock";
  std::ofstream(path) << "data";
  const kernel::Result<int> claimed = claim_console_socket(path);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().message(), "console socket " + path + ": exists and is not a socket");
  EXPECT_EQ(fs::file_size(path), 4u);
  // 200 characters exceed sun_path, which has 108 bytes on Linux; the claim must report this and
  // not shorten the path.
  const std::string too_long = temp.path() + "/" + std::string(200, 's');
  EXPECT_EQ(claim_console_socket(too_long).error().message(),
            "console socket " + too_long + ": path too long for a socket");
}

}  // namespace
}  // namespace host
