// PlgInit, PlgGetDirectLink, PlgGetAbout and PlgDestroy.
#include "plugin/exports.h"

#include "hostenv/host_locate.h"
#include "hostenv/scheduler.h"
#include "http/transfer.h"
#include "core/globals.h"
#include "core/guard.h"
#include "core/host.h"
#include "resolve/workflow.h"
#include "support/text.h"

namespace {
template <typename Fn>
Fn LookUp(const char* name) {
  return g.GetHostProc ? reinterpret_cast<Fn>(g.GetHostProc(name)) : nullptr;
}

void Init(AddLogFn addLog, GetHostProcFn getHostProc, SaveToFileFn saveToFile, SetResultFn setResult,
          std::int32_t debug, const char* hostDir) {
  g.AddLog = addLog;
  g.SaveToFile = saveToFile;
  g.SetResult = setResult;
  g.GetHostProc = getHostProc;

  g.ShowMsg = LookUp<ShowMsgFn>("ShowMsg");
  g.WaitTime = LookUp<WaitTimeFn>("WaitTime");
  g.ProgStatus = LookUp<ProgStatusFn>("ProgStatus");
  g.GetOption = LookUp<GetOptionFn>("GetOption");
  g.SetOption = LookUp<SetOptionFn>("SetOption");
  g.SimpleOptions = LookUp<SimpleOptionsFn>("SimpleOptions");
  g.SetStatus = LookUp<SetStatusFn>("SetStatus");
  g.AddQuery = LookUp<AddQueryFn>("AddQuery");

  g.DebugMode = (debug & 0xFF) != 0;
  g.HostDir = hostDir ? hostDir : "";

  HostSetResult(RegistrationString);
  LocateHost();

  std::string autoConfig = HostOption("Brackwyn", "AutoConfig", "1");
  if (autoConfig.empty()) autoConfig = "1";
  g.AutoConfigArmed = static_cast<std::uint8_t>(text::LeadingNumber(autoConfig) & 0xFF);

  if (g.AutoConfigArmed != 0) {
    DebugLog("Autoconfig enabled or not found, checking for scheduler settings...");
    g.SchedulerSlot = CheckSchedulerEntry();
    if (g.SchedulerSlot != 0) RestartHost();
  }
  g.AutoConfigArmed = 0;
}

void ShowAbout() {
  HostShowMsg(std::string("Плагин QOR (") + ServiceWebHost + ") v. 0.9.9.206 v4\r\n" +
              "Автор: разработчики QOR");
}

}  // namespace

// Every export runs its work behind the guard. PlgGetDirectLink answers as its work did (or
// what AddLog answered for the logged failure); the other exports always answer 0.

QOR_EXPORT std::int32_t QOR_API PlgInit(void*, void*, AddLogFn addLog, GetHostProcFn getHostProc,
                                        SaveToFileFn saveToFile, SetResultFn setResult, std::int32_t debug,
                                        const char* hostDir) {
  Guarded("PlgInit", [&] {
    Init(addLog, getHostProc, saveToFile, setResult, debug, hostDir);
    return 0;
  });
  return 0;
}

QOR_EXPORT std::int32_t QOR_API PlgGetDirectLink(const char* link) {
  return Guarded("PlgGetDirectLink", [&] { return ResolveLink(link ? link : ""); });
}

QOR_EXPORT std::int32_t QOR_API PlgGetAbout() {
  Guarded("PlgGetAbout", [] {
    ShowAbout();
    return 0;
  });
  return 0;
}

QOR_EXPORT std::int32_t QOR_API PlgDestroy() {
  // No transfer holds a block, a file or a connection beyond its own call: only the worker
  // that transfers keep between them is left to end.
  Guarded("PlgDestroy", [] {
    EndTransferWorker();
    return 0;
  });
  return 0;
}
