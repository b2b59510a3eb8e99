// The check two engine fuzz targets share on a reply's header: it is a part of the bytes that
// came, or, for a download, its lines as read, each closed by CR LF, which read the same again.
#pragma once
#include <string>
#include <string_view>

#include "http/fields.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline void CheckHeaderOfWire(const std::string& wire, const std::string& header, const std::string& statusLine,
                              bool toFile, const std::string& where) {
  if (wire.find('\0') != std::string::npos || wire.find(header) != std::string::npos) return;
  FUZZ_CHECK(toFile && !header.empty() && header.back() == '\r', where + "\nheader " + Show(header));
  const FieldLines again = ReadFieldLines(std::string_view(header).substr(0, header.size() - 1));
  FUZZ_CHECK(again.valid && again.header == header && wire.find(statusLine) != std::string::npos,
             where + "\nheader " + Show(header));
}

}  // namespace fuzz
