#include <gtest/gtest.h>

#include "drive/vmkdrive.h"

TEST(Drive, ShortPathIsThePathItselfAndTheSwitchIsHarmless) {
  lldrive::turnOffDriveNotReadyMessage();
  lldrive::turnOffDriveNotReadyMessage();
  for (const char* p : {"/home/u/My Books/a long name.pdf", "/", ""})
    EXPECT_EQ(lldrive::longToShortPath(p), p);
}
