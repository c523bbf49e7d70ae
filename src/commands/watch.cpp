// Following a deployment that is already under way, or reading how one ended.
#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/history.hpp"
#include "commands/resolve.hpp"
#include "deploy/watch.hpp"

namespace tavro {
namespace {

// Filled through pointers while the flags are parsed and read later by runWatch. All three stay
// text, so that runWatch does the checking and reports the errors.
struct watchOpts {
  std::string app;
  std::string deployment;
  std::string timeout;
};

// The deployment asked for: the app's latest, the full ID, or a unique prefix of a recent one.
Result<std::string> watchedID(const Context& ctx, api::Client& client, const api::AppDetail& detail,
                              const std::string& id) {
  if (!id.empty()) return namedDeployment(ctx, client, detail, id, "-d");
  // One entry is enough, as only the front is used; this relies on the list starting with the
  // newest deployment.
  auto history = client.Deployments(ctx, detail.ID, 1);
  if (!history) return fail(history.error());
  if (history->empty()) {
    return fail(withHint(errf({"%s belum punya deploy", "%s has no deployments yet"}, detail.Name),
                         {"Mulai dengan: tavro deploy", "Start one with: tavro deploy"}));
  }
  return history->front().ID;
}

// The timeout and the application argument are checked before fetchApp, so a mistyped option fails
// without reading the application first.
Error runWatch(app& a, const Context& ctx, const cli::Args& args, const watchOpts& opts) {
  auto timeout = parseWatchTimeout(opts.timeout);
  if (!timeout) return timeout.error();
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto fetched = fetchApp(a, ctx, *reference);
  if (!fetched) return fetched.error();
  // Both references point into `fetched`, which therefore has to stay in scope until watchToEnd
  // returns.
  api::Client& client = *fetched->client;
  const api::AppDetail& detail = fetched->detail;
  // Trimming makes a blank -d the same as none, so the latest deployment is followed.
  auto id = watchedID(ctx, client, detail, trimSpace(opts.deployment));
  if (!id) return id.error();
  // watchedID yields only an ID; this read supplies the status for the message and the starting
  // state for watchToEnd.
  auto deployment = client.Deployment(ctx, *id);
  if (!deployment) return deployment.error();
  a.say({"Memantau deploy %s (%s)…", "Following deployment %s (%s)…"}, deployment->ID, deployment->Status);
  return watchToEnd(a, ctx, client, *deployment, detail.Name, detail.URL,
                    {"Deploy selesai. Aplikasi live di %s", "Done. The app is live at %s"}, *timeout);
}

}  // namespace

cli::Command watchCmd(app& a) {
  // Shared because the flags keep pointers into it after this function returns. The handler made
  // by runWith holds a copy of the shared pointer, which keeps those fields alive for as long as
  // the command has its run function.
  auto opts = std::make_shared<watchOpts>();
  cli::Command c;
  c.use = "watch [app]";
  c.shortDesc = {"Pantau deploy sampai selesai, atau baca log build-nya (watch)",
                 "Watch a deploy until it ends, or read its build log"};
  c.longDesc = {
      "Ikuti deploy seperti saat deploy: log build, status, lalu hasilnya. Tanpa -d,\n"
      "deploy terbaru aplikasi. Deploy yang sudah selesai ditampilkan log build\n"
      "lengkapnya dan hasilnya. Ctrl-C berhenti memantau; deploy tetap berjalan.",
      "Follow a deploy as deploy does: the build log, the status, then the outcome. Without -d,\n"
      "the application's newest deploy. For a deploy that has ended, its whole build log and its\n"
      "outcome are shown. Ctrl-C stops watching; the deploy goes on."};
  c.example = "  tavro watch\n  tavro watch tokosaya -d 1f0c9e2a";
  // Sets up both ways of naming the application, the argument and --app; appFromArgs turns the two
  // into one reference when the command runs.
  takeAppArgument(c, &opts->app);
  c.flags()
      .stringVar(&opts->deployment, "deployment", 'd', "",
                 {"ID deploy (atau awalan uniknya); default deploy terbaru",
                  "Deploy ID (or a unique prefix of it); default the newest deploy"})
      .completes(cli::CompletionSource::Deployments);
  addWatchTimeoutFlag(c, &opts->timeout);
  c.run = runWith(a, opts, runWatch);
  return c;
}

}  // namespace tavro
