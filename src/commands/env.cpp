// env: an application's environment variables: list, set, unset, import and get.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/env_commands.hpp"
#include "commands/env_file.hpp"
#include "commands/resolve.hpp"
#include "deploy/watch.hpp"
#include "frame/output.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

// Reads and changes an application's environment variables through the API client of the resolved
// target. Set, unset and import check their local input first, then send one request that also
// says whether to apply the change, and hand the reply to reportEnvChange. List and get fetch the
// variables and print them, and only get can ask for real secret values. The commands share one
// envOpts, filled by the flags before a run function reads it; pull and run are given a pointer to
// its `app` field.
constexpr int64_t kMaxImport = 256 * 1024;

struct envOpts {
  std::string app;
  // Set, unset and import all bind their flag to this field and pass its opposite on: the requests
  // take "apply", so --no-apply sends false.
  bool noApply = false;
  // Bound to a flag of get alone.
  bool reveal = false;
};

// Values are printed as they came, with no masking here; the caller decides that by how it
// requests them. The secret column stays blank for ordinary variables.
void printEnv(app& a, const std::vector<api::EnvVar>& vars) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& v : vars) rows.push_back({v.Key, v.Value, v.IsSecret ? a.t({"ya", "yes"}) : "", v.Source});
  printTable(a.out(), {a.t({"KUNCI", "KEY"}), a.t({"NILAI", "VALUE"}), "SECRET", a.t({"SUMBER", "SOURCE"})},
             rows);
}

// Says what changed, and whether a redeploy applies it.
template <class... A>
Error reportEnvChange(app& a, const api::EnvResult& result, bool apply, const appRef& ref,
                      MsgFor<A...> message, const A&... args) {
  auto handled = a.emit(api::toJSON(result));
  if (!handled) return handled.error();
  if (*handled) return {};
  a.say(message, args...);
  // Three outcomes: a deployment in the reply is named with ways to follow it; no deployment after
  // --no-apply says the change waits for the next one; no deployment although applying was asked
  // for adds nothing to the message.
  if (result.Deployment) {
    const std::string words = appWords(a, ref.label());
    a.say({"Diterapkan dengan deploy %s. Pantau: tavro deployments %s",
           "Applied by deployment %s. Follow it: tavro deployments %s"},
          result.Deployment->ID, words);
    a.say({"Atau ikuti sampai selesai: tavro watch %s", "Or follow it to the end: tavro watch %s"}, words);
  } else if (!apply) {
    a.say({"Belum diterapkan; deploy berikutnya akan memakainya.",
           "Not applied yet; the next deployment will use it."});
  }
  return {};
}

Error runList(app& a, const Context& ctx, const cli::Args& args, const envOpts& opts) {
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto target = resolveAppTarget(a, ctx, *reference);
  if (!target) return target.error();
  // The last argument asks for real values. A listing always passes false, so showing a secret
  // takes an explicit get --reveal or a pull.
  auto vars = target->client->Variables(ctx, target->ref.ID, false);
  if (!vars) return vars.error();
  auto handled = emitList(a, *vars);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (vars->empty()) {
    a.say({"Belum ada environment variable. Atur dengan: tavro env set KUNCI=NILAI",
           "No environment variables yet. Set one with: tavro env set KEY=VALUE"});
    return {};
  }
  printEnv(a, *vars);
  return {};
}

// Parses every argument before resolving the application, so one malformed pair stops the command
// with nothing saved.
Error runSet(app& a, const Context& ctx, const cli::Args& args, const envOpts& opts) {
  std::vector<api::EnvInput> pairs;
  for (const auto& arg : args) {
    // Only the first "=" splits: URL=a=b gives the key URL and the value a=b, and DEBUG= gives an
    // empty value, which is accepted.
    auto assignment = parseAssignment(arg);
    if (!assignment) return usageErrf({"format harus KUNCI=NILAI: %s", "the format is KEY=VALUE: %s"}, arg);
    auto& [key, value] = *assignment;
    // A repeated key keeps its first place and takes the last value: A=1 B=2 A=3 sends A=3 and
    // B=2, and the message counts 2 variables.
    auto same =
        std::find_if(pairs.begin(), pairs.end(), [&](const api::EnvInput& p) { return p.Key == key; });
    if (same != pairs.end())
      same->Value = value;
    else
      pairs.push_back({key, value});
  }
  auto target = resolveAppTarget(a, ctx, opts.app);
  if (!target) return target.error();
  auto result = target->client->SetEnv(ctx, target->ref.ID, pairs, !opts.noApply);
  if (!result) return result.error();
  return reportEnvChange(a, *result, !opts.noApply, target->ref,
                         {"%d variabel disimpan di %s.", "%d variables saved on %s."},
                         static_cast<int>(pairs.size()), target->ref.label());
}

// Checks all names before any request, as runSet does. Repeated names are passed on and listed as
// given.
Error runUnset(app& a, const Context& ctx, const cli::Args& args, const envOpts& opts) {
  std::vector<std::string> keys;
  for (const auto& arg : args) {
    std::string key = trimSpace(arg);
    // Because "=" is not allowed in a name, `unset DEBUG=false` is refused as a usage error rather
    // than taken for DEBUG.
    if (!validEnvKey(key))
      return usageErrf({"nama variabel tidak valid: %s", "invalid variable name: %s"}, key);
    keys.push_back(key);
  }
  auto target = resolveAppTarget(a, ctx, opts.app);
  if (!target) return target.error();
  auto result = target->client->UnsetEnv(ctx, target->ref.ID, keys, !opts.noApply);
  if (!result) return result.error();
  return reportEnvChange(a, *result, !opts.noApply, target->ref,
                         {"Dihapus dari %s: %s", "Removed from %s: %s"}, target->ref.label(),
                         join(keys, ", "));
}

// Sends the file's text whole; no line is parsed here. The path is resolved against the
// application's working folder, while messages show the name as the user typed it.
Error runImport(app& a, const Context& ctx, const std::string& file, const envOpts& opts) {
  std::string path = sys::resolvePath(a.env.Dir, file);
  auto content = sys::readFile(path, kMaxImport, ctx);
  // Tested apart from other read errors to name the limit, 256 * 1024 = 262144 bytes, in a
  // readable form.
  if (!content && sys::isTooLarge(content.error()))
    return errf({"file %s lebih dari %s", "%s is larger than %s"}, file, humanBytes(kMaxImport));
  if (!content) {
    // A cancelled command can also make the read fail; its own error is returned then, not a
    // misleading "cannot read".
    if (Error e = ctx.err()) return e;
    std::string why = content.error().text();
    return errf({"file %s tidak bisa dibaca: %s", "cannot read %s: %s"}, file, why);
  }
  auto target = resolveAppTarget(a, ctx, opts.app);
  if (!target) return target.error();
  auto result = target->client->ImportEnv(ctx, target->ref.ID, *content, !opts.noApply);
  if (!result) return result.error();
  // The count comes from the reply, not from the file, and is 0 when the reply carries no
  // variables.
  int count = static_cast<int>(result->Vars ? result->Vars->size() : 0);
  return reportEnvChange(a, *result, !opts.noApply, target->ref,
                         {"%s diimpor ke %s (%d variabel).", "%s imported into %s (%d variables)."}, file,
                         target->ref.label(), count);
}

// Fetches all variables and searches them for an exact match; case counts, and blanks around the
// key are not dropped as they are in runUnset.
Error runGet(app& a, const Context& ctx, const std::string& key, const envOpts& opts) {
  auto target = resolveAppTarget(a, ctx, opts.app);
  if (!target) return target.error();
  auto vars = target->client->Variables(ctx, target->ref.ID, opts.reveal);
  if (!vars) return vars.error();
  for (const auto& v : *vars) {
    if (v.Key != key) continue;
    auto handled = a.emit(api::toJSON(v));
    if (!handled) return handled.error();
    if (*handled) return {};
    // Written directly to standard output as the bare value and one line end, with no label, so
    // that a script can capture it.
    a.env.Stdout->raw(v.Value) << '\n';
    if (v.IsSecret && !opts.reveal)
      a.note({"Nilai secret disamarkan; tambahkan --reveal untuk nilai asli.",
              "Secret values are masked; add --reveal for the real value."});
    return {};
  }
  // Reached only when no key matched. A variable that exists with an empty value was handled above
  // and prints an empty line.
  return withHint(
      errf({"variabel %s tidak ada di %s", "variable %s is not set on %s"}, key, target->ref.label()),
      {"Lihat daftar: tavro env", "List them: tavro env"});
}

// Builds what set, unset and import have in common. The caller still has to set `run`, and its
// lambda must hold `opts`: the flag is given a plain pointer into that object, which does not keep
// it alive.
cli::Command changeCmd(std::string use, cli::Text shortDesc, cli::ArgsValidator args, cli::Text noApplyUsage,
                       std::string example, std::shared_ptr<envOpts> opts) {
  cli::Command c;
  c.use = std::move(use);
  c.shortDesc = std::move(shortDesc);
  c.args = std::move(args);
  c.example = std::move(example);
  c.flags().boolVar(&opts->noApply, "no-apply", 0, false, std::move(noApplyUsage));
  return c;
}

}  // namespace

// Looser than shellName: MY-KEY passes here and can be set, yet envFileLine refuses to write it to
// a file. An empty key, or one with "=", a comma or a blank, such as "A,B", is refused.
bool validEnvKey(const std::string& key) {
  return !key.empty() && key.find_first_of("=, \t\r\n") == std::string::npos;
}

// As with domainsCmd, `a` is captured by reference and must outlive the command.
cli::Command envCmd(app& a) {
  auto opts = std::make_shared<envOpts>();
  cli::Command c;
  c.use = "env [app]";
  c.shortDesc = {"Environment variable aplikasi (env)", "Environment variables of an application"};
  c.longDesc = {
      "Tampilkan environment variable aplikasi. Nilai secret disamarkan; lihat nilai\n"
      "aslinya dengan tavro env get KUNCI --reveal (tercatat di audit log).\n\n"
      "Perubahan langsung diterapkan dengan deploy ulang konfigurasi, kecuali dengan\n--no-apply.",
      "Show an application's environment variables. Secret values are masked; see the\n"
      "real value with tavro env get KEY --reveal (recorded in the audit log).\n"
      "\n"
      "Changes take effect at once through a configuration redeploy, unless --no-apply\n"
      "is given."};
  c.example =
      "  tavro env\n  tavro env set DEBUG=false API_KEY=rahasia\n  tavro env unset DEBUG\n"
      "  tavro env import .env.production\n  tavro env get API_KEY --reveal";
  c.args = cli::maximumNArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Apps};
  c.persistentFlags()
      .stringVar(&opts->app, "app", 'a', "",
                 {"Aplikasi (nama atau ID); default dari .tavro/app.json",
                  "Application (name or ID); default from .tavro/app.json"})
      .completes(cli::CompletionSource::Apps);
  c.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runList(a, cmd.context(), args, *opts);
  };
  // listingForms is given the command as it stands here, with its flags and run set but no
  // subcommands yet; moving this call changes what it works from.
  c.addCommand(listingForms(c));

  cli::Command set = changeCmd(
      "set KUNCI=NILAI...", {"Atur environment variable (set)", "Set environment variables"},
      cli::minimumNArgs(1), {"Simpan saja, jangan deploy ulang sekarang", "Only save; do not redeploy now"},
      "  tavro env set DEBUG=false API_KEY=rahasia --app tokosaya", opts);
  set.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runSet(a, cmd.context(), args, *opts);
  };
  cli::Command unset = changeCmd(
      "unset KUNCI...", {"Hapus environment variable (unset)", "Remove environment variables"},
      cli::minimumNArgs(1), {"Hapus saja, jangan deploy ulang sekarang", "Only remove; do not redeploy now"},
      "  tavro env unset DEBUG OLD_KEY", opts);
  unset.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runUnset(a, cmd.context(), args, *opts);
  };
  cli::Command importing = changeCmd(
      "import <file>", {"Impor variabel dari file .env (import)", "Import variables from a .env file"},
      cli::exactArgs(1), {"Impor saja, jangan deploy ulang sekarang", "Only import; do not redeploy now"},
      "  tavro env import .env.production", opts);
  importing.argumentCompletion = {cli::CompletionSource::Files};
  importing.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runImport(a, cmd.context(), args[0], *opts);
  };
  // Built without changeCmd, since it changes nothing and has no use for --no-apply.
  cli::Command get;
  get.use = "get KUNCI";
  get.shortDesc = {"Tampilkan nilai satu variabel (get)", "Show the value of one variable"};
  get.longDesc = {
      "Cetak nilai satu variabel saja (cocok untuk skrip). Nilai secret disamarkan\n"
      "kecuali dengan --reveal, yang tercatat di audit log.",
      "Print the value of one variable alone (fit for scripts). A secret value is masked\n"
      "unless --reveal is given, which is recorded in the audit log."};
  get.example = "  tavro env get DATABASE_URL --reveal";
  get.args = cli::exactArgs(1);
  get.flags().boolVar(&opts->reveal, "reveal", 0, false,
                      {"Tampilkan nilai asli secret (tercatat di audit log)",
                       "Show the real value of a secret (recorded in the audit log)"});
  get.run = [&a, opts](cli::Command& cmd, const cli::Args& args) {
    return runGet(a, cmd.context(), args[0], *opts);
  };

  c.addCommand(std::move(set));
  c.addCommand(std::move(unset));
  c.addCommand(std::move(importing));
  c.addCommand(std::move(get));
  // The flags are not parsed yet, so `app` is still empty here; passing its address lets pull and
  // run read the final value later. The pointer stays valid as long as some run lambda holds
  // `opts`.
  c.addCommand(envPullCmd(a, &opts->app));
  c.addCommand(envRunCmd(a, &opts->app));
  return c;
}  // namespace tavro

}  // namespace tavro
