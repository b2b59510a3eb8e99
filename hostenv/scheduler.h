// The host's scheduler entry and the host restart. Not built yet: the check finds nothing to
// change, the restart does nothing, and the unload step writes nothing.
#pragma once
#include <cstdint>

std::int32_t CheckSchedulerEntry();
void RestartHost();
void OnLibraryUnload();
