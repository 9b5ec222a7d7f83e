// The POSIX side of the platform: Linux, and WebAssembly over emscripten's
// POSIX layer. What the program file is, and where its code lies, differs
// between those two: module-linux.cc and module-wasm.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix.h"

namespace velkin {
namespace {

// Set once at start-up.
int g_argc;
char** g_argv;
bool g_std_out_is_char_device;

class StdOutFd final : public OutputSink {
 public:
  int Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // would otherwise spin for ever
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }
};

// Read only, never created. O_NONBLOCK keeps a FIFO from stalling the run
// and does nothing to a regular file. An open that a signal interrupts is
// tried again.
int OpenReadOnly(const char* file_name) {
  for (;;) {
    const int fd = ::open(file_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::string BaseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string StartedAs() {
  // With argc 0, argv[0] is the vector's closing null.
  const char* started_as = g_argv[0];
  return started_as != nullptr ? started_as : "";
}

// A process can be started with no arguments at all, not even its own name.
int ParamCount() { return std::max(g_argc - 1, 0); }

const char* ParamStr(int index) { return g_argv[index]; }

bool FileExists(const char* file_name) {
  struct stat st{};
  return ::stat(file_name, &st) == 0 && !S_ISDIR(st.st_mode);
}

TFileStream::TFileStream(const char* file_name) : handle_(OpenReadOnly(file_name)) {
  if (handle_ < 0) RaiseFOpenError(file_name);
}

TFileStream::~TFileStream() { ::close(static_cast<int>(handle_)); }

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  // A failed read (-1) reads nothing.
  const ssize_t n = std::max<ssize_t>(
      ::pread(static_cast<int>(handle_), buffer, static_cast<std::size_t>(count), position_), 0);
  position_ += n;
  return static_cast<std::int32_t>(n);
}

namespace os {

void StartUp(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  struct stat st{};
  g_std_out_is_char_device = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
}

OutputSink& StdOutSink() {
  static StdOutFd sink;
  return sink;
}

bool StdOutIsCharDevice() { return g_std_out_is_char_device; }

// A terminal outlives the run: nothing to hold.
void HoldWindow(ClosingLines /*closing*/) {}

}  // namespace os
}  // namespace velkin
