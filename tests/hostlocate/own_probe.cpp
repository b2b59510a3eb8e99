// A library built with the module layer inside it: tells which module that layer takes as its own.
#include <cstdint>
#include <cstring>

#include "platform/base.h"
#include "platform/modules.h"

// Copies the path (cut to size - 1) with its terminator; returns the full length.
QOR_EXPORT std::int32_t QOR_API ProbeOwnModulePath(char* buf, std::int32_t size) {
  std::string path = plat::OwnModulePath();
  if (size > 0) {
    std::size_t n = path.size() < static_cast<std::size_t>(size - 1) ? path.size() : static_cast<std::size_t>(size - 1);
    std::memcpy(buf, path.data(), n);
    buf[n] = 0;
  }
  return static_cast<std::int32_t>(path.size());
}
