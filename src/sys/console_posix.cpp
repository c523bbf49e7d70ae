/*
 * Drives the terminal through termios and the standard descriptors through raw reads and writes,
 * which start again when a signal interrupts them. Callers save the state before they switch echo
 * off, since disableEcho changes the live settings and keeps no copy.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/console.hpp"
#include "sys/files.hpp"

namespace tavro::sys {
namespace {

class TermiosState : public ConsoleState {
 public:
  explicit TermiosState(const termios& saved) : saved_(saved) {}
  void restore() override { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }

 private:
  termios saved_;
};

// Takes the reason from errno, so it must run before another call can change it.
Error consoleError(const char* op) {
  return makeError<FileError>(op, "/dev/stdin", errno);
}

}  // namespace

bool isTerminal(StdStream s) {
  int fd = s == StdStream::In ? STDIN_FILENO : s == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

int terminalColumns(StdStream s) {
  int fd = s == StdStream::In ? STDIN_FILENO : s == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

Result<std::shared_ptr<ConsoleState>> saveConsoleState() {
  termios state{};
  if (::tcgetattr(STDIN_FILENO, &state) != 0) return fail(consoleError("tcgetattr"));
  return std::make_shared<TermiosState>(state);
}

Error disableEcho() {
  termios quiet{};
  if (::tcgetattr(STDIN_FILENO, &quiet) != 0) return consoleError("tcgetattr");
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  // Enter sends a carriage return; without this mapping readConsoleLine would never see its line
  // feed.
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return consoleError("tcsetattr");
  return {};
}

Result<std::string> readConsoleLine() {
  std::string line;
  for (;;) {
    char c;
    // One byte at a time, so that input after the line feed stays unread for the next reader.
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(consoleError("read"));
    // Input that ends without a line feed still yields what was read, so an empty line and the end
    // look alike.
    if (n == 0 || c == '\n') break;
    line += c;
  }
  return line;
}

namespace {

WriteResult writeAll(int fd, std::string_view rest) {
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // Seen only while SIGPIPE is ignored or blocked; otherwise the signal comes first.
    if (n < 0 && errno == EPIPE) return WriteResult::ReaderGone;
    if (n <= 0) return WriteResult::Failed;
    // A write may take only part: of 10 bytes with 4 written, the next round sends 6.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return WriteResult::Written;
}

}  // namespace

void writeStderr(const std::string& text) {
  writeAll(STDERR_FILENO, text);
}

WriteResult writeStderrView(std::string_view text) {
  return writeAll(STDERR_FILENO, text);
}

WriteResult writeStdout(std::string_view text) {
  return writeAll(STDOUT_FILENO, text);
}

std::string lastWriteFailure() {
  return std::strerror(errno);
}

std::size_t readStdin(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
}

}  // namespace tavro::sys
