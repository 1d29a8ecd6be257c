#include <gtest/gtest.h>

#include "bookwriter.h"

TEST(BookWriter, Placeholder) { SUCCEED(); }
