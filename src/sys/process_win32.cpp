/*
 * Finds .exe and .com programs on a semicolon-separated list and runs one with CreateProcessW,
 * which takes a single command string instead of an argument array. runChild therefore quotes each
 * argument, packs the environment into one wide block, starts the child and polls its handle until
 * it ends. It sends the child no interrupt itself; cancelling the run just turns the polling into
 * an unbounded wait.
 */
#include <windows.h>

#include <chrono>

#include "base/strings.hpp"
#include "sys/files.hpp"
#include "sys/process.hpp"
#include "sys/wide_win32.hpp"

namespace tavro::sys {
namespace {

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty list gives one empty piece, so
// callers must deal with them.
std::vector<std::string> split(const std::string& list, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(sep, start);
    out.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// One argument as the C runtime reads it back (CommandLineToArgvW's rules).
std::wstring quoteArgument(const std::wstring& arg) {
  // An empty argument has to be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Before a quote, n backslashes become 2n + 1: one backslash and a quote turn into three
      // backslashes and a quote, which read back as the original pair.
      out.append(backslashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(backslashes, L'\\');
      out += arg[i];
    }
  }
  return out + L"\"";
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name, const std::string& pathList,
                                       const std::string& pathExt) {
  if (name.empty()) return std::nullopt;
  // Only programs Windows starts directly: a batch file needs cmd.exe, whose quoting rules differ.
  std::vector<std::string> extensions = {""};
  for (const auto& ext : split(pathExt.empty() ? ".COM;.EXE" : pathExt, ';')) {
    std::string lower = toLowerASCII(ext);
    // With ".COM;.EXE;.BAT" the list becomes "", ".COM", ".EXE"; the empty one comes first, so a
    // name that already has its extension is tried as given.
    if (lower == ".exe" || lower == ".com") extensions.push_back(ext);
  }
  auto tryPath = [&](const std::string& base) -> std::optional<std::string> {
    for (const auto& ext : extensions) {
      std::string candidate = base + ext;
      std::string lower = toLowerASCII(candidate);
      // The whole candidate is tested, so plain "tool" with the empty extension is refused even
      // when such a file exists.
      if ((lower.ends_with(".exe") || lower.ends_with(".com")) && isFile(candidate)) return candidate;
    }
    return std::nullopt;
  };
  if (name.find_first_of("/\\:") != std::string::npos) return tryPath(name);
  for (const auto& dir : split(pathList, ';')) {
    // Joining an empty entry would give "\name", a path at the root of the current drive.
    if (dir.empty()) continue;
    if (auto found = tryPath(dir + "\\" + name)) return found;
  }
  return std::nullopt;
}

Result<int> runChild(const Context& ctx, const ChildSpec& spec) {
  std::wstring command = quoteArgument(toWide(spec.program));
  for (const auto& arg : spec.args) command += L" " + quoteArgument(toWide(arg));
  std::wstring block;
  for (const auto& entry : spec.environment) {
    block += toWide(entry);
    block += L'\0';
  }
  // An extra NUL ends the block: "A=1" and "B=2" are stored as A=1, NUL, B=2, NUL, NUL.
  block += L'\0';
  std::wstring program = toWide(spec.program);
  std::wstring dir = toWide(spec.dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // A silent helper's streams: the null device, inherited as its three standard handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = INVALID_HANDLE_VALUE;
  if (spec.silent) {
    nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      OPEN_EXISTING, 0, nullptr);
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
  }
  PROCESS_INFORMATION pi{};
  BOOL started =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  // Read before CloseHandle, which could overwrite the error code.
  DWORD startError = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return fail(makeError<FileError>("exec", spec.program, static_cast<int>(startError)));
  CloseHandle(pi.hThread);
  // Ctrl-C reaches every program of the console, the child too: once the run is cancelled the child
  // decides when it ends.
  for (;;) {
    // The timeout is chosen anew each round, so a cancellation is noticed within about 20 ms; a
    // timed-out wait simply loops.
    DWORD waited = WaitForSingleObject(pi.hProcess, ctx.done() ? INFINITE : 20);
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED) {
      DWORD code = GetLastError();
      CloseHandle(pi.hProcess);
      return fail(makeError<FileError>("wait", spec.program, static_cast<int>(code)));
    }
  }
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

bool sameEnvName(std::string_view a, std::string_view b) {
  return equalFoldASCII(a, b);
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  // The block is a run of NUL-terminated strings closed by an empty one; the + 1 steps over each
  // terminator.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::string entry = fromWide(p);
    if (!entry.starts_with("=")) out.push_back(entry);  // the per-drive folders ("=C:=C:\…")
  }
  FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace tavro::sys
