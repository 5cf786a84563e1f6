// Entry point of every test program: the engine log is switched off unless a test turns it on
// (in a temporary folder of its own), so parallel test runs never write into a shared Log.txt.
#include <gtest/gtest.h>

#include "ViZav/Log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ViZav::SetLogOutputFlag(0);
  return RUN_ALL_TESTS();
}
