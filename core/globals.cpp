// The global record and its values at load.
#include "core/globals.h"

#include <cstring>

#include "platform/system.h"
#include "core/host.h"

// Made before every other object of the library with a constructor: the loader's entry of the
// shared object runs SetGlobalsAtLoad from a constructor of its own, whose place among the
// others depends on the order the objects were linked in.
Globals g __attribute__((init_priority(101)));

void SetGlobalsAtLoad() {
  // Every field not named below starts empty, 0 or none.
  g = Globals();
  g.ConsoleLine = &ConsoleWriteLine;
  g.UserAgent = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Haulbay/FileManager 0.9.9.206";
  g.FirstLink = true;
  g.LineEnd = "\r\n";
  g.ServerPort = 80;
  g.ProxyPort = 80;
  g.ReceiveBufferSize = 4096;
  g.ContentLength = -1;
  g.TransferTimeout = 30;
  g.IconBarColor = 0x0000FFFFu;  // RGB(255,255,0) as a Windows COLORREF: yellow
}

void ReleaseResponseBody() {
  if (g.ResponseBody) {
    plat::FreeBlock(g.ResponseBody);
    g.ResponseBody = nullptr;
  }
}

void ReleaseReceiveBuffer() {
  if (g.ReceiveBuffer) {
    plat::FreeBlock(g.ReceiveBuffer);
    g.ReceiveBuffer = nullptr;
  }
}

std::string ResponseBodyText() {
  if (!g.ResponseBody || g.ResponseBodyLength <= 0) return std::string();
  std::size_t n = static_cast<std::size_t>(g.ResponseBodyLength);
  const void* zero = std::memchr(g.ResponseBody, 0, n);
  if (zero) n = static_cast<std::size_t>(static_cast<const char*>(zero) - g.ResponseBody);
  return std::string(g.ResponseBody, n);
}
