// Start-up, standard output, and the handling of uncaught errors: the same
// on every host, over what the host side supplies (os.h).
#include <new>
#include <optional>

#include "platform/os.h"
#include "platform/output_buffer.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace velkin {
namespace {

std::optional<OutputBuffer> g_std_out;

OutputBuffer& StdOut() { return *g_std_out; }

// The report goes where the program's own output went, after all of it.
void ReportUncaught(const char* class_name, std::string_view message,
                    const void* address) {
  OutputBuffer& out = StdOut();
  out.Write("Exception ");
  out.Write(class_name);
  out.Write(" in module ");
  out.Write(os::ModuleName());
  out.Write(" at ");
  out.Write(IntToHex(address != nullptr ? os::CodeAddress(address) : 0, 8));
  // A bare LF, as the classic console report has it: scripts match its bytes.
  out.Write(".\n");
  out.Write(message);
  if (!message.empty() && message.back() != '.') out.Write(".");
  out.EndLine();
}

}  // namespace

void WriteLine(std::initializer_list<std::string_view> parts) {
  OutputBuffer& out = StdOut();
  for (std::string_view part : parts) out.Write(part);
  out.EndLine();
  if (const int error = out.TakeIoResult()) RaiseInOutError(error);
}

int RunProgram(int argc, char** argv, int (*body)(), ClosingLines closing) {
  os::StartUp(argc, argv);
  g_std_out.emplace(os::StdOutSink(), os::StdOutIsCharDevice());

  int status = 1;
  try {
    status = body();
  } catch (const Exception& e) {
    ReportUncaught(e.ClassName(), e.Message(), e.Address());
  } catch (const std::bad_alloc&) {
    ReportUncaught("EOutOfMemory", "Out of memory", nullptr);
  }
  // Output that never arrived must not pass for success.
  if (StdOut().Flush() != 0) status = 1;
  os::HoldWindow(closing);
  return status;
}

}  // namespace velkin
