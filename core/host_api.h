// The host's side of the plugin interface: the callbacks and services it lends, as entry points.
// Each is declared QOR_API (stdcall on 32-bit Windows) and answers a 32-bit integer.
#pragma once
#include <cstdint>
#include "platform/base.h"

using OptionReceiverFn = std::int32_t(QOR_API*)(const char* value);

using AddLogFn = std::int32_t(QOR_API*)(const char* text);
using GetHostProcFn = void*(QOR_API*)(const char* name);
using SaveToFileFn = std::int32_t(QOR_API*)(const char* path, const char* text);
using SetResultFn = std::int32_t(QOR_API*)(const char* answer);
using ShowMsgFn = std::int32_t(QOR_API*)(const char* text, std::int32_t zero);
using WaitTimeFn = std::int32_t(QOR_API*)(std::int32_t seconds);
using ProgStatusFn = std::int32_t(QOR_API*)();
using GetOptionFn = std::int32_t(QOR_API*)(const char* group, const char* key, const char* def,
                                           OptionReceiverFn receiver);
using SetOptionFn = std::int32_t(QOR_API*)(const char* group, const char* key, const char* value);
using SimpleOptionsFn = std::int32_t(QOR_API*)(const char* form, OptionReceiverFn receiver);
using SetStatusFn = std::int32_t(QOR_API*)(const char* text);
using AddQueryFn = std::int32_t(QOR_API*)(const char* link);

// The five exports, as a host sees them.
using PlgInitFn = std::int32_t(QOR_API*)(void* unused1, void* unused2, AddLogFn addLog,
                                         GetHostProcFn getHostProc, SaveToFileFn saveToFile,
                                         SetResultFn setResult, std::int32_t debug, const char* hostDir);
using PlgGetDirectLinkFn = std::int32_t(QOR_API*)(const char* link);
using PlgNoArgFn = std::int32_t(QOR_API*)();
