#include "platform/errors.h"

namespace velkin {

EInOutError::EInOutError(int error_code, const void* address)
    : Exception("I/O error " + std::to_string(error_code), address),
      error_code_(error_code) {}

// noinline keeps the return address that of the raising code.
__attribute__((noinline)) void RaiseFOpenError(std::string_view file_name) {
  std::string message = "Cannot open file ";
  message += file_name;
  throw EFOpenError(std::move(message), __builtin_return_address(0));
}

__attribute__((noinline)) void RaiseInOutError(int error_code) {
  throw EInOutError(error_code, __builtin_return_address(0));
}

}  // namespace velkin
