/*
 * Lists an app's deployments and starts an earlier one again. Both commands settle which app is
 * meant, fetch its details and use the current deployment ID found there: the listing to mark a
 * row, the rollback to find where "earlier" begins. A rollback target comes either from the user,
 * through namedDeployment, or from previousLive, and the deployment that results is then watched
 * to its end or left running. The searches count on history arriving newest first.
 */
#include "commands/history.hpp"

#include <memory>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "deploy/watch.hpp"
#include "frame/output.hpp"

namespace tavro {
namespace {

// How far back a target is searched for. An older deployment can still be named by its full ID,
// which needs no search.
constexpr int kTargetSearch = 100;

struct historyOpts {
  std::string app;
  int limit = 20;
};

struct rollbackOpts {
  std::string app;
  std::string to;
  bool noWait = false;
  std::string timeout;
};

// The app is resolved first, since both the history request and the current-row mark need its
// details. Any failure on the way is returned before anything is printed.
Error runDeployments(app& a, const Context& ctx, const cli::Args& args, const historyOpts& opts) {
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto fetched = fetchApp(a, ctx, *reference);
  if (!fetched) return fetched.error();
  auto history = fetched->client->Deployments(ctx, fetched->detail.ID, opts.limit);
  if (!history) return history.error();
  // True means the list has already been dealt with, so neither the empty-list message nor the
  // table may follow it.
  auto handled = emitList(a, *history);
  if (!handled) return handled.error();
  if (*handled) return {};
  if (history->empty()) {
    a.say(
        {"Belum ada deploy. Mulai dengan: tavro deploy", "No deployments yet. Start one with: tavro deploy"});
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& d : *history) {
    // The mark compares IDs, not statuses, so it follows what the app's details call current.
    // Cells here must keep the order of the headers below.
    rows.push_back({d.ID == fetched->detail.CurrentDeploymentID ? "*" : " ", d.ID, d.Status, d.Trigger,
                    fmtTime(d.CreatedAt), deploymentNote(a, d)});
  }
  printTable(a.out(),
             {" ", "ID", "STATUS", a.t({"PEMICU", "TRIGGER"}), a.t({"DIBUAT", "CREATED"}),
              a.t({"KETERANGAN", "DETAILS"})},
             rows);
  return {};
}

// A target given by the user is only resolved to an ID here; the live-and-has-an-image test
// applies just to the default choice. Without one, finding no candidate is an error, so a returned
// string is a deployment to request.
Result<std::string> rollbackTarget(const Context& ctx, api::Client& client, const api::AppDetail& detail,
                                   const std::string& to) {
  if (!to.empty()) return namedDeployment(ctx, client, detail, to, "--to");
  auto history = client.Deployments(ctx, detail.ID, kTargetSearch);
  if (!history) return fail(history.error());
  if (auto target = previousLive(*history, detail.CurrentDeploymentID)) return *target;
  return fail(
      withHint(errf({"tidak ada deploy sebelumnya yang bisa dipakai untuk rollback",
                     "there is no earlier deployment to roll back to"}),
               {"Hanya deploy yang pernah live yang bisa dipakai. Lihat riwayat: tavro deployments %s",
                "Only deployments that went live can be used. See the history: tavro deployments %s"},
               detail.Name));
}

Error runRollback(app& a, const Context& ctx, const cli::Args& args, const rollbackOpts& opts) {
  // Parsed before any request, so a malformed timeout cannot surface after the rollback has
  // already started.
  auto timeout = parseWatchTimeout(opts.timeout);
  if (!timeout) return timeout.error();
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  auto fetched = fetchApp(a, ctx, *reference);
  if (!fetched) return fetched.error();
  api::Client& client = *fetched->client;
  const api::AppDetail& detail = fetched->detail;
  // Trimmed, so a --to of nothing but spaces counts as not given and the default target is used.
  auto target = rollbackTarget(ctx, client, detail, trimSpace(opts.to));
  if (!target) return target.error();
  a.say({"Rollback %s ke deploy %s…", "Rolling %s back to deployment %s…"}, detail.Name, *target);
  // A rollback is a deployment of its own: from here on it is the new ID in the answer, not the
  // target's, that is announced, left running or watched.
  auto started = client.Rollback(ctx, detail.ID, *target);
  if (!started) return started.error();
  a.say({"Deploy %s dimulai.", "Deployment %s started."}, started->ID);
  if (opts.noWait) return leaveRunning(a, *started, detail.Name);
  return watchToEnd(a, ctx, client, *started, detail.Name, detail.URL,
                    {"Rollback selesai. Aplikasi live di %s", "Rolled back. The app is live at %s"},
                    *timeout);
}

}  // namespace

std::string shortID(const std::string& id) {
  return id.substr(0, 8);
}

// Builds up to three parts and joins those present with " · ", for example "rollback to 1f0c9e2a ·
// abc1234 Fix login". A deployment with none of them gives an empty string.
std::string deploymentNote(app& a, const api::Deployment& d) {
  std::vector<std::string> parts;
  if (!d.RollbackOf.empty()) parts.push_back(a.t({"rollback ke ", "rollback to "}) + shortID(d.RollbackOf));
  if (d.Build && !d.Build->CommitSHA.empty()) {
    const std::string& message = d.Build->CommitMessage;
    std::string firstLine = message.substr(0, message.find('\n'));
    // Only the message's first line is used, cut to 50; without a newline, find gives npos and
    // substr takes it whole. Trimming drops the space left after the hash when the message is
    // empty.
    parts.push_back(trimSpace(d.Build->CommitSHA.substr(0, 7) + " " + truncateText(firstLine, 50)));
  }
  // The deployment's own error goes before its build's. The last branch is reached only when both
  // are absent, and yields the empty d.Error so that the reference still has an object to bind to.
  const std::optional<ErrorInfo>& info = d.Error ? d.Error : d.Build ? d.Build->Error : d.Error;
  // An error is shown only beside a status that explains it; one recorded on a deployment in
  // another status stays out of the cell.
  if (info && (d.Status == "failed" || d.Status == "canceled"))
    parts.push_back(truncateText(pick(a.lang, info->Message, info->MessageEN), 80));
  std::string note;
  for (const auto& p : parts) note += (note.empty() ? "" : " · ") + p;
  return note;
}

Result<std::string> namedDeployment(const Context& ctx, api::Client& client, const api::AppDetail& detail,
                                    const std::string& id, const std::string& flag) {
  // A full ID is returned as it is, with no history request and no check that it belongs to this
  // app's history.
  if (isUUID(id)) return id;
  // Checked before the history is fetched, so a short prefix costs no request. It is refused even
  // if it would match just one deployment.
  if (id.size() < 4) {
    return fail(usageErrf({"%s terlalu pendek; tulis ID deploy atau minimal 4 karakter awalnya",
                           "%s is too short; give the deployment ID or at least its first 4 characters"},
                          flag));
  }
  auto history = client.Deployments(ctx, detail.ID, kTargetSearch);
  if (!history) return fail(history.error());
  // All matches are collected instead of stopping at the first, because a second one makes the
  // prefix ambiguous: with "1f0c9e2a" and "1f0c77b1", "1f0c" is refused while "1f0c9" picks the
  // first.
  std::vector<std::string> matches;
  for (const auto& d : *history)
    if (d.ID.starts_with(id)) matches.push_back(d.ID);
  if (matches.size() == 1) return matches[0];
  if (matches.empty()) {
    return fail(withHint(
        errf({"deploy %s tidak ditemukan di riwayat %s", "deployment %s not found in the history of %s"}, id,
             detail.Name),
        {"Lihat riwayat: tavro deployments %s", "See the history: tavro deployments %s"}, detail.Name));
  }
  return fail(usageErrf({"awalan %s cocok dengan beberapa deploy; tulis lebih panjang",
                         "the prefix %s matches several deployments; type more of it"},
                        id));
}

std::optional<std::string> previousLive(const std::vector<api::Deployment>& history,
                                        const std::string& currentID) {
  // Stays 0 when there is no current deployment or the history does not hold it, so the search
  // then starts at the newest entry.
  size_t from = 0;
  if (!currentID.empty()) {
    for (size_t i = 0; i < history.size(); ++i)
      if (history[i].ID == currentID) from = i + 1;
  }
  // Walks from newer to older and takes the first that fits. With current C in [D failed, C live,
  // B failed, A superseded], from is 2: B is passed over for its status and A is returned if it
  // has an image.
  for (size_t i = from; i < history.size(); ++i) {
    const api::Deployment& d = history[i];
    if (d.ID == currentID) continue;
    // "superseded" counts as well as "live", since a deployment replaced by a later one no longer
    // has the live status. The image is required because it is what a rollback runs again.
    if ((d.Status == "live" || d.Status == "superseded") && !d.Image.empty()) return d.ID;
  }
  return std::nullopt;
}

cli::Command deploymentsCmd(app& a) {
  auto opts = std::make_shared<historyOpts>();
  cli::Command c;
  c.use = "deployments [app]";
  c.aliases = {"releases"};
  c.shortDesc = {"Riwayat deploy (deployments)", "Deploy history"};
  c.longDesc = {"Riwayat deploy aplikasi, terbaru di atas. Tanda * menandai deploy yang sedang live.",
                "The application's deploy history, newest first. A * marks the deploy that is live."};
  takeAppArgument(c, &opts->app);
  // The default 20 is also the field's initial value in historyOpts; change both together.
  c.flags().intVar(&opts->limit, "limit", 'n', 20,
                   {"Jumlah deploy yang ditampilkan", "Number of deploys shown"});
  c.run = runWith(a, opts, runDeployments);
  return c;
}

cli::Command rollbackCmd(app& a) {
  auto opts = std::make_shared<rollbackOpts>();
  cli::Command c;
  c.use = "rollback [app]";
  c.shortDesc = {"Kembali ke deploy sebelumnya (rollback)", "Go back to an earlier deploy"};
  c.longDesc = {
      "Jalankan lagi image dari deploy yang pernah live. Tanpa --to, kembali ke deploy\n"
      "live sebelum deploy yang sedang berjalan. Environment variable yang dipakai\n"
      "adalah yang berlaku sekarang.",
      "Run again the image of a deploy that was once live. Without --to, go back to the live\n"
      "deploy before the current one. The environment variables used are the current ones."};
  c.example = "  tavro rollback\n  tavro rollback tokosaya --to 1f0c9e2a-…";
  takeAppArgument(c, &opts->app);
  // Completion offers deployments, while a prefix typed by hand is resolved later by
  // namedDeployment.
  c.flags()
      .stringVar(
          &opts->to, "to", 0, "",
          {"ID deploy tujuan (atau awalan uniknya); default deploy live sebelumnya",
           "ID of the deploy to go back to (or a unique prefix of it); default the previous live deploy"})
      .completes(cli::CompletionSource::Deployments);
  c.flags().boolVar(&opts->noWait, "no-wait", 0, false,
                    {"Jangan tunggu rollback selesai", "Do not wait for the rollback to finish"});
  addWatchTimeoutFlag(c, &opts->timeout);
  c.run = runWith(a, opts, runRollback);
  return c;
}

}  // namespace tavro
