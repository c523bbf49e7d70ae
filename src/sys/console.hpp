// The console: terminal test, saving and restoring its state, reading a line without echo.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/stream.hpp"

namespace tavro::sys {

enum class StdStream { In, Out, Err };

bool isTerminal(StdStream s);
// The width in columns of the terminal behind the stream; 0 when it is none or will not say.
int terminalColumns(StdStream s);

// The saved state of the console behind standard input.
class ConsoleState {
 public:
  virtual ~ConsoleState() = default;
  // Puts the console back as it was when saved (echo on again).
  virtual void restore() = 0;
};

// Fails when standard input is not a console.
Result<std::shared_ptr<ConsoleState>> saveConsoleState();

// Switches echo off on the console behind standard input (restore the saved state to undo).
Error disableEcho();
// Reads one line from standard input (to the line feed or the end). Blocks: callers run it on a
// background task.
Result<std::string> readConsoleLine();

// Writes straight to the process's standard error, unbuffered.
void writeStderr(const std::string& text);
// The raw standard streams: writes of everything (how they failed, if they did), and a blocking
// read (0 at the end or on an error).
WriteResult writeStdout(std::string_view text);
WriteResult writeStderrView(std::string_view text);
// The system's words for the failure of the write just made ("No space left on device").
std::string lastWriteFailure();
std::size_t readStdin(char* buffer, std::size_t size);

}  // namespace tavro::sys
