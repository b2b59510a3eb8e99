// The whole link walk over sockets in memory (memory_net.cpp, inline_threads.cpp): the service's
// replies come from the input, as replies shaped like the service's with values of the input
// (cookies, locations, countdowns, interval notices, file names) or as the input's bytes as
// they are, so the walk's loop runs: limit notices and their waits, the countdown, the hand-off
// and the download, and every way they can go wrong. The host answers from the input too: its
// WaitTime option, the stop at any of its calls, debug mode.
//
// Checked on every input: the call returns; no connection, receive buffer or file stays open;
// every request that went out is one header of CR LF lines ended by its first empty line (the
// post with its body after it), so nothing the service sent became a request line; every wait
// asked of the host is of at least one second; in debug mode no cookie value reaches the log;
// nothing is written outside the host folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "http/block.h"
#include "http/download_file.h"
#include "resolve/walk_text.h"
#include "resolve/workflow.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/memory_net.h"

namespace {

using fuzz::Show;

const std::string kSecrets[] = {"Aq1pageSECRET", "Bq2gateSECRET", "Cq3authSECRET"};

int g_progCalls = 0;
int g_stopAt = 0;
std::string g_waitOption;
std::vector<std::string> g_logs;
std::vector<std::int32_t> g_waits;

std::int32_t QOR_API Log(const char* text) {
  g_logs.emplace_back(text ? text : "");
  return 1;
}
std::int32_t QOR_API Quiet(const char*) { return 1; }
std::int32_t QOR_API Wait(std::int32_t seconds) {
  g_waits.push_back(seconds);
  return 1;
}
std::int32_t QOR_API Prog() { return ++g_progCalls == g_stopAt ? 0 : 1; }
std::int32_t QOR_API Option(const char*, const char*, const char*, OptionReceiverFn receiver) {
  return receiver(g_waitOption.c_str());
}
std::int32_t QOR_API Save(const char*, const char*) { return 1; }

std::string Reply200(const std::string& extraHeader, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + extraHeader + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One header of CR LF lines up to its first empty line; after it only a post's body.
void CheckRequest(const std::string& sent, const std::string& where) {
  std::size_t at = 0;
  while (at < sent.size()) {
    const std::size_t end = sent.find("\r\n\r\n", at);
    FUZZ_CHECK(end != std::string::npos, where + "\nsent " + Show(sent));
    for (std::size_t i = at; i < end + 4; ++i) {
      if (sent[i] == '\r') FUZZ_CHECK(sent[i + 1] == '\n', where + "\nsent " + Show(sent));
      if (sent[i] == '\n') FUZZ_CHECK(i > 0 && sent[i - 1] == '\r', where + "\nsent " + Show(sent));
    }
    at = end + 4;
    if (sent.compare(0, 5, "POST ") == 0) break;  // the rest is the post's body
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::uint8_t flags = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t raw = fdp.ConsumeIntegral<std::uint8_t>();  // which replies are the input's bytes
  const std::uint8_t stop = fdp.ConsumeIntegral<std::uint8_t>();
  const int loops = fdp.ConsumeIntegralInRange<int>(1, 3);
  static const char* kOptions[] = {"300", "1", "0", "-5", "5", "99999999999", ""};
  const std::string waitOption = kOptions[fdp.ConsumeIntegralInRange<int>(0, 6)];
  const bool secrets = flags & 1;
  auto value = [&](std::size_t max) { return fdp.ConsumeRandomLengthString(max); };
  const std::string cookie1 = secrets ? kSecrets[0] : value(24);
  const std::string cookie2 = secrets ? kSecrets[1] : value(24);
  const std::string cookie3 = secrets ? kSecrets[2] : value(24);
  const std::string location = (flags & 2) ? value(40) : "/gate/abc";
  const std::string interval = value(12);
  const std::string countdown = value(12);
  const std::string fileName = (flags & 4) ? value(24) : "f.bin";
  const std::string body = value(64);
  int rawSlot = 0;
  auto maybeRaw = [&](std::string reply) {
    const bool useRaw = (raw >> (rawSlot++ % 8)) & 1 && (raw & 0x80);
    if (!useRaw) return reply;
    // A server that closes without a byte is waited for the whole time-out: not of interest.
    std::string bytes = value(400);
    return bytes.empty() ? std::string(1, '\0') : bytes;
  };

  std::vector<memnet::Reply> replies;
  auto add = [&](const std::string& bytes) {
    memnet::Reply r;
    r.pieces = {bytes};
    replies.push_back(r);
  };
  const bool firstLink = flags & 8;
  if (firstLink) {
    add(maybeRaw(Reply200("", "")));
    add(maybeRaw(Reply200("", (flags & 16) ? "0.9.9.207" : ExpectedClientVersion)));
  }
  add(maybeRaw(Reply200("", (flags & 32) ? "{\"result\":\"error\",\"fault\":\"no_file\"}" : "{\"result\":\"ok\"}")));
  for (int i = 0; i < loops; ++i) {
    add(maybeRaw("HTTP/1.1 302 Found\r\nSet-Cookie: PHPSESSID=" + cookie1 + "; path=/\r\nLocation: " + location +
                 "\r\nContent-Length: 0\r\n\r\n"));
    add(maybeRaw(Reply200("Set-Cookie: dl_gate=" + cookie2 + "; path=/\r\n", "<form></form>")));
    std::string page;
    if (i + 1 < loops)
      page = "<div class=\"" + std::string(kIntervalMarker) + "\">" + interval + "<";
    else if (flags & 64)
      page = std::string(kParallelMarker);
    else
      page = "<p>" + std::string(kWaiterMarker) + countdown + "</span><a href=\"http://dl7.haulbay.example/f/x/" +
             fileName + "\">go</a>";
    add(maybeRaw(Reply200("Set-Cookie: v_auth=" + cookie3 + "; path=/\r\n", page)));
  }
  add(maybeRaw(Reply200("", body)));
  memnet::Script(replies);

  SetGlobalsAtLoad();
  const std::string root = fuzz::ScratchDir() + "walk/";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root + "host/", ec);
  g.HostDir = root + "host/";
  g.FirstLink = firstLink;
  g.DebugMode = (flags & 128) != 0;
  g.ConsoleLine = nullptr;  // the console echo of the headers would only fill the fuzzer's log
  g.AddLog = &Log;
  g.SetStatus = &Quiet;
  g.SetResult = &Log;
  g.AddQuery = &Quiet;
  g.WaitTime = &Wait;
  g.ProgStatus = &Prog;
  g.GetOption = &Option;
  g.SaveToFile = &Save;
  g_waitOption = waitOption;
  g_logs.clear();
  g_waits.clear();
  g_progCalls = 0;
  g_stopAt = stop < 200 ? 0 : stop - 199;

  const std::int32_t r = ResolveLink("http://haulbay.example/files/abc");
  const std::string where = "flags " + std::to_string(flags) + " raw " + std::to_string(raw) + " loops " +
                            std::to_string(loops) + " option " + Show(waitOption) + " stop " +
                            std::to_string(g_stopAt) + " result " + std::to_string(r);
  FUZZ_CHECK(memnet::OpenSockets() == 0, where);
  FUZZ_CHECK(Block::Alive() == 0, where);
  FUZZ_CHECK(OpenDownloadFiles() == 0, where);
  for (const std::string& sent : memnet::Sent()) CheckRequest(sent, where);
  for (std::int32_t w : g_waits) FUZZ_CHECK(w >= 1, where + "\nwait " + std::to_string(w));
  // (unless the input itself carries a secret's text into another field of a reply)
  const bool secretInInput =
      std::string(reinterpret_cast<const char*>(data), size).find("SECRET") != std::string::npos;
  if (g.DebugMode && secrets && !secretInInput)
    for (const std::string& line : g_logs)
      for (const std::string& secret : kSecrets)
        FUZZ_CHECK(line.find(secret) == std::string::npos, where + "\nlog " + Show(line));
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    FUZZ_CHECK(it->path().generic_string().compare(0, g.HostDir.size(), g.HostDir) == 0 ||
                   it->path().generic_string() + "/" == g.HostDir,
               where + "\nwritten " + Show(it->path().generic_string()));
  return 0;
}
