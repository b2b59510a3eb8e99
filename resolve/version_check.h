// The client start-up exchange on the first link: the service's start request and its
// announced client version.
#pragma once
#include <cstdint>

// 0 = the service announces our client version, 1 = another version, 2 = a request failed.
std::int32_t CheckServiceVersion();
// Only while FirstLink is 1, i.e. before a check has passed: logs the start line, runs the check and
// clears FirstLink once it passed. 0 = go on; otherwise the call ends with this result.
std::int32_t RunFirstLinkCheck();
