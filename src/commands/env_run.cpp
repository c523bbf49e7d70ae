// env run: a local command with the app's variables in its environment.
#include <memory>

#include "api/client.hpp"
#include "commands/env_commands.hpp"
#include "commands/local_program.hpp"
#include "commands/resolve.hpp"

namespace tavro {
namespace {

// Turns the parsed command line into a child process that sees an app's variables. envRunCmd
// builds the command and shares one options object between the flag parser and the handler;
// runEnvRun then finds the program, resolves the app, fetches its variables, merges them with the
// local environment and starts the program. Each step returns its error at once, so the program
// starts only when all the earlier ones have succeeded.
struct runOpts {
  bool keepLocal = false;
};

Error runEnvRun(app& a, const Context& ctx, const std::string& appFlag, const cli::Args& args,
                const runOpts& opts) {
  // Looked up before the app is resolved, so a mistyped command fails without fetching real
  // values, a read the help text says is recorded in the audit log. args[0] exists because the
  // command demands at least one argument.
  auto program = findLocalProgram(a, args[0]);
  if (!program) {
    return withHint(errf({"perintah tidak ditemukan: %s", "command not found: %s"}, args[0]),
                    {"Periksa namanya, atau sebut path-nya.", "Check the name, or give its path."});
  }
  auto target = resolveAppTarget(a, ctx, appFlag);
  if (!target) return target.error();
  auto vars = target->client->Variables(ctx, target->ref.ID, true);
  if (!vars) return vars.error();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& v : *vars) pairs.emplace_back(v.Key, v.Value);
  auto environment = childEnvironment(a.env.Environ(), pairs, opts.keepLocal);
  if (!environment) return environment.error();
  // The path found replaces the typed name, and only what follows it is passed on: "npm run dev"
  // gives the arguments "run" and "dev".
  return runLocalProgram(a, ctx,
                         {*program, cli::Args(args.begin() + 1, args.end()), std::move(*environment), ""});
}

}  // namespace

cli::Command envRunCmd(app& a, const std::string* appFlag) {
  // Shared with the handler below, which keeps the options alive after this function returns; the
  // flag parser writes into the same object. appFlag is a plain pointer read only when the command
  // runs, so its string must live until then.
  auto opts = std::make_shared<runOpts>();
  cli::Command c;
  c.use = "run [flags] -- PERINTAH [ARG...]";
  c.shortDesc = {"Jalankan perintah lokal dengan variabel aplikasi (run)",
                 "Run a local command with the application's variables"};
  c.longDesc = {
      "Jalankan perintah di komputer ini dengan variabel aplikasi (nilai asli, tercatat\n"
      "di audit log) ditambahkan ke environment. Nilai aplikasi menang atas variabel\n"
      "lokal yang bernama sama, kecuali dengan --keep-local. Kode keluar perintah itu\n"
      "menjadi kode keluar tavro; Ctrl-C sampai ke perintah itu.",
      "Run a command on this computer with the application's variables (real values,\n"
      "recorded in the audit log) added to its environment. The application's value wins\n"
      "over a local variable of the same name, unless --keep-local is given. The command's\n"
      "exit code becomes tavro's; Ctrl-C reaches the command."};
  c.example = "  tavro env run -- npm run dev\n  tavro env run --app tokosaya -- python manage.py migrate";
  c.args = cli::minimumNArgs(1);
  c.flagsBeforeArgsOnly = true;
  c.flags().boolVar(
      &opts->keepLocal, "keep-local", 0, false,
      {"Variabel lokal menang atas variabel aplikasi", "Local variables win over the application's"});
  c.run = [&a, opts, appFlag](cli::Command& cmd, const cli::Args& args) {
    return runEnvRun(a, cmd.context(), *appFlag, args, *opts);
  };
  return c;
}

}  // namespace tavro
