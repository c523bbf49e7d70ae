#include "frame/app.hpp"

#include <exception>

#include "base/strings.hpp"
#include "base/uuid.hpp"

namespace tavro {
namespace {

constexpr const char* kRedacted = "[token]";

}  // namespace

namespace {

Error printJSON(Writer& w, const Json& value) {
  w.raw(writeJSON(value, JsonStyle{2, false})) << '\n';
  w.flush();
  if (w.failed()) return writeFailure(w);
  return {};
}

}  // namespace

bool canPick(const app& a) {
  return a.env.StdinTTY && a.env.StderrTTY && !a.jsonOut;
}

Result<bool> app::emit(const Json& value) const {
  if (!jsonOut) return false;
  if (Error e = printJSON(*env.Stdout, value)) return fail(e);
  return true;
}

bool isUsageError(const Error& err) {
  auto* cli = err.find<cliError>();
  return (cli && cli->usage) || err.find<cli::UsageError>();
}

Error app::setup(cli::Command& cmd, const cli::Args& args) {
  if (env.BeforeHandler) env.BeforeHandler();
  running = &cmd;
  runningArgs = args;
  cli::Flag* flag = cmd.flag("lang");
  std::string chosen =
      flag && flag->changed() ? langFlag : toLowerASCII(trimSpace(env.Getenv("TAVROHUB_LANG")));
  languageSettled_ = true;
  lang = chosen == "en" ? Language::English : Language::Indonesian;
  if (!chosen.empty() && chosen != "id" && chosen != "en") {
    return usageErrf<std::string>({"--lang harus id atau en, bukan %s", "--lang must be id or en, not %s"},
                                  chosen);
  }
  return {};
}

// A run that failed before its handler's hook (a parse error) still speaks the language asked for,
// or Indonesian when what was asked is not one.
void app::settleLanguageQuietly() {
  if (languageSettled_) return;
  std::string chosen = langFlag.empty() ? toLowerASCII(trimSpace(env.Getenv("TAVROHUB_LANG"))) : langFlag;
  lang = chosen == "en" ? Language::English : Language::Indonesian;
  languageSettled_ = true;
}

std::string app::redact(std::string text) const {
  return blotOut(std::move(text), sentToken, kRedacted);
}

int app::report(const Context& ctx, const cli::Command* cmd, const Error& err) {
  settleLanguageQuietly();
  Writer& w = *env.Stderr;
  if (auto* child = err.find<childExitError>()) return child->code;
  if (err.find<readerGoneError>()) return 1;
  auto* stop = err.find<interruptedError>();
  if (stop || ctx.done()) {
    if (!stop || !stop->quiet) {
      if (!w.atLineStart()) w << '\n';  // Ctrl-C at a prompt: the word goes on a line of its own
      w << t({"Dibatalkan.", "Canceled."}) << '\n';
    }
    if (stop && !(stop->note.empty() && stop->noteEN.empty()))
      w << pick(lang, stop->note, stop->noteEN) << '\n';
    w.flush();
    return 130;
  }
  if (isUsageError(err)) {
    std::string path = cmd ? cmd->commandPath() : "tavro";
    w << redact(formatError(err, lang))
      << tf<std::string>({"Jalankan '%s --help' untuk melihat cara pakai.", "Run '%s --help' for usage."},
                         path)
      << '\n';
    w.flush();
    return 2;
  }
  // The refused token is the variable's when that is the token this run sent (login's own check
  // sends the new one).
  const bool fromVariable = !sentToken.empty() && sentToken == trimSpace(env.Getenv("TAVROHUB_TOKEN"));
  w << redact(formatError(err, lang, fromVariable ? TokenOrigin::Environment : TokenOrigin::SignIn));
  // The link hint only for a 404 about the app itself: a variable, deployment or domain that is
  // missing says nothing about the link.
  auto* api = err.find<APIError>();
  const bool aboutTheApp =
      api && (api->Code.empty() || api->Code == "not_found" || api->Code == "app_not_found");
  if (api && api->Status == 404 && aboutTheApp && !linkPath.empty()) {
    w << tf<std::string>(
             {"Aplikasi diambil dari %s; bila aplikasinya sudah dihapus, hubungkan ulang: tavro link <app>",
              "The app comes from %s; if it was deleted, link again: tavro link <app>"},
             linkPath)
      << '\n';
  }
  w.flush();
  return 1;
}

namespace {

// Output that could not be written is no success, whatever the command: the run ends with 1. A
// reader that went away (`| head`) needs no word; any other failure is said once, with the
// system's reason, unless the command's own error already said it.
int withOutputChecked(const Env& env, const Error& commandError, int code) {
  env.Stderr->flush();
  const bool said = commandError &&
                    (commandError.find<readerGoneError>() || commandError.text().starts_with("write error"));
  if (env.Stdout->failed() && !env.Stdout->readerGone() && !said) {
    std::string reason = env.Stdout->failureReason();
    *env.Stderr << "Error: write error" << (reason.empty() ? "" : ": " + reason) << '\n';
    env.Stderr->flush();
  }
  if (code == 0 && (env.Stdout->failed() || env.Stderr->failed())) return 1;
  return code;
}

}  // namespace

int Main(const Context& ctx, const std::optional<std::vector<std::string>>& args, const Env& given) {
  Env env = withDefaults(given);
  app a(env, std::make_shared<KeySource>(newUUIDv4()));
  a.ctx = ctx;
  cli::ExecResult result;
  try {
    cli::Command root = a.rootCmd();
    result = cli::execute(root, args.value_or(std::vector<std::string>{}),
                          {env.Stdin, env.Stdout, env.Stderr}, ctx);
    env.Stdout->flush();
    int code = result.error ? a.report(ctx, result.command, result.error) : 0;
    return withOutputChecked(env, result.error, code);
  } catch (const std::exception& e) {
    // A bug, not an outcome: report it plainly instead of crashing.
    *env.Stderr << "Error: internal error: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace tavro
