// The one barrier between the library's C++ code and its callers: the host calls the exports
// and the option receiver, the loader calls the load and unload steps. An exception that
// crossed it would end the host's process, so none does.
#pragma once
#include <cstdint>
#include <exception>

// Logs an exception that reached the barrier ("QOR: unexpected failure in CALL: WHAT") and
// answers what the host's AddLog answered for that line.
std::int32_t LogUnexpectedFailure(const char* call, const char* what) noexcept;

// The result of body(), or, when body throws, the result of the logged failure line: a call
// that ends with an error line answers what AddLog answered, as every other error line does.
template <typename Body>
std::int32_t Guarded(const char* call, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return LogUnexpectedFailure(call, e.what());
  } catch (...) {
    return LogUnexpectedFailure(call, "unknown exception");
  }
}
