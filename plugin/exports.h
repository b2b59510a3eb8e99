// The five exports of the plugin.
#pragma once
#include <cstdint>

#include "core/host_api.h"

// PlgInit stores the host's callbacks in globals that the later calls depend on, so it has to run
// first.
QOR_EXPORT std::int32_t QOR_API PlgInit(void* unused1, void* unused2, AddLogFn addLog,
                                        GetHostProcFn getHostProc, SaveToFileFn saveToFile,
                                        SetResultFn setResult, std::int32_t debug, const char* hostDir);
// A null link is handled as an empty string.
QOR_EXPORT std::int32_t QOR_API PlgGetDirectLink(const char* link);
QOR_EXPORT std::int32_t QOR_API PlgGetOptions();
QOR_EXPORT std::int32_t QOR_API PlgGetAbout();
QOR_EXPORT std::int32_t QOR_API PlgDestroy();
