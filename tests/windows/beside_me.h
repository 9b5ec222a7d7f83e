// The path of a file in the test program's own folder, where the build puts
// velkin.exe. Windows test code only.
#ifndef VELKIN_TESTS_WINDOWS_BESIDE_ME_H_
#define VELKIN_TESTS_WINDOWS_BESIDE_ME_H_

#include <windows.h>

#include <string>

namespace velkin::testing {

inline std::string BesideMe(const char* name) {
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

}  // namespace velkin::testing

#endif  // VELKIN_TESTS_WINDOWS_BESIDE_ME_H_
