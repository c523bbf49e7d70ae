// The program's error records and the report that renders any error for a person.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/message.hpp"
#include "base/stream.hpp"
#include "base/url.hpp"

namespace tavro {

// A user-facing error in both languages, with an optional hint; `usage` means exit code 2.
class cliError : public ErrorPayload {
 public:
  std::string msg, msgEN, hint, hintEN;
  bool usage = false;
  std::string text() const override { return msgEN; }
};

// The user stopped the run while it waited.
class interruptedError : public ErrorPayload {
 public:
  std::string note, noteEN;
  bool quiet = false;
  std::string text() const override { return "interrupted"; }
};

// Standard output's reader has gone (`tavro env --json | head -1`): not news to the user, so the
// run fails (exit 1) without a report.
class readerGoneError : public ErrorPayload {
 public:
  std::string text() const override { return "the reader of standard output has gone"; }
};
// The error of a failed write to `w`: the reader gone, or "write error".
Error writeFailure(const Writer& w);

// A program that tavro ran in the foreground ended with a code that is not 0: the run ends with the
// same code, and nothing is reported (the program has said what it had to).
class childExitError : public ErrorPayload {
 public:
  explicit childExitError(int code) : code(code) {}
  int code;
  std::string text() const override { return "the program exited with code " + std::to_string(code); }
};

struct ErrorDetail {
  std::string Location;
  std::string Message;
  std::optional<Json> Value;
};

// A refusal of the server, decoded from its JSON error body.
class APIError : public ErrorPayload {
 public:
  int Status = 0;
  std::string Code, Message, MessageEN, Suggestion, SuggestionEN;
  std::vector<ErrorDetail> Details;
  std::chrono::nanoseconds RetryAfter{0};
  std::string text() const override;
};

// A server was not reachable, or its answer not readable.
class netError : public ErrorPayload {
 public:
  // The address is kept without any credentials it holds (TAVROHUB_API_URL=http://u:pass@host).
  netError(const std::string& url, Error err) : url(withoutCredentials(url)), err(std::move(err)) {}
  std::string url;
  Error err;
  std::string text() const override { return err.text(); }
  const Error* cause() const override { return &err; }
};

// A failure inside an API record (a deployment, a build, an upload result).
struct ErrorInfo {
  std::string Code, Message, MessageEN, Hint, HintEN;
};

// Errors of this program are built only from message pairs, so both languages and their
// placeholders are checked where they are written: errf, usageErrf, withHint, errorInfoError.
namespace detail {
Error cliErrorValue(std::string msg, std::string msgEN, bool usage);
Error withHintText(const Error& e, std::string hint, std::string hintEN);
Error errorInfoErrorText(std::string lead, std::string leadEN, const std::optional<ErrorInfo>& info);
}  // namespace detail

template <class... A>
Error errf(MsgFor<A...> m, const A&... args) {
  return detail::cliErrorValue(indonesianText(m, args...), englishText(m, args...), false);
}

template <class... A>
Error usageErrf(MsgFor<A...> m, const A&... args) {
  return detail::cliErrorValue(indonesianText(m, args...), englishText(m, args...), true);
}

// What follows an error about a name not found: the close names, one tab-indented line each
// (`lines`), under their heading; nothing when there are none.
Bilingual suggestionLines(const std::string& lines);

// A copy of the cliError in `e` with both hints set; other errors come back unchanged.
template <class... A>
Error withHint(const Error& e, MsgFor<A...> m, const A&... args) {
  return detail::withHintText(e, indonesianText(m, args...), englishText(m, args...));
}

template <class... A>
Error errorInfoError(MsgFor<A...> lead, const std::optional<ErrorInfo>& info, const A&... args) {
  return detail::errorInfoErrorText(indonesianText(lead, args...), englishText(lead, args...), info);
}

Error interrupted(std::string note = {}, std::string noteEN = {}, bool quiet = false);

// Where the token a refused request carried came from: a refusal of a token from TAVROHUB_TOKEN
// points at the variable, since signing in again does not replace it.
enum class TokenOrigin { SignIn, Environment };

// The report printed on standard error; every line ends in a newline.
std::string formatError(const Error& err, Language lang, TokenOrigin token = TokenOrigin::SignIn);
// The same report without its leading "Error: ".
std::string formatErrorMessage(const Error& err, Language lang, TokenOrigin token = TokenOrigin::SignIn);

// One language's half of a server text "indonesian / english".
std::string splitBilingual(const std::string& text, Language lang);

}  // namespace tavro
