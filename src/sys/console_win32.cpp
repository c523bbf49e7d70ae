// The Windows console: the console API instead of termios.
#include <windows.h>

#include <io.h>

#include <algorithm>

#include "sys/console.hpp"
#include "sys/files.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

HANDLE stdHandle(StdStream s) {
  return GetStdHandle(s == StdStream::In    ? STD_INPUT_HANDLE
                      : s == StdStream::Out ? STD_OUTPUT_HANDLE
                                            : STD_ERROR_HANDLE);
}

class ConsoleModeState : public ConsoleState {
 public:
  explicit ConsoleModeState(DWORD mode) : mode_(mode) {}
  void restore() override { SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode_); }

 private:
  DWORD mode_;
};

Error lastError(const char* op) {
  return makeError<FileError>(op, "CONIN$", static_cast<int>(GetLastError()));
}

}  // namespace

bool isTerminal(StdStream s) {
  DWORD mode = 0;
  HANDLE h = stdHandle(s);
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // gives false.
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

int terminalColumns(StdStream s) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE h = stdHandle(s);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  // Both edges are inclusive: columns 0 to 79 make 80. This is the visible window, not the wider
  // screen buffer.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

Result<std::shared_ptr<ConsoleState>> saveConsoleState() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return fail(lastError("GetConsoleMode"));
  return std::make_shared<ConsoleModeState>(mode);
}

Error disableEcho() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return lastError("GetConsoleMode");
  mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  // Line input makes a read wait for Enter, and processed input leaves Ctrl-C and backspace to the
  // system.
  mode |= ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT;
  if (!SetConsoleMode(in, mode)) return lastError("SetConsoleMode");
  return {};
}

Result<std::string> readConsoleLine() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Reading the mode doubles as the test for a console; redirected input fails it and takes the
  // byte loop below.
  if (GetConsoleMode(in, &mode)) {
    // A console gives UTF-16 whatever its code page: read it as such.
    std::wstring line;
    for (;;) {
      wchar_t c;
      DWORD n = 0;
      // Reads one UTF-16 unit per round. A character outside the basic plane takes two, so the
      // conversion waits until the line is whole.
      if (!ReadConsoleW(in, &c, 1, &n, nullptr)) return fail(lastError("ReadConsoleW"));
      if (n == 0 || c == L'\n') break;
      // Enter arrives as a carriage return and a line feed; the first is dropped wherever it
      // stands, the second ends the line.
      if (c != L'\r') line += c;
    }
    return fromWide(line);
  }
  std::string line;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer is gone: the end of the input
      return fail(lastError("ReadFile"));
    }
    if (n == 0 || c == '\n') break;
    // Bytes from a file or pipe are kept as they come, without conversion, apart from carriage
    // returns.
    if (c != '\r') line += c;
  }
  return line;
}

namespace {

// A console shows UTF-16 text right whatever its code page; files and pipes get the UTF-8 bytes.
// A pipe whose reader has closed it fails with ERROR_NO_DATA (or ERROR_BROKEN_PIPE).
WriteResult failure() {
  DWORD code = GetLastError();
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ? WriteResult::ReaderGone : WriteResult::Failed;
}

// Picks the path by the handle: a console gets UTF-16 through WriteConsoleW, anything else the
// bytes unchanged. Both loop until nothing is left, as one call may write only a part.
WriteResult writeAll(HANDLE out, std::string_view rest) {
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    std::wstring wide = toWide(rest);
    std::wstring_view left = wide;
    while (!left.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(out, left.data(), static_cast<DWORD>(left.size()), &written, nullptr))
        return failure();
      // A call that succeeds without writing anything would otherwise repeat forever.
      if (written == 0) return WriteResult::Failed;
      // The count here is in UTF-16 units, which is why the wide view is advanced and not the
      // UTF-8 text.
      left.remove_prefix(written);
    }
    return WriteResult::Written;
  }
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) return failure();
    if (written == 0) return WriteResult::Failed;
    rest.remove_prefix(written);
  }
  return WriteResult::Written;
}

}  // namespace

void writeStderr(const std::string& text) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), text);
}

WriteResult writeStderrView(std::string_view text) {
  return writeAll(GetStdHandle(STD_ERROR_HANDLE), text);
}

std::string lastWriteFailure() {
  // Reads the thread's last error, so it has to follow the failed write before another API call
  // replaces it.
  return windowsErrorText(GetLastError());
}

WriteResult writeStdout(std::string_view text) {
  return writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text);
}

std::size_t readStdin(char* buffer, std::size_t size) {
  DWORD n = 0;
  // Capped at 1 GiB to fit a DWORD: a size of exactly 4 GiB would be cut to 0 and look like the
  // end of input.
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, want, &n, nullptr)) return 0;
  return n;
}

}  // namespace tavro::sys
