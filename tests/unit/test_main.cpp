// Runs every unit test with the global record at its values at load.
#include <gtest/gtest.h>

#include "core/globals.h"

int main(int argc, char** argv) {
  SetGlobalsAtLoad();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
