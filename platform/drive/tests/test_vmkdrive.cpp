/*
 * Checks the Linux answers of the drive services. The root cases steer the result through HOME and
 * the test override, both process-wide, so each case has to put back what it changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drive/vmkdrive.h"

TEST(Drive, ShortPathIsThePathItselfAndTheSwitchIsHarmless) {
  lldrive::turnOffDriveNotReadyMessage();
  lldrive::turnOffDriveNotReadyMessage();
  for (const char* p : {"/home/u/My Books/a long name.pdf", "/", ""})
    EXPECT_EQ(lldrive::longToShortPath(p), p);
}

// Restores HOME after a case changed it.
struct HomeGuard {
  std::string saved;
  // Tells an unset HOME from an empty one, so that the destructor unsets it rather than leaving it
  // set to "".
  bool had;
  HomeGuard() : had(std::getenv("HOME") != nullptr) {
    if (had) saved = std::getenv("HOME");
  }
  ~HomeGuard() {
    if (had)
      setenv("HOME", saved.c_str(), 1);
    else
      unsetenv("HOME");
  }
};

TEST(Drive, RootsAreTheFileSystemRootThenTheHomeFolder) {
  HomeGuard guard;
  struct Case {
    const char* home;
    std::vector<std::string> roots;
  };
  // "/home/reader//" loses both trailing slashes; "//" shrinks to "/" and is then dropped as the
  // root itself.
  const Case cases[] = {{"/home/reader", {"/", "/home/reader"}},
                        {"/home/reader//", {"/", "/home/reader"}},  // no trailing separator
                        {"/", {"/"}},                                // home is the root: shown once
                        {"//", {"/"}}};
  for (const Case& c : cases) {
    setenv("HOME", c.home, 1);
    EXPECT_EQ(lldrive::fileSystemRoots(), c.roots) << c.home;
  }
}

TEST(Drive, TestRootsReplaceTheSystemsUntilCleared) {
  HomeGuard guard;
  setenv("HOME", "/home/reader", 1);
  // Given out of alphabetical order, to show that the list comes back as set, unsorted.
  lldrive::setFileSystemRootsForTesting({"/b", "/a"});
  EXPECT_EQ(lldrive::fileSystemRoots(), (std::vector<std::string>{"/b", "/a"}));
  lldrive::setFileSystemRootsForTesting({});
  EXPECT_EQ(lldrive::fileSystemRoots(), (std::vector<std::string>{"/", "/home/reader"}));
}
