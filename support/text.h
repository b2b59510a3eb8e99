// Text helpers shared by every module: byte strings; positions count from 0 as in the standard
// library (std::string_view::find and substr, npos = not found).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Whether needle occurs in hay; an empty needle never does.
bool Contains(std::string_view hay, std::string_view needle);

// The leading integer of s: after any blanks and tabs, one optional + or -, then digits; 0 if none.
// Saturates at the 64-bit limits instead of overflowing.
std::int64_t LeadingNumber(std::string_view s);
// The same, held to the 32-bit limits the callers store it in (a number past them is the limit).
std::int32_t LeadingNumber32(std::string_view s);

// Value of a hexadecimal digit (0-9, A-F, a-f), -1 for any other byte.
int HexDigitValue(char c);

// ASCII and Windows-1251 lower-case letters (a-z, 0xE0-0xFF) shifted down by 0x20; all else kept.
std::string Upper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);

// n in base 10, a minus sign when negative, no separators or padding.
std::string Decimal(std::int64_t n);

// Every occurrence of from replaced by to, left to right.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Name of the file a path names: whatever follows the final \ or /. A double quote at the
// front is passed over, and a later double quote cuts the name off.
std::string FilePart(std::string_view path);
// What follows the final dot of FilePart(path); empty for a name without a dot.
std::string Extension(std::string_view path);

// Windows-1251 to UTF-8, for whatever is shown to a person on a terminal.
std::string Cp1251ToUtf8(std::string_view s);
// UTF-8 to Windows-1251; characters without a place in the code page become '?'.
std::string Utf8ToCp1251(std::string_view s);

}  // namespace text
