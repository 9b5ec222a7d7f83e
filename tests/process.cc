#include "tests/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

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

std::string ReadAll(int fd, bool from_start) {
  if (from_start) ::lseek(fd, 0, SEEK_SET);
  std::string data;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      data.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or EIO once a terminal's last user has gone
    }
  }
  return data;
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
    case StdOut::kTerminal: {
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

  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (launch.std_out == StdOut::kTerminal) ::setsid();
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    if (out_fd >= 0) {
      ::dup2(out_fd, 1);
    } else {
      ::close(1);
    }
    ::dup2(err_fd, 2);
    for (int fd : {null_fd, out_fd, read_fd, err_fd})
      if (fd > 2) ::close(fd);
    (void)::signal(SIGPIPE, SIG_DFL);
    if (launch.file_size_limit >= 0) {
      (void)::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(launch.file_size_limit),
                            static_cast<rlim_t>(launch.file_size_limit)};
      (void)::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  Outcome outcome;
  const bool to_file = launch.std_out == StdOut::kFile;
  // Keep a file to read back afterwards; close the rest, so that the
  // reader sees the end once the child is done.
  if (!to_file && out_fd >= 0) ::close(out_fd);
  if (!to_file && read_fd >= 0) outcome.out = ReadAll(read_fd, false);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);

  if (to_file) outcome.out = ReadAll(read_fd, true);
  outcome.err = ReadAll(err_fd, true);
  if (read_fd >= 0) ::close(read_fd);
  ::close(err_fd);
  return outcome;
}

}  // namespace velkin::testing
