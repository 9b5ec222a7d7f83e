// The Win32 side of the platform: narrow (ANSI) calls throughout, so that
// names reach the system as the bytes the user gave.
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/explorer_start.h"
#include "platform/os.h"
#include "platform/platform.h"

// Set by the linker at the start of the program's image.
extern "C" IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)

namespace velkin {
namespace {

// Set once at start-up.
std::vector<std::string> g_args;  // after the program's own name
HANDLE g_std_out;
bool g_std_out_is_char_device;

class StdOutHandle final : public OutputSink {
 public:
  // WriteFile passes bytes through untranslated: CR LF stays as written.
  int Write(const char* data, std::size_t size) override {
    // A block is small (OutputBuffer::kSize at most): a DWORD holds its size.
    auto left = static_cast<DWORD>(size);
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(g_std_out, data, left, &written, nullptr)) return static_cast<int>(GetLastError());
      if (written == 0) return ERROR_WRITE_FAULT;  // would otherwise spin for ever
      data += written;
      left -= written;
    }
    return 0;
  }
};

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsConsole(DWORD std_handle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(std_handle), &mode) != 0;
}

// The image name of the process that started this one, from a snapshot of
// all processes; empty when it has ended or was never a Windows process.
std::string ParentImageName() {
  struct Snapshot {
    HANDLE h;
    ~Snapshot() {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  } snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  // A snapshot that failed lists nothing: Process32First fails on it.
  const auto find = [&](DWORD pid, PROCESSENTRY32& entry) {
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.h, &entry); more; more = Process32Next(snapshot.h, &entry))
      if (entry.th32ProcessID == pid) return true;
    return false;
  };
  PROCESSENTRY32 self = {};
  PROCESSENTRY32 parent = {};
  if (!find(GetCurrentProcessId(), self) || !find(self.th32ParentProcessID, parent)) return {};
  return parent.szExeFile;
}

// Learns how the run was started. The process snapshot costs the most, so
// only a console of one process, as Explorer gives, looks for the parent.
bool StartedFromExplorer() {
  // Only the count is wanted, and it comes back whatever room the list has.
  DWORD ids[1];
  const DWORD console_processes = GetConsoleProcessList(ids, static_cast<DWORD>(std::size(ids)));
  const std::string parent = console_processes == 1 ? ParentImageName() : std::string();
  return IsExplorerStart({parent, console_processes, IsConsole(STD_INPUT_HANDLE), IsConsole(STD_OUTPUT_HANDLE),
                          IsConsole(STD_ERROR_HANDLE)});
}

// A new console reads a line at a time: one read returns once Enter is
// pressed (at once, should input fail).
void WaitForEnter() {
  char line[256];
  DWORD n = 0;
  ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &n, nullptr);
}

}  // namespace

int ParamCount() { return static_cast<int>(g_args.size()); }

const char* ParamStr(int index) { return g_args[static_cast<std::size_t>(index - 1)].c_str(); }

bool FileExists(const char* file_name) {
  const std::string_view name = file_name;
  // No entry can carry these; the system would take them as a pattern.
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return false;
  const DWORD attributes = GetFileAttributesA(file_name);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // Some files in use refuse even a look at their attributes; the
  // directory entry still tells.
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(file_name, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TFileStream::TFileStream(const char* file_name)
    // Read only, must exist, shared with no one while it is open.
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileA(file_name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) RaiseFOpenError(file_name);
}

TFileStream::~TFileStream() { CloseHandle(AsHandle(handle_)); }

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  // Only a disk file is read. A name can open a device (con.tdb is the
  // console) or a pipe, and a read from those can wait for ever, for keys,
  // a writer or a line; for them nothing is read, as when a read fails.
  if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return 0;
  // An offset in OVERLAPPED makes this a positioned read in one call.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(position_);
  at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(count), &read, &at)) return 0;
  position_ += read;
  return static_cast<std::int32_t>(read);
}

namespace os {

void StartUp(int /*argc*/, char** /*argv*/) {
  // The C runtime's own argument parsing plays no part.
  g_args = SplitCommandLine(GetCommandLineA());
  if (!g_args.empty()) g_args.erase(g_args.begin());
  g_std_out = GetStdHandle(STD_OUTPUT_HANDLE);
  g_std_out_is_char_device = GetFileType(g_std_out) == FILE_TYPE_CHAR;
}

OutputSink& StdOutSink() {
  static StdOutHandle sink;
  return sink;
}

bool StdOutIsCharDevice() { return g_std_out_is_char_device; }

std::string ModuleName() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string_view full(path, n);
  const auto slash = full.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? full : full.substr(slash + 1));
}

std::uint32_t CodeAddress(const void* address) {
  // The offset into the image: Windows may load it at a new place each run.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__ImageBase));
}

void HoldWindow(ClosingLines closing) {
  if (!StartedFromExplorer()) return;
  // Lines ended as all output is, each handed to the console as it ends.
  OutputBuffer out(StdOutSink(), /*flush_at_line_end=*/true);
  for (std::string_view line : closing(ParamCount())) {
    out.Write(line);
    out.EndLine();
  }
  WaitForEnter();
}

}  // namespace os
}  // namespace velkin
