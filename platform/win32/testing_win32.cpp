// What only the tests use of the platform, on Windows: built into the tests' platform
// library, never into the plugin.
#include "platform/testing.h"

#include <winsock.h>
#include <windows.h>

#include <cstring>

namespace plat {
namespace {
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

}  // namespace

// The port goes in and comes out: with 0 the system picks a free one, say 50123, and that number
// is written back. On failure the caller's value stays as it was.
Socket ListenLoopback(int* port, int backlog) {
  Socket s = SocketOpenTcp();
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ::inet_addr("127.0.0.1");
  a.sin_port = ::htons(static_cast<u_short>(*port));
  int len = sizeof a;
  // The order matters: listen needs a bound socket, and getsockname then overwrites the address
  // with the port really in use.
  if (::bind(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(S(s), backlog) != 0 ||
      ::getsockname(S(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SocketClose(s);
    return kNoSocket;
  }
  *port = ::ntohs(a.sin_port);
  return s;
}

// A listening socket becomes readable once a connection is waiting. A negative time waits without
// limit; a time-out and a failed accept both give kNoSocket.
Socket SocketAccept(Socket listener, int ms) {
  if (!SocketWaitReadable(listener, ms)) return kNoSocket;
  SOCKET c = ::accept(S(listener), nullptr, nullptr);
  return c == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(c);
}

void SocketReset(Socket s) {
  linger l;
  // Lingering for zero seconds makes the close drop unsent data and reset the connection instead
  // of ending it in the normal way. It has to be set before the close.
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(S(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  SocketClose(s);
}

void SocketNoDelay(Socket s) {
  BOOL one = TRUE;
  ::setsockopt(S(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Every kernel handle value of the process is asked whether it is a socket; handle values
// are multiples of 4 and a test process holds far fewer than this range.
int OpenSocketCount() {
  int n = 0;
  // From 4 to 0x3FFFC in steps of 4, this asks 65535 values.
  for (UINT_PTR h = 4; h < 0x40000; h += 4) {
    int type = 0;
    // Set anew for each handle, since getsockopt writes the length back.
    int len = sizeof type;
    if (::getsockopt(static_cast<SOCKET>(h), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0) ++n;
  }
  return n;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  // Sharing for writing lets a file be read while another handle still has it open for writing.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  ::CloseHandle(h);
  return true;
}
bool WriteWholeFile(const std::string& path, const std::string& data) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // CREATE_ALWAYS has already emptied the file, so empty data needs no write. Otherwise a short
  // write counts as failure.
  bool ok = data.empty() ||
            (::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) && put == data.size());
  ::CloseHandle(h);
  return ok;
}

ModuleHandle LoadModule(const std::string& path) { return reinterpret_cast<ModuleHandle>(::LoadLibraryA(path.c_str())); }

void UnloadModule(ModuleHandle module) {
  if (module) ::FreeLibrary(reinterpret_cast<HMODULE>(module));
}

std::vector<ModuleHandle> ProcessStatusModules() {
  std::vector<ModuleHandle> out;
  // Loaded here, the library is itself among the modules listed.
  HMODULE lib = ::LoadLibraryA("psapi.dll");
  if (!lib) return out;
  using EnumFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
  auto enumFn = reinterpret_cast<EnumFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "EnumProcessModules")));
  DWORD needed = 0;
  // A call with no buffer only asks how many bytes the list takes.
  if (enumFn && enumFn(::GetCurrentProcess(), nullptr, 0, &needed) && needed > 0) {
    // Sixteen spare entries allow for modules loaded between the two calls: 160 bytes of 4-byte
    // handles make 40 + 16 = 56.
    std::vector<HMODULE> modules(needed / sizeof(HMODULE) + 16);
    DWORD filled = 0;
    // The count returned is what the full list needs and may exceed the buffer, so the loop checks
    // both limits.
    if (enumFn(::GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &filled))
      for (std::size_t i = 0; i < filled / sizeof(HMODULE) && i < modules.size(); ++i)
        out.push_back(reinterpret_cast<ModuleHandle>(modules[i]));
  }
  ::FreeLibrary(lib);
  return out;
}

}  // namespace plat
