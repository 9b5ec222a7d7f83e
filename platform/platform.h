// The platform under the tool: process start and end, arguments, the file
// system, the file stream and console output. Everything that differs
// between hosts (Windows, Linux, WebAssembly) sits behind this header, in
// the platform-*.cc and module-*.cc files (what they supply to the shared
// code is in os.h); the rest of the tool never asks which host it is on.
#ifndef VELKIN_PLATFORM_PLATFORM_H_
#define VELKIN_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace velkin {

// The lines a run shows last, when its console window would close with it.
using ClosingLines = std::vector<std::string_view> (*)(int argument_count);

// Runs `body` as the whole program: start-up, then `body`, then shut-down,
// which hands on what standard output still buffers. An Exception that
// leaves `body` is reported on standard output and gives exit status 1, as
// does any output that could not be written. Returns the exit status.
//
// Where the console window was opened for this run alone (on Windows,
// started from Explorer: see explorer_start.h), it would vanish with the
// answer; there the `closing` lines follow all output, on every path, and
// the run waits for Enter before it ends. Elsewhere they never show.
int RunProgram(int argc, char** argv, int (*body)(), ClosingLines closing);

// The arguments after the program's own name, as the host delivers them:
// bytes, unchanged. ParamStr(i) for 1 <= i <= ParamCount() lives as long as
// the process.
int ParamCount();
const char* ParamStr(int index);

// True when an entry of exactly this name (never a pattern) exists and is
// not a directory. False for an empty name or one the system rejects; it
// never raises.
bool FileExists(const char* file_name);

// Writes the parts and a line end to standard output, then tests the I/O
// result: a failed write raises EInOutError.
void WriteLine(std::initializer_list<std::string_view> parts);

enum SeekOrigin {
  soBeginning,
  soCurrent,
};

// A file opened for the life of the object: read only; it must exist; on
// Windows, shared with no one.
class TFileStream {
 public:
  // Raises EFOpenError "Cannot open file <name>" when the system refuses.
  explicit TFileStream(const char* file_name);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Moves the position; past the end is allowed. Returns the new position,
  // or -1 (position unchanged) for one before the start. Costs no system
  // call: the next Read reads at the position it is given.
  std::int64_t Seek(std::int32_t offset, SeekOrigin origin);

  // Reads at most `count` (not negative) bytes at the position, in one
  // system call, and returns how many it read: 0 when the read fails. Bytes
  // of `buffer` past that count are left alone.
  std::int32_t Read(void* buffer, std::int32_t count);

 private:
  std::intptr_t handle_;
  std::int64_t position_ = 0;
};

}  // namespace velkin

#endif  // VELKIN_PLATFORM_PLATFORM_H_
