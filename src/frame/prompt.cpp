/*
 * Reads lines from the console on detached threads, so that a caller can give up on a read that
 * blocks. Each reader puts one LineResult into a shared OneSlot, and the caller waits there for
 * either the result or the end of its context. An abandoned thread keeps the slot alive through
 * its own shared pointer, so a late line lands in memory that still exists. The rest checks
 * answers and web addresses before they are acted on.
 */
#include "frame/prompt.hpp"

#include <memory>
#include <thread>

#include "base/format.hpp"
#include "base/one_slot.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "sys/browser.hpp"
#include "sys/console.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

struct LineResult {
  std::string text;
  Error err;
};

}  // namespace

// Where the console state cannot be saved or echo cannot be turned off, the prompt is still shown
// but nothing is read.
Result<std::string> readSecretTTY(const Context& ctx, const std::string& prompt) {
  auto saved = sys::saveConsoleState();
  if (!saved) {
    sys::writeStderr(prompt);
    return fail(saved.error());
  }
  // Echo goes off before the prompt appears, so that nothing typed right after it shows.
  if (Error e = sys::disableEcho()) {
    sys::writeStderr(prompt);
    return fail(e);
  }
  sys::writeStderr(prompt);
  auto slot = std::make_shared<OneSlot<LineResult>>();
  std::shared_ptr<sys::ConsoleState> state = *saved;
  std::thread([slot, state] {
    auto line = sys::readConsoleLine();
    // Restoring comes before the put, so the console is back to normal by the time the waiting
    // caller wakes.
    state->restore();
    slot->put(line ? LineResult{*line, {}} : LineResult{{}, line.error()});
  }).detach();
  auto result = slot->wait(ctx);
  if (!result) {
    // The reading thread is still blocked here and has not restored anything, so the caller must.
    state->restore();
    sys::writeStderr("\n");
    return fail(ctx.err());
  }
  // With echo off the user's Enter moved no cursor; this ends the prompt's line.
  sys::writeStderr("\n");
  if (result->err) return fail(result->err);
  return trimSpace(result->text);
}

Result<std::optional<std::string>> readLineOrEnd(const Context& ctx, Reader& in) {
  auto slot = std::make_shared<OneSlot<LineResult>>();
  // Written before the put and read only after the wait has delivered a result, so the two threads
  // never touch it at once.
  auto ended = std::make_shared<bool>(false);
  std::thread([slot, ended, &in] {
    std::string line;
    *ended = !readLineFrom(in, line);
    slot->put({trimSpace(line), {}});
  }).detach();
  auto result = slot->wait(ctx);
  if (!result) return fail(ctx.err());
  if (result->err) return fail(result->err);
  if (*ended) return std::optional<std::string>();
  return std::optional<std::string>(result->text);
}

Result<std::string> readLine(const Context& ctx, Reader& in) {
  auto slot = std::make_shared<OneSlot<LineResult>>();
  std::thread([slot, &in] {
    std::string line;
    readLineFrom(in, line);
    slot->put({trimSpace(line), {}});
  }).detach();
  auto result = slot->wait(ctx);
  if (!result) return fail(ctx.err());
  if (result->err) return fail(result->err);
  return result->text;
}

Error openBrowser(const std::string& text) {
  auto url = parseURL(text);
  // Other schemes stop here, because the system's handler might start some other program for them.
  if (!url || (url->scheme != "http" && url->scheme != "https")) return errorf("not a web URL: %q", text);
  return sys::launchURLHandler(url->toString());
}

bool fileExists(const std::string& path) {
  return sys::fileExists(path);
}

bool saidYes(const std::string& answer) {
  // " Ya " becomes "ya" and counts as yes; an empty answer counts as no.
  std::string a = toLowerASCII(trimSpace(answer));
  return a == "y" || a == "ya" || a == "yes";
}

}  // namespace tavro
