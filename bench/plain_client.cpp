// The floor under the link walk's time: the walk's six requests made by the plainest client the
// platform allows (a socket, a connect, one send, receives until the close, on this thread only),
// through the same proxy. Its one timing line is what the walk of the plugin is held against.
//
//   qor_bench_plain PROXYHOST PROXYPORT URL...    a URL that starts with "POST " is posted
//                                                (the form's text after the URL's " ? ")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net.h"

namespace {

// One request through the proxy, read to the close; the bytes of the reply, -1 on a failure.
long OneRequest(const char* proxyHost, int proxyPort, const std::string& what) {
  std::string method = "GET";
  std::string url = what;
  std::string form;
  if (what.rfind("POST ", 0) == 0) {
    method = "POST";
    url = what.substr(5);
    const std::size_t q = url.find(" ? ");
    if (q != std::string::npos) {
      form = url.substr(q + 3);
      url.resize(q);
    }
  }
  const std::size_t hostAt = url.find("://");
  const std::size_t pathAt = hostAt == std::string::npos ? std::string::npos : url.find('/', hostAt + 3);
  const std::string host = hostAt == std::string::npos ? "" : url.substr(hostAt + 3, pathAt - hostAt - 3);
  std::string request = method + " " + url + " HTTP/1.1\r\nHost: " + host + "\r\nProxy-Connection: Close\r\n";
  if (method == "POST")
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
               "\r\n";
  request += "\r\n" + form;

  std::uint32_t address = plat::ParseDottedAddress(proxyHost);
  if (address == plat::kNoAddress && !plat::LookupName(proxyHost, &address)) return -1;
  const plat::Socket s = plat::SocketOpenTcp();
  if (s == plat::kNoSocket) return -1;
  long total = -1;
  if (plat::SocketConnect(s, address, proxyPort) &&
      plat::SocketSend(s, request.data(), static_cast<long>(request.size())) == static_cast<long>(request.size())) {
    char buffer[65536];
    total = 0;
    for (long n; (n = plat::SocketReceive(s, buffer, sizeof buffer, nullptr)) > 0;) total += n;
  }
  plat::SocketClose(s);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: qor_bench_plain PROXYHOST PROXYPORT URL...\n");
    return 2;
  }
  if (!plat::NetStartup()) {
    std::fprintf(stderr, "no socket library\n");
    return 1;
  }
  const int port = std::atoi(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 3; i < argc; ++i) {
    if (OneRequest(argv[1], port, argv[i]) <= 0) {
      std::fprintf(stderr, "request %d (%s) failed\n", i - 2, argv[i]);
      return 1;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("plain requests=%d total_ms=%.3f\n", argc - 3, ms);
  plat::NetCleanup();
  return 0;
}
