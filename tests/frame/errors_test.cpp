/*
 * Checks how errors become text for the user: rendering in Indonesian or English, the short text
 * form, hints, and messages built from a server's error record. Records are filled by hand,
 * wrapped in Error and compared with exact strings, so a change of wording has to be made here
 * too. Rendering falls back to the other language when the wanted one is empty, and control
 * characters in server text come out as question marks.
 */
#include "frame/errors.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

std::shared_ptr<APIError> apiError(int status, std::string code, std::string msg, std::string msgEN) {
  auto e = std::make_shared<APIError>();
  e->Status = status;
  e->Code = std::move(code);
  e->Message = std::move(msg);
  e->MessageEN = std::move(msgEN);
  return e;
}

TEST(FormatError, RendersEachKindInBothLanguages) {
  auto full = apiError(401, "unauthorized", "Token tidak valid.", "Invalid token.");
  full->Suggestion = "Buat token baru.";
  // A detail with an empty name prints its message alone, without "name: ", and the Json value 3
  // does not appear in the output. Details have no second language here, so both renderings show
  // the same text.
  full->Details = {{"name", "terlalu pendek", std::nullopt}, {"", "tanpa lokasi", Json(3)}};
  auto bare = apiError(500, "internal", "", "");
  auto onlyEN = std::make_shared<cliError>();
  onlyEN->msg = "pesan";
  onlyEN->msgEN = "message";
  onlyEN->hintEN = "english hint";
  // The hex escape \x07 ends only because G is not a hex digit; a letter from a to f there would
  // be read as part of the number.
  auto hostile = apiError(400, "bad", "", "\x1b]0;owned\x07Gone");
  hostile->Details = {{"\x1b[2Jname", "\x1b[31mred", std::nullopt}};
  // The line feed must turn into "?" as well, or server text could add a line that looks like the
  // program's own.
  hostile->SuggestionEN = "retry\nfake line";
  auto hostileCode = apiError(400, "bad\x1b[0m", "", "");

  struct Case {
    std::string name;
    Error err;
    std::string lang, want;
  };
  // Only the 401 case ends with the login line. The wrapped case drops "outer text": the cliError
  // inside is found and rendered instead.
  std::vector<Case> cases = {
      {"api id", Error(full), "id",
       "Error: Token tidak valid.\n  - name: terlalu pendek\n  - tanpa lokasi\nSaran: Buat token "
       "baru.\nJalankan: tavro login\n"},
      {"api en falls back to the Indonesian suggestion", Error(full), "en",
       "Error: Invalid token.\n  - name: terlalu pendek\n  - tanpa lokasi\nSuggestion: Buat token "
       "baru.\nRun: tavro login\n"},
      {"api without messages shows the code", Error(bare), "id", "Error: internal\n"},
      {"cli error with only an English hint", Error(onlyEN), "id", "Error: pesan\nSaran: english hint\n"},
      {"wrapped cli error", wrapError("outer text", Error(onlyEN)), "en",
       "Error: message\nSuggestion: english hint\n"},
      {"net error", makeError<netError>("https://api.test", newError("connection refused")), "id",
       "Error: tidak bisa menghubungi API https://api.test: connection refused\n"
       "Saran: Periksa koneksi internet dan alamat API (TAVROHUB_API_URL), lalu coba lagi.\n"},
      {"net error en", makeError<netError>("https://api.test", newError("timeout")), "en",
       "Error: cannot reach the API at https://api.test: timeout\n"
       "Suggestion: Check your internet connection and the API address (TAVROHUB_API_URL), then try "
       "again.\n"},
      {"plain", newError("something broke"), "id", "Error: something broke\n"},
      {"a server's control characters", Error(hostile), "en",
       "Error: ?]0;owned?Gone\n  - ?[2Jname: ?[31mred\nSuggestion: retry?fake line\n"},
      {"a server's code alone", Error(hostileCode), "en", "Error: bad?[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatError(c.err, c.lang == "en" ? Language::English : Language::Indonesian), c.want);
  }
}

// The text form prefers the English message and takes the other when that is empty. A netError
// gives just its cause's text, without the address, and still matches that cause through is().
TEST(ErrorRecords, TextForms) {
  EXPECT_EQ(apiError(404, "not_found", "Tidak ada.", "")->text(), "not_found (HTTP 404): Tidak ada.");
  EXPECT_EQ(apiError(404, "not_found", "Tidak ada.", "Missing.")->text(), "not_found (HTTP 404): Missing.");
  Error cause = newError("EOF");
  Error net = makeError<netError>("https://x", cause);
  EXPECT_EQ(net.text(), "EOF");
  EXPECT_TRUE(net.is(cause));
  EXPECT_EQ(errf({"satu %s", "one %s"}, "x").text(), "one x");
  EXPECT_EQ(interrupted().text(), "interrupted");
}

TEST(ErrorRecords, WithHintCopiesAndErrorInfoBuildsMessages) {
  Error base = errf({"gagal", "failed"});
  // The argument 2 is formatted into both languages, and base must keep its empty hint because
  // withHint works on a copy.
  Error hinted = withHint(base, {"coba %d", "try %d"}, 2);
  EXPECT_EQ(base.find<cliError>()->hint, "");
  EXPECT_EQ(hinted.find<cliError>()->hint, "coba 2");
  EXPECT_EQ(hinted.find<cliError>()->hintEN, "try 2");

  struct Case {
    std::optional<ErrorInfo> info;
    std::string id, en, hint;
  };
  // No record, or one with both messages empty, leaves the bare prefix without a colon. A message
  // in one language serves both, but a hint does not cross over: "check" leaves hint empty, and
  // formatError does that fallback when rendering.
  std::vector<Case> cases = {
      {std::nullopt, "Deploy gagal", "Deploy failed", ""},
      {ErrorInfo{"x", "", "", "", ""}, "Deploy gagal", "Deploy failed", ""},
      {ErrorInfo{"x", "build rusak", "", "periksa", ""}, "Deploy gagal: build rusak",
       "Deploy failed: build rusak", "periksa"},
      {ErrorInfo{"x", "", "bad build", "", "check"}, "Deploy gagal: bad build", "Deploy failed: bad build",
       ""},
      {ErrorInfo{"x", "\x1b[2Jrusak\r", "", "lihat\x1b]8;;", ""}, "Deploy gagal: ?[2Jrusak?",
       "Deploy failed: ?[2Jrusak?", "lihat?]8;;"},
  };
  for (const auto& c : cases) {
    Error e = errorInfoError({"Deploy gagal", "Deploy failed"}, c.info);
    auto* cli = e.find<cliError>();
    EXPECT_EQ(cli->msg, c.id);
    EXPECT_EQ(cli->msgEN, c.en);
    EXPECT_EQ(cli->hint, c.hint);
  }
}

// The separator is a slash with a space on each side, so "separator/here" stays whole. Later
// separators belong to the English half, and a leading one makes the Indonesian half empty.
TEST(SplitBilingual, SplitsAtTheFirstSeparator) {
  EXPECT_EQ(splitBilingual("satu / one / two", Language::Indonesian), "satu");
  EXPECT_EQ(splitBilingual("satu / one / two", Language::English), "one / two");
  EXPECT_EQ(splitBilingual("no separator/here", Language::English), "no separator/here");
  EXPECT_EQ(splitBilingual(" / x", Language::Indonesian), "");
}

}  // namespace
}  // namespace tavro
