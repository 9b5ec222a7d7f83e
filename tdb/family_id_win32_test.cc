// Windows only: names that open something other than a disk file. A read
// from such a handle can wait for ever (for keyboard input, for a pipe's
// writer, for a serial line), so nothing is read from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tdb/family_id.h"
#include "tests/windows/win32_handle.h"

namespace velkin {
namespace {

using testing::Handle;

TEST(ReadFamilyIdWin32Test, PipeWhoseServerNeverWritesReadsAsZeros) {
  const std::string name = "\\\\.\\pipe\\velkin-test-" + std::to_string(GetCurrentProcessId()) + ".tdb";
  const Handle server{CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64,
                                       0, nullptr)};
  ASSERT_NE(server.h, INVALID_HANDLE_VALUE);
  // Should the reader wait on the pipe after all, this ends the wait with
  // bytes of its own, so that the fault shows as wrong bytes rather than
  // as a suite that never ends. (Coming early does no harm: a reader that
  // does not wait never sees them.)
  // (A thread of the system's own: the compiler's thread model has no
  // std::thread.)
  struct Unblocker {
    HANDLE server, returned;
    static DWORD WINAPI Run(void* self) {
      const auto& u = *static_cast<const Unblocker*>(self);
      if (WaitForSingleObject(u.returned, 5000) == WAIT_TIMEOUT) {
        DWORD written = 0;
        WriteFile(u.server, "\x12\x34", 2, &written, nullptr);
      }
      return 0;
    }
  };
  const Handle returned{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  Unblocker unblocker{server.h, returned.h};
  const Handle unblock{CreateThread(nullptr, 0, &Unblocker::Run, &unblocker, 0, nullptr)};
  ASSERT_NE(unblock.h, nullptr);

  FamilyId id = {0xAA, 0xBB};
  EXPECT_NO_THROW(ReadFamilyId(name.c_str(), id));
  SetEvent(returned.h);
  WaitForSingleObject(unblock.h, INFINITE);
  EXPECT_EQ(id, (FamilyId{0x00, 0x00}));
}

}  // namespace
}  // namespace velkin
