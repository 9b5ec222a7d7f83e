// A Win32 handle closed on every path out of a test. Windows test code only.
#ifndef VELKIN_TESTS_WINDOWS_WIN32_HANDLE_H_
#define VELKIN_TESTS_WINDOWS_WIN32_HANDLE_H_

#include <windows.h>

namespace velkin::testing {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_WINDOWS_WIN32_HANDLE_H_
