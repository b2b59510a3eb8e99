// PlgGetDirectLink's body: walks a page link to its direct link, then hands it over or downloads it.
#pragma once
#include <cstdint>

// Resolves one page link. The result is what the host takes back from PlgGetDirectLink:
// - 0 once we downloaded the file ourselves, successfully or not (the answer string says
//   which), and when a wait is cut short by the user's stop;
// - 1 when the service announces another client version, 2 when the version check's request
//   failed (first link of a run);
// - otherwise the host's answer to the last callback of the call: SetResult's when the call
//   ends with an answer string (the direct link, "%notfound%", "%" + a failure text, ...),
//   AddLog's when it ends with an error line. The host gets its own answer back, so the call's
//   result means to the host what its callback meant.
std::int32_t ResolveLink(const char* pageLink);
