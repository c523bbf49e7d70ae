/*
 * Lets a command ask for an argument that was left out. The validator accepts an empty argument
 * list only when canPick agrees, and the command then calls pickNumbered to get an index into its
 * own list. Numbers are shown from 1 but returned from 0, and the whole dialogue goes to standard
 * error, apart from the command's results.
 */
#include "commands/pick.hpp"

#include "base/strings.hpp"
#include "frame/errors.hpp"
#include "frame/prompt.hpp"

namespace tavro {

cli::ArgsValidator oneArgumentOrPicked(const app& a) {
  return [&a, exactlyOne = cli::exactArgs(1)](const cli::Command& c, const cli::Args& args) -> Error {
    if (args.empty() && canPick(a)) return {};
    return exactlyOne(c, args);
  };
}

Result<size_t> pickNumbered(app& a, const Context& ctx, const std::string& heading,
                            const std::vector<std::string>& choices, std::optional<size_t> current) {
  constexpr int kTries = 3;
  Writer& err = *a.env.Stderr;
  err << heading << '\n';
  for (size_t i = 0; i < choices.size(); ++i) {
    err << format("  %d) %s", i + 1, terminalSafe(choices[i]));
    if (current && *current == i) err << a.t({" (saat ini)", " (current)"});
    err << '\n';
  }
  // Kept across attempts so that input ending after a wrong number reports that number, not the
  // empty last line.
  Error wrong;  // the last number off the list
  for (int attempt = 1;; ++attempt) {
    err << a.tf<size_t>({"Nomor (1–%d): ", "Number (1–%d): "}, choices.size());
    err.flush();
    auto line = readLineOrEnd(ctx, *a.env.Stdin);
    if (!line) return fail(line.error());
    std::string typed = line->value_or("");
    size_t chosen = 0;
    // Digits only, six at most, so stoul cannot throw. With three choices "2" returns index 1,
    // while "0", "4" and "-1" are refused.
    bool number =
        !typed.empty() && typed.size() <= 6 && typed.find_first_not_of("0123456789") == std::string::npos;
    if (number) chosen = std::stoul(typed);
    if (number && chosen >= 1 && chosen <= choices.size()) return chosen - 1;
    // The input ended: nobody is there to ask again.
    if (!*line && wrong) return fail(wrong);
    wrong = usageErrf<std::string, size_t>(
        {"pilihan tidak valid: %q (nomor 1–%d)", "not a valid choice: %q (a number 1–%d)"}, typed,
        choices.size());
    if (attempt == kTries || !*line) return fail(wrong);
    err << formatErrorMessage(wrong, a.lang);
  }
}

}  // namespace tavro
