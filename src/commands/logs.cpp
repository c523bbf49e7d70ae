// logs: a page of an app's log history, or its new lines as they come (-f), followed across drops.
#include "commands/logs.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <memory>

#include "api/client.hpp"
#include "api/follow.hpp"
#include "api/sse.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "sys/local_time.hpp"
#include "sys/sha256.hpp"

namespace tavro {
namespace {

// The sixth connection in a row without a line ends the follow.
constexpr int kGiveUpAt = 6;
constexpr int64_t kDaySeconds = 24 * 3600;
// The server's default page of history: a full page may have left older lines out.
constexpr size_t kHistoryPage = 500;

struct logsOpts {
  std::string app;
  std::string query;
  std::string since;
  bool follow = false;
  bool retry = false;
  int limit = 0;
};

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2026-12-07T10:00:00", "2026-12-07 10:00" or "2026-12-07", read in local time.
std::optional<int64_t> localDateTime(const std::string& v) {
  static const std::string_view kShapes[] = {"dddd-dd-ddTdd:dd:dd", "dddd-dd-dd dd:dd", "dddd-dd-dd"};
  auto fits = [&](std::string_view shape) {
    if (shape.size() != v.size()) return false;
    for (size_t i = 0; i < v.size(); ++i)
      if (shape[i] == 'd' ? !(v[i] >= '0' && v[i] <= '9') : v[i] != shape[i]) return false;
    return true;
  };
  if (std::none_of(std::begin(kShapes), std::end(kShapes), fits)) return std::nullopt;
  auto number = [&](size_t at, size_t len) { return std::stoi(v.substr(at, len)); };
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  int hour = v.size() > 10 ? number(11, 2) : 0, minute = v.size() > 10 ? number(14, 2) : 0;
  int second = v.size() == 19 ? number(17, 2) : 0;
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, month)) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  return sys::localToUnix(year, month, day, hour, minute, second);
}

Error sinceError(const std::string& value) {
  return usageErrf({"--since tidak valid: %s (contoh: 30m, 2h, 1d, 2026-12-07)",
                    "invalid --since: %s (examples: 30m, 2h, 1d, 2026-12-07)"},
                   value);
}

// The short instance name: what follows the last "-" of the pod.
std::string shortPod(const std::string& pod) {
  auto dash = pod.rfind('-');
  if (dash == std::string::npos || dash + 1 == pod.size()) return pod;
  return pod.substr(dash + 1);
}

void printLogLine(app& a, bool follow, const api::LogLine& line) {
  if (a.jsonOut) {
    if (follow) a.env.Stdout->raw(writeJSON(api::toJSON(line), JsonStyle{0, true})) << '\n';
    return;
  }
  std::string message = line.Message;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  std::string prefix = line.Pod.empty() ? "" : "[" + shortPod(line.Pod) + "] ";
  Writer& out = *a.env.Stdout;
  out << sys::localSecondText(line.Time) << ' ' << prefix;
  out.raw(message) << '\n';  // the app's own words as they are: its colours too
}

// Lines counted as a multiset of digests (a line is its time, instance and text), the oldest
// forgotten first: what is remembered is bounded in bytes, however long the lines.
class LineCounts {
 public:
  void add(const std::string& digest) {
    ++counts_[digest];
    order_.push_back(digest);
    if (order_.size() > kRemembered) {
      forgetOldest(order_.front());
      order_.pop_front();
    }
  }
  // Takes one occurrence of the line (the oldest), if one is counted; whether one was.
  bool take(const std::string& digest) {
    if (!lower(counts_, digest)) return false;
    ++taken_[digest];
    return true;
  }
  void clear() {
    counts_.clear();
    taken_.clear();
    order_.clear();
  }

 private:
  using Counts = std::map<std::string, int>;
  static bool lower(Counts& counts, const std::string& digest) {
    auto it = counts.find(digest);
    if (it == counts.end()) return false;
    if (--it->second == 0) counts.erase(it);
    return true;
  }
  // The oldest occurrence goes: one already taken is only forgotten, else it stops being counted.
  void forgetOldest(const std::string& digest) {
    if (!lower(taken_, digest)) lower(counts_, digest);
  }

  static constexpr size_t kRemembered = 4096;
  Counts counts_;  // occurrences still to be matched
  Counts taken_;   // occurrences matched, still in order_
  std::deque<std::string> order_;
};

std::string digestOf(const api::LogLine& l) {
  sys::Sha256 h;
  std::string key =
      std::to_string(l.Time.unixSeconds()) + "." + std::to_string(l.Time.nanos()) + '\x1f' + l.Pod + '\x1f';
  h.update(key.data(), key.size());
  h.update(l.Message.data(), l.Message.size());
  return h.hex().substr(0, 32);
}

// What has been shown, so that a reconnect's catch-up prints only the lines the stream did not:
// a program may write the same line twice, so repeats are counted, never judged within one
// connection. `shown` holds every line printed; `caughtUp` the lines a catch-up (or the history
// before the first connection) printed, which the connection after it may bring again.
class ShownLines {
 public:
  void shownByStream(const api::LogLine& line) { note(line, digestOf(line)); }
  // A line of the stream: false when it is one the catch-up before it printed already.
  bool newFromStream(const api::LogLine& line) { return !caughtUp_.take(digestOf(line)); }
  // A line of the history fetched to fill a gap: printed unless the stream showed it (each showing
  // stands for one line); printed ones are remembered for the connection that follows.
  bool newFromHistory(const api::LogLine& line) {
    std::string digest = digestOf(line);
    if (shown_.take(digest)) return false;
    note(line, digest);
    caughtUp_.add(digest);
    return true;
  }
  void startCatchUp() { caughtUp_.clear(); }
  const std::optional<Time>& last() const { return last_; }

 private:
  void note(const api::LogLine& line, const std::string& digest) {
    if (!last_ || last_->unixSeconds() < line.Time.unixSeconds() ||
        (last_->unixSeconds() == line.Time.unixSeconds() && last_->nanos() < line.Time.nanos()))
      last_ = line.Time;
    shown_.add(digest);
  }
  LineCounts shown_, caughtUp_;
  std::optional<Time> last_;
};

// After a reconnect: the lines written while the stream was down, from the history since the last
// line shown (those shown already are passed over). Says once when that cannot be done whole.
void catchUp(app& a, const Context& ctx, api::Client& client, const std::string& appID, const std::string& q,
             ShownLines& shown, bool& gapTold) {
  if (!shown.last()) return;
  const int64_t from = shown.last()->unixSeconds();
  api::Query query{{"since", {formatRFC3339(Time::fromUnix(from))}}};
  if (!q.empty()) query["q"] = {q};
  auto lines = client.Logs(ctx, appID, query);
  bool whole = lines && (lines->size() < kHistoryPage || lines->front().Time.unixSeconds() <= from);
  if (!whole && !gapTold && !ctx.err()) {
    a.note({"Catatan: sebagian baris log saat koneksi terputus tidak bisa diambil ulang.",
            "Note: some log lines from while the stream was disconnected could not be fetched again."});
    gapTold = true;
  }
  shown.startCatchUp();
  if (!lines) return;
  for (const auto& line : *lines) {
    if (line.Time.unixSeconds() < from || !shown.newFromHistory(line)) continue;
    printLogLine(a, true, line);
  }
}

// `retry`: an outage of any length is waited out (the pause grows to 5 s), and said once.
Error followLogs(app& a, const Context& ctx, api::Client& client, const std::string& appID,
                 const std::string& q, bool retry, ShownLines& shown) {
  bool reconnected = false, gapTold = false;
  api::FollowRules rules;
  rules.giveUpAt = retry ? std::numeric_limits<int>::max() : kGiveUpAt;
  if (!q.empty()) rules.query = [q] { return std::optional<api::Query>(api::Query{{"q", {q}}}); };
  rules.wait = [&a](int fruitless) { return a.reconnectWait(fruitless); };
  rules.beforeReconnect = [&a, &reconnected, retry] {
    if (!retry || !reconnected)
      a.note({"Koneksi log terputus; menyambung ulang…", "Log stream disconnected; reconnecting…"});
    reconnected = true;
  };
  Error err = api::followStream(
      ctx, client, api::apiPath({"/v1/apps/", appID, "/logs/stream"}), rules,
      [&](const std::string& name, const std::string& data, api::FollowTurn& turn) -> Error {
        if (name == "error") return api::streamError(name, data, "", {});
        if (name != "log") return {};
        api::LogLine line;
        auto parsed = parseJSON(data);
        Error bad = parsed ? api::fromJSON(line, *parsed) : parsed.error();
        if (bad) return errorf("invalid log event: %w", bad);
        turn.progress = true;
        // The first line of a new connection shows the server is back: fill the gap before it.
        if (reconnected) {
          reconnected = false;
          catchUp(a, ctx, client, appID, q, shown, gapTold);
        }
        if (shown.newFromStream(line)) {
          printLogLine(a, true, line);
          shown.shownByStream(line);
        }
        a.env.Stdout->flush();
        // Nobody reads any more (`tavro logs -f | head`): following on would never end.
        if (a.env.Stdout->failed()) return writeFailure(*a.env.Stdout);
        return {};
      });
  if (ctx.err()) return interrupted({}, {}, true);
  return err;
}

Error runLogs(app& a, const Context& ctx, const cli::Args& args, const logsOpts& opts) {
  if (opts.retry && !opts.follow)
    return usageErrf({"--retry hanya berlaku dengan -f", "--retry only applies with -f"});
  auto reference = appFromArgs(args, opts.app);
  if (!reference) return reference.error();
  std::optional<Time> since;
  if (!opts.since.empty()) {
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    auto parsed = parseSince(opts.since, now.count());
    if (!parsed) return parsed.error();
    since = *parsed;
  }
  auto ref = resolveApp(a, ctx, *reference);
  if (!ref) return ref.error();
  auto client = a.api();
  if (!client) return client.error();
  ShownLines shown;
  if (!opts.follow || since) {
    api::Query query;
    if (!opts.query.empty()) query["q"] = {opts.query};
    if (since) query["since"] = {formatRFC3339(Time::fromUnix(since->unixSeconds()))};
    if (opts.limit > 0) query["limit"] = {std::to_string(opts.limit)};
    auto lines =
        (*client)->Logs(ctx, ref->ID, query.empty() ? std::nullopt : std::optional<api::Query>(query));
    if (!lines) return lines.error();
    if (!opts.follow) {
      auto handled = emitList(a, *lines);
      if (!handled) return handled.error();
      if (*handled) return {};
      if (lines->empty()) a.note({"Tidak ada log yang cocok.", "No matching logs."});
    }
    if (!opts.follow) {
      for (const auto& line : *lines) printLogLine(a, false, line);
      return {};
    }
    // The history before the first connection counts as a catch-up: the stream may bring its
    // newest lines again.
    for (const auto& line : *lines)
      if (shown.newFromHistory(line)) printLogLine(a, true, line);
  }
  return followLogs(a, ctx, **client, ref->ID, opts.query, opts.retry, shown);
}

}  // namespace

Result<Time> parseSince(const std::string& raw, int64_t now) {
  std::string value = trimSpace(raw);
  std::string_view v = value;
  if (v.ends_with('d')) {
    std::string_view number = v.substr(0, v.size() - 1);
    if (number.starts_with('+')) number.remove_prefix(1);
    if (allDigits(number)) {
      // More days than a duration can hold is not a point in time either.
      if (number.size() > 6 || std::stoll(std::string(number)) > 106751) return fail(sinceError(value));
      return Time::fromUnix(now - std::stoll(std::string(number)) * kDaySeconds);
    }
  }
  if (auto nanos = parseDurationText(v); nanos && *nanos >= 0)
    return Time::fromUnix(now - *nanos / 1000000000, 0);
  if (auto t = parseRFC3339(v)) return *t;
  if (auto local = localDateTime(value)) return Time::fromUnix(*local);
  return fail(sinceError(value));
}

cli::Command logsCmd(app& a) {
  auto opts = std::make_shared<logsOpts>();
  cli::Command c;
  c.use = "logs [app]";
  c.shortDesc = {"Tampilkan atau ikuti log aplikasi (logs)", "Show or follow an application's logs"};
  c.longDesc = {
      "Tampilkan log aplikasi, atau ikuti log baru secara real-time dengan -f.\n\n--since menerima durasi "
      "(30m, 1h, "
      "2d) atau waktu (2026-12-07 atau\n2026-12-07T10:00:00Z). Riwayat log dibatasi retensi paket. Dengan -f "
      "dan\n"
      "--since, riwayat ditampilkan dulu lalu log baru diikuti. Dengan --json, -f\nmenulis satu objek JSON "
      "per baris.",
      "Show an application's logs, or follow new lines as they come with -f.\n"
      "\n"
      "--since takes a duration (30m, 1h, 2d) or a time (2026-12-07 or\n"
      "2026-12-07T10:00:00Z). The log history is limited by the plan's retention. With -f and\n"
      "--since, the history is shown first, then new lines are followed. With --json, -f\n"
      "writes one JSON object per line."};
  c.example = "  tavro logs\n  tavro logs tokosaya --since 2h -q error\n  tavro logs -f";
  takeAppArgument(c, &opts->app);
  c.flags().boolVar(&opts->follow, "follow", 'f', false,
                    {"Ikuti log baru secara real-time (follow)", "Follow new lines as they come"});
  c.flags().boolVar(&opts->retry, "retry", 0, false,
                    {"Dengan -f: terus menyambung ulang selama server putus, berapa lama pun",
                     "With -f: keep reconnecting through an outage of any length"});
  c.flags().stringVar(&opts->query, "query", 'q', "",
                      {"Hanya baris yang memuat `teks` ini", "Only lines that contain this `text`"});
  c.flags().stringVar(&opts->since, "since", 0, "",
                      {"Mulai dari `durasi` lalu (1h) atau waktu tertentu",
                       "Start from this `duration` ago (1h) or from a given time"});
  c.flags().intVar(&opts->limit, "limit", 'n', 0,
                   {"Jumlah baris maksimal (default 500)", "Maximum number of lines (default 500)"});
  c.run = runWith(a, opts, runLogs);
  return c;
}

}  // namespace tavro
