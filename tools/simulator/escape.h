// The escaped form of byte strings used by scenario files and the request log: \r \n \t \\ and
// \xHH for every other byte that would not show plainly, so CR and LF stay visible.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Escapes every byte; printable ASCII stays as it is.
std::string Escape(std::string_view bytes);
// The request log form: the escaped text broken into lines after every \n escape.
std::vector<std::string> EscapeLines(std::string_view bytes);
// Reverses Escape. An unknown or cut escape is an error (false, with a reason).
bool Unescape(std::string_view text, std::string& out, std::string& error);

}  // namespace sim
