// The unit tests' main: each test starts from the global record as the library's load leaves it.
#include <gtest/gtest.h>

#include "core/globals.h"

int main(int argc, char** argv) {
  SetGlobalsAtLoad();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
