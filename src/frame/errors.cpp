#include "frame/errors.hpp"

#include "base/strings.hpp"

namespace tavro {

std::string APIError::text() const {
  return format("%s (HTTP %d): %s", Code, Status, MessageEN.empty() ? Message : MessageEN);
}

namespace detail {

Error cliErrorValue(std::string msg, std::string msgEN, bool usage) {
  auto e = std::make_shared<cliError>();
  e->msg = std::move(msg);
  e->msgEN = std::move(msgEN);
  e->usage = usage;
  return Error(std::move(e));
}

Error withHintText(const Error& e, std::string hint, std::string hintEN) {
  auto* found = dynamic_cast<const cliError*>(e.payload());
  if (!found) return e;
  auto copy = std::make_shared<cliError>(*found);
  copy->hint = std::move(hint);
  copy->hintEN = std::move(hintEN);
  return Error(std::move(copy));
}

Error errorInfoErrorText(std::string lead, std::string leadEN, const std::optional<ErrorInfo>& info) {
  auto e = std::make_shared<cliError>();
  e->msg = std::move(lead);
  e->msgEN = std::move(leadEN);
  // The details are the server's words, printed on a terminal.
  if (info) {
    std::string detailID = terminalSafe(info->Message.empty() ? info->MessageEN : info->Message);
    std::string detailEN = terminalSafe(info->MessageEN.empty() ? info->Message : info->MessageEN);
    if (!detailID.empty() || !detailEN.empty()) {
      e->msg += ": " + detailID;
      e->msgEN += ": " + detailEN;
    }
    e->hint = terminalSafe(info->Hint);
    e->hintEN = terminalSafe(info->HintEN);
  }
  return Error(std::move(e));
}

}  // namespace detail

Bilingual suggestionLines(const std::string& lines) {
  if (lines.empty()) return {};
  return {"\n\nMungkin maksudnya:\n" + lines, "\n\nDid you mean this?\n" + lines};
}

Error writeFailure(const Writer& w) {
  if (w.readerGone()) return makeError<readerGoneError>();
  std::string reason = w.failureReason();
  return newError(reason.empty() ? "write error" : "write error: " + reason);
}

Error interrupted(std::string note, std::string noteEN, bool quiet) {
  auto e = std::make_shared<interruptedError>();
  e->note = std::move(note);
  e->noteEN = std::move(noteEN);
  e->quiet = quiet;
  return Error(std::move(e));
}

namespace {

// The written last line of a refused token, and for a token from TAVROHUB_TOKEN one more line
// after it: login alone does not replace that token.
std::string signInLine(Language lang, TokenOrigin token) {
  std::string line = textIn(lang, {"Jalankan: tavro login\n", "Run: tavro login\n"});
  if (token == TokenOrigin::Environment) {
    line +=
        textIn(lang, {"Token ini dari TAVROHUB_TOKEN, yang tidak diganti oleh tavro login: perbarui "
                      "variabel itu atau hapus.\n",
                      "The token comes from TAVROHUB_TOKEN, which tavro login does not replace: update the "
                      "variable or unset it.\n"});
  }
  return line;
}

}  // namespace

std::string formatErrorMessage(const Error& err, Language lang, TokenOrigin token) {
  const std::string label = textIn(lang, {"Saran", "Suggestion"});
  std::string out;
  // Everything in an API error is the server's words: no control character of theirs reaches the
  // terminal.
  if (auto* api = err.find<APIError>()) {
    std::string message = terminalSafe(pick(lang, api->Message, api->MessageEN));
    out += (message.empty() ? terminalSafe(api->Code) : message) + "\n";
    for (const auto& d : api->Details) {
      std::string detail = terminalSafe(d.Message);
      out += d.Location.empty() ? "  - " + detail + "\n"
                                : "  - " + terminalSafe(d.Location) + ": " + detail + "\n";
    }
    std::string suggestion = terminalSafe(pick(lang, api->Suggestion, api->SuggestionEN));
    if (!suggestion.empty()) out += label + ": " + suggestion + "\n";
    if (api->Status == 401) out += signInLine(lang, token);
    return out;
  }
  if (auto* cli = err.find<cliError>()) {
    out += pick(lang, cli->msg, cli->msgEN) + "\n";
    std::string hint = pick(lang, cli->hint, cli->hintEN);
    if (!hint.empty()) out += label + ": " + hint + "\n";
    return out;
  }
  if (auto* net = err.find<netError>()) {
    out += textIn(lang, {"tidak bisa menghubungi API %s: %s\n", "cannot reach the API at %s: %s\n"}, net->url,
                  net->err.text());
    out +=
        label + ": " +
        textIn(lang,
               {"Periksa koneksi internet dan alamat API (TAVROHUB_API_URL), lalu coba lagi.",
                "Check your internet connection and the API address (TAVROHUB_API_URL), then try again."}) +
        "\n";
    return out;
  }
  return err.text() + "\n";
}

std::string formatError(const Error& err, Language lang, TokenOrigin token) {
  return "Error: " + formatErrorMessage(err, lang, token);
}

std::string splitBilingual(const std::string& text, Language lang) {
  auto sep = text.find(" / ");
  if (sep == std::string::npos) return text;
  return lang == Language::English ? text.substr(sep + 3) : text.substr(0, sep);
}

}  // namespace tavro
