// Scheduler auto-configuration is not built yet; these keep PlgInit and the unload step in place.
#include "hostenv/scheduler.h"

std::int32_t CheckSchedulerEntry() { return 0; }
void RestartHost() {}
void OnLibraryUnload() {}
