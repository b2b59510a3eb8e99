// Lean stand-ins for the few pieces of the C++ runtime that the library's code reaches only on
// failure paths. The static runtime's own versions drag in a name demangler, a second string
// implementation and a printf, which together are about a third of the DLL. Linked into the
// DLL only: the test programs keep the toolchain's versions.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <bits/functexcept.h>

namespace {

// What the standard containers throw when asked for an impossible length, a null text or a
// position past the end. Only what() is ever looked at (the export barrier logs it), so one
// small class with a fixed text stands in for the standard's hierarchy.
class RuntimeFailure final : public std::exception {
 public:
  explicit RuntimeFailure(const char* what) noexcept { SetText(what); }
  const char* what() const noexcept override { return text_; }

 private:
  // Keeps the text up to its first '%': the runtime hands a format with placeholders for
  // out-of-range positions, and a log line should carry none of them.
  void SetText(const char* what) noexcept {
    std::size_t n = 0;
    if (what)
      while (what[n] && what[n] != '%' && n + 1 < sizeof text_) ++n;
    while (n > 0 && (what[n - 1] == ' ' || what[n - 1] == '(')) --n;
    if (n == 0) {
      std::strcpy(text_, "runtime failure");
      return;
    }
    std::memcpy(text_, what, n);
    text_[n] = '\0';
  }
  char text_[96];
};

}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* what) { throw RuntimeFailure(what); }
void __throw_logic_error(const char* what) { throw RuntimeFailure(what); }
void __throw_out_of_range(const char* what) { throw RuntimeFailure(what); }
void __throw_out_of_range_fmt(const char* format, ...) { throw RuntimeFailure(format); }
void __throw_invalid_argument(const char* what) { throw RuntimeFailure(what); }
}  // namespace std

// The runtime's default reaction to a terminate (an exception thrown where none may pass): the
// process ends at once, as with the toolchain's version, but without first printing the
// exception's demangled type, so the demangler is never linked.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
