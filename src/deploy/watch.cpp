#include "deploy/watch.hpp"

#include <atomic>
#include <thread>

#include "api/follow.hpp"
#include "api/retry.hpp"
#include "api/sse.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"

namespace tavro {
namespace {

// The build log's progress over the reconnects of one watch.
struct LogState {
  int64_t lastSeq = 0;
  std::string lastStage;
};

// Cancels a context once `quiet` has passed without touch(): a build log that has gone silent.
class QuietAlarm {
 public:
  QuietAlarm(Context ctx, Duration quiet) : ctx_(std::move(ctx)), quiet_(quiet) {
    touch();
    thread_ = std::thread([this] { watch(); });
  }
  ~QuietAlarm() {
    over_ = true;
    ctx_.cancel();  // wakes the watch; the stream it guarded is over
    thread_.join();
  }
  QuietAlarm(const QuietAlarm&) = delete;
  QuietAlarm& operator=(const QuietAlarm&) = delete;

  void touch() { last_ = Clock::now().time_since_epoch().count(); }
  bool rang() const { return rang_; }

 private:
  void watch() {
    for (;;) {
      auto due = Clock::time_point(Clock::duration(last_.load())) + quiet_;
      if (Clock::now() >= due) {
        rang_ = !over_;
        ctx_.cancel();
        return;
      }
      if (api::sleepCtx(ctx_, due - Clock::now())) return;
    }
  }

  Context ctx_;
  Duration quiet_;
  std::atomic<Clock::rep> last_{0};
  std::atomic<bool> rang_{false};
  std::atomic<bool> over_{false};
  std::thread thread_;
};

bool ended(const std::string& status) {
  return status == "live" || status == "failed" || status == "canceled" || status == "superseded";
}

Error handleLogEvent(app& a, LogState& state, const std::string& name, const std::string& data,
                     api::FollowTurn& turn) {
  if (name == "error") return api::streamError(name, data, "", {});
  if (name != "logs") return {};
  api::BuildLogsEvent event;
  auto parsed = parseJSON(data);
  Error bad = parsed ? api::fromJSON(event, *parsed) : parsed.error();
  if (bad) return errorf("invalid logs event: %w", bad);
  Writer& out = a.out();
  for (const auto& line : event.Lines.value_or(std::vector<api::BuildLogLine>{})) {
    if (line.Seq <= state.lastSeq) continue;
    if (!line.Stage.empty() && line.Stage != state.lastStage) {
      out << "==> " << line.Stage << '\n';
      state.lastStage = line.Stage;
    }
    std::string text = line.Line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    out.raw(text) << '\n';  // the build's own words as they are: its colours too
    state.lastSeq = line.Seq;
  }
  out.flush();
  if (event.NextSeq > state.lastSeq) state.lastSeq = event.NextSeq;
  turn.progress = true;
  if (event.Done) {
    turn.finished = true;
    return api::errStopStream();
  }
  return {};
}

std::string statusText(app& a, const std::string& status) {
  if (status == "queued") return a.t({"antre", "queued"});
  if (status == "building") return a.t({"build berjalan", "building"});
  if (status == "deploying") return a.t({"menjalankan versi baru", "starting the new version"});
  if (status == "live") return "live";
  if (status == "failed") return a.t({"gagal", "failed"});
  if (status == "canceled") return a.t({"dibatalkan", "canceled"});
  if (status == "superseded")
    return a.t({"digantikan deploy yang lebih baru", "superseded by a newer deployment"});
  return status;
}

Error deployFailure(const api::Deployment& d) {
  std::optional<ErrorInfo> info = d.Error;
  if (!info && d.Build) info = d.Build->Error;
  if (d.Status == "canceled") return errorInfoError({"Deploy dibatalkan", "Deployment canceled"}, info);
  if (d.Status == "superseded") {
    return errf({"Deploy digantikan oleh deploy yang lebih baru", "Deployment superseded by a newer one"});
  }
  if (info) return errorInfoError({"Deploy gagal", "Deployment failed"}, info);
  return withHint(errf({"Deploy gagal", "Deployment failed"}),
                  {"Lihat log aplikasi: tavro logs", "See the app logs: tavro logs"});
}

}  // namespace

std::string appWords(const app& a, const std::string& name) {
  return a.orgFlag.empty() ? name : name + " --org " + a.orgFlag;
}

void sayFollowUp(const app& a, const std::string& name) {
  const std::string words = appWords(a, name);
  a.say({"Pantau dengan: tavro deployments %s", "Follow it with: tavro deployments %s"}, words);
  a.say({"Atau ikuti sampai selesai: tavro watch %s", "Or follow it to the end: tavro watch %s"}, words);
}

Error leaveRunning(app& a, const api::Deployment& started, const std::string& name) {
  auto handled = a.emit(api::toJSON(started));
  if (!handled) return handled.error();
  if (!*handled) sayFollowUp(a, name);
  return {};
}

void addWatchTimeoutFlag(cli::Command& c, std::string* value) {
  c.flags().stringVar(value, "timeout", 0, "",
                      {"Berhenti memantau setelah durasi ini (mis. 10m); deploy tetap berjalan",
                       "Stop watching after this duration (e.g. 10m); the deploy goes on"});
}

Result<std::optional<WatchTimeout>> parseWatchTimeout(const std::string& text) {
  std::string value = trimSpace(text);
  if (value.empty()) return std::optional<WatchTimeout>();
  auto nanos = parseDurationText(value);
  if (!nanos || *nanos <= 0) {
    return fail(usageErrf(
        {"--timeout tidak valid: %s (contoh: 10m, 1h30m)", "invalid --timeout: %s (for example 10m, 1h30m)"},
        value));
  }
  return std::optional<WatchTimeout>(WatchTimeout{Duration(*nanos), value});
}

Error watchToEnd(app& a, const Context& ctx, api::Client& client, const api::Deployment& started,
                 const std::string& name, const std::string& appURL, Msg<std::string> done,
                 const std::optional<WatchTimeout>& timeout) {
  auto outcome = waitDeployment(a, ctx, client, started, name, timeout);
  if (!outcome) return outcome.error();
  if (auto printed = a.emit(api::toJSON(outcome->deployment)); !printed) return printed.error();
  if (outcome->failure) return outcome->failure;
  a.say(done, firstNonEmpty({outcome->deployment.URL, appURL}));
  return {};
}

namespace {

// One stretch of the build log: until it ends, or until `alarm` finds it silent.
Error streamLogStretch(app& a, const Context& ctx, api::Client& client, const std::string& buildID,
                       LogState& state, QuietAlarm& alarm) {
  api::FollowRules rules;
  rules.giveUpAt = 3;
  rules.query = [&state]() -> std::optional<api::Query> {
    if (state.lastSeq == 0) return std::nullopt;
    return api::Query{{"after", {std::to_string(state.lastSeq)}}};
  };
  rules.wait = [&a](int fruitless) { return a.reconnectWait(fruitless); };
  return api::followStream(ctx, client, api::apiPath({"/v1/builds/", buildID, "/logs/stream"}), rules,
                           [&](const std::string& name, const std::string& data, api::FollowTurn& turn) {
                             alarm.touch();
                             return handleLogEvent(a, state, name, data, turn);
                           });
}

}  // namespace

Error streamDeploymentLog(app& a, const Context& ctx, api::Client& client,
                          const api::Deployment& deployment) {
  LogState state;
  for (;;) {
    Context stretch = ctx.withCancel();
    Error err;
    bool silent = false;
    {
      QuietAlarm alarm(stretch, a.env.QuietLogCheck);
      err = streamLogStretch(a, stretch, client, deployment.BuildID, state, alarm);
      silent = alarm.rang() && err;
    }
    if (!silent || ctx.done()) return err;
    // Silent for a while: a server may leave the log of an ended deployment open.
    auto now = client.Deployment(ctx, deployment.ID);
    if (!now) return ctx.done() ? ctx.err() : Error{};  // the status polling that follows reports it
    if (ended(now->Status)) return {};
  }
}

Result<WatchOutcome> waitDeployment(app& a, const Context& outer, api::Client& client,
                                    const api::Deployment& started, const std::string& name,
                                    const std::optional<WatchTimeout>& timeout) {
  const std::string words = appWords(a, name);
  Error interruption =
      interrupted("Deploy tetap berjalan di server. Pantau dengan: tavro deployments " + words +
                      "\nAtau ikuti sampai selesai: tavro watch " + words,
                  "The deployment keeps running on the server. Follow it with: tavro deployments " + words +
                      "\nOr follow it to the end: tavro watch " + words);
  // The watch's own context: the run's, ended by the timeout too.
  const Context ctx = timeout ? outer.withTimeout(timeout->after) : outer;
  auto stoppedBy = [&]() -> Error {
    if (outer.done() || !timeout) return interruption;
    return withHint(errf({"deploy %s masih berjalan di server setelah %s",
                          "deployment %s is still running on the server after %s"},
                         started.ID, timeout->text),
                    {"Pantau dengan: tavro watch %s -d %s", "Follow it with: tavro watch %s -d %s"}, name,
                    started.ID);
  };
  if (!started.BuildID.empty()) {
    if (Error e = streamDeploymentLog(a, ctx, client, started)) {
      if (ctx.done()) return fail(stoppedBy());
      std::string shown = a.redact(trimSpace(formatErrorMessage(e, a.lang)));
      a.note({"Log build tidak bisa ditampilkan: %s", "Cannot show the build log: %s"}, shown);
    }
  }
  std::string lastStatus;
  for (;;) {
    auto d = client.Deployment(ctx, started.ID);
    if (!d) {
      if (ctx.done()) return fail(stoppedBy());
      return fail(d.error());
    }
    if (d->Status != lastStatus) {
      *a.env.Stderr << "Status: " << statusText(a, d->Status) << '\n';
      a.env.Stderr->flush();
      lastStatus = d->Status;
    }
    if (d->Status == "live") return WatchOutcome{*d, {}};
    if (ended(d->Status)) return WatchOutcome{*d, deployFailure(*d)};
    if (api::sleepCtx(ctx, a.env.PollInterval)) return fail(stoppedBy());
  }
}

}  // namespace tavro
