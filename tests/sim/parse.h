// A scenario text read for a test; a text the reader refuses fails the test with its message.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tools/simulator/scenario.h"

namespace simtest {

inline sim::Scenario Parse(const std::string& text) {
  sim::Scenario sc;
  std::string error;
  EXPECT_TRUE(sim::ParseScenarioText(text, "t.scn", sc, error)) << error;
  return sc;
}

}  // namespace simtest
