// The errors the platform raises. The tool catches none of them: they end
// the run through the uncaught-error report (see program.cc).
#ifndef VELKIN_PLATFORM_ERRORS_H_
#define VELKIN_PLATFORM_ERRORS_H_

#include <exception>
#include <string>
#include <string_view>

namespace velkin {

class Exception : public std::exception {
 public:
  Exception(std::string message, const void* address)
      : message_(std::move(message)), address_(address) {}

  // The class name as the uncaught-error report shows it.
  virtual const char* ClassName() const = 0;
  const std::string& Message() const { return message_; }
  // The code address at which the error was raised.
  const void* Address() const { return address_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  const void* address_;
};

class EFOpenError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFOpenError"; }
};

class EInOutError : public Exception {
 public:
  EInOutError(int error_code, const void* address);
  const char* ClassName() const override { return "EInOutError"; }
  // The system's error code of the failed output.
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// Raisers: each records the address of its caller, the place of the raise.
[[noreturn]] void RaiseFOpenError(std::string_view file_name);
[[noreturn]] void RaiseInOutError(int error_code);

}  // namespace velkin

#endif  // VELKIN_PLATFORM_ERRORS_H_
