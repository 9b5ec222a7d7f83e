#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace velkin::testing {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// A temporary file that is unlinked at once and read back by descriptor.
int ScratchFile() {
  char name[] = "/tmp/velkin-e2e-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) Fail("mkstemp");
  ::unlink(name);
  return fd;
}

// Appends what `fd` holds to `data`. On a non-blocking pipe or terminal it
// takes only what is there now; it returns false once there is no more to
// come (end of file, or EIO once a terminal's last user has gone).
bool Drain(int fd, std::string& data) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      data.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && errno == EAGAIN;
    }
  }
}

std::string ReadFile(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string data;
  Drain(fd, data);
  return data;
}

// Waits until the child has ended, reading `live_fd` (if not -1) meanwhile so
// that a full pipe never stalls it. False when the time limit came first.
bool AwaitEnd(pid_t pid, int live_fd, int time_limit_seconds, std::string& data) {
  // Readable once the process has ended (Linux 5.3 and later).
  const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pid_fd < 0) Fail("pidfd_open");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{pid_fd, POLLIN, 0}, {live_fd, POLLIN, 0}};
    if (::poll(fds, live_fd >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0 && errno != EINTR) Fail("poll");
    if (live_fd >= 0 && fds[1].revents != 0 && !Drain(live_fd, data)) live_fd = -1;
    if (fds[0].revents != 0) {
      ended = true;
      break;
    }
  }
  ::close(pid_fd);
  return ended;
}

}  // namespace

Outcome RunProcess(const Launch& launch) {
  const int err_fd = ScratchFile();
  int out_fd = -1;   // what the child gets as fd 1
  int read_fd = -1;  // the parent's end, where there is one
  switch (launch.std_out) {
    case StdOut::kFile:
      out_fd = read_fd = ScratchFile();
      break;
    case StdOut::kPipe:
    case StdOut::kBrokenPipe: {
      int fds[2];
      if (::pipe(fds) != 0) Fail("pipe");
      read_fd = fds[0];
      out_fd = fds[1];
      if (launch.std_out == StdOut::kBrokenPipe) {
        ::close(read_fd);
        read_fd = -1;
      }
      break;
    }
    case StdOut::kTerminal:
    case StdOut::kTerminalSession: {
      read_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (read_fd < 0 || ::grantpt(read_fd) != 0 || ::unlockpt(read_fd) != 0) Fail("pty");
      out_fd = ::open(::ptsname(read_fd), O_RDWR | O_NOCTTY);
      if (out_fd < 0) Fail("pty slave");
      termios raw{};
      ::tcgetattr(out_fd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(out_fd, TCSANOW, &raw);
      break;
    }
    case StdOut::kDevFull:
      out_fd = ::open("/dev/full", O_WRONLY);
      if (out_fd < 0) Fail("/dev/full");
      break;
    case StdOut::kClosed:
      break;
  }

  std::vector<char*> argv;
  for (const auto& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const bool session = launch.std_out == StdOut::kTerminalSession;
  const bool terminal = session || launch.std_out == StdOut::kTerminal;
  const pid_t harness = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on. A group of its own, so
    // that a hung run can be ended with whatever it started.
    if (terminal) {
      ::setsid();
    } else {
      ::setpgid(0, 0);
    }
    // Should the harness itself be killed (a test runner's own time limit),
    // the run must not outlive it, spinning in a group no one will end.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != harness) ::_exit(125);  // it died before that
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (session) {
      // A terminal window: the one terminal is all three, and the
      // controlling one.
      ::dup2(out_fd, 0);
      ::dup2(out_fd, 2);
      ::ioctl(0, TIOCSCTTY, 0);
    } else {
      if (launch.close_std_in) {
        ::close(0);
      } else {
        ::dup2(null_fd, 0);
      }
      ::dup2(err_fd, 2);
    }
    if (out_fd >= 0) {
      ::dup2(out_fd, 1);
    } else {
      ::close(1);
    }
    for (int fd : {null_fd, out_fd, read_fd, err_fd})
      if (fd > 2) ::close(fd);
    (void)::signal(SIGPIPE, SIG_DFL);
    if (launch.file_size_limit >= 0) {
      (void)::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(launch.file_size_limit),
                            static_cast<rlim_t>(launch.file_size_limit)};
      (void)::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.hide_proc &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
      ::_exit(125);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    ::execv(launch.program.empty() ? argv[0] : launch.program.c_str(), argv.data());
    ::_exit(127);
  }

  if (!terminal) ::setpgid(pid, pid);  // either side may come first

  Outcome outcome;
  const bool to_file = launch.std_out == StdOut::kFile;
  // Keep a file to read back afterwards; close the rest, so that the
  // reader sees the end once the child is done.
  if (!to_file && out_fd >= 0) ::close(out_fd);
  const int live_fd = to_file ? -1 : read_fd;
  if (live_fd >= 0) ::fcntl(live_fd, F_SETFL, ::fcntl(live_fd, F_GETFL) | O_NONBLOCK);

  if (!AwaitEnd(pid, live_fd, launch.time_limit_seconds, outcome.out)) {
    outcome.timed_out = true;
    ::kill(-pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);

  // All the child wrote is in the pipe by now; take it without waiting for
  // an end that another holder of the write end may put off.
  if (live_fd >= 0) Drain(live_fd, outcome.out);
  if (to_file) outcome.out = ReadFile(read_fd);
  outcome.err = ReadFile(err_fd);
  if (read_fd >= 0) ::close(read_fd);
  ::close(err_fd);
  return outcome;
}

bool MakeUnopenableEntry(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);  // the entry stays
  return bound == 0;
}

std::string FlagValue(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
  }
  return "";
}

}  // namespace velkin::testing
