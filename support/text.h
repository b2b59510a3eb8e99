// Text helpers shared by every module: byte strings; positions count from 0 as in the standard
// library (std::string_view::find and substr, npos = not found).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Whether needle occurs in hay; an empty needle never does.
bool Contains(std::string_view hay, std::string_view needle);

// Number at the start of a text: blanks and tabs skipped, optional sign, decimal digits; no digits = 0.
// Saturates at the 64-bit limits instead of overflowing.
std::int64_t LeadingNumber(std::string_view s);
// The same, held to the 32-bit limits the callers store it in (a number past them is the limit).
std::int32_t LeadingNumber32(std::string_view s);

// Value of a hexadecimal digit (0-9, A-F, a-f), -1 for any other byte.
int HexDigitValue(char c);

// Upper case by the program's rule: a-z and 0xE0-0xFF lose 0x20, every other byte stays.
std::string Upper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);

// Signed decimal without grouping or leading zeros.
std::string Decimal(std::int64_t n);

// Every occurrence of from replaced by to, left to right.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// File part of a path: after the last backslash or slash; a leading double quote is skipped
// and the part ends before the next double quote.
std::string FilePart(std::string_view path);
// Extension: the text after the last "." of the file part; empty when there is none.
std::string Extension(std::string_view path);

// Windows-1251 to UTF-8, for whatever is shown to a person on a terminal.
std::string Cp1251ToUtf8(std::string_view s);
// UTF-8 to Windows-1251; characters without a place in the code page become '?'.
std::string Utf8ToCp1251(std::string_view s);

}  // namespace text
