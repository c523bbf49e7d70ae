/*
 * Drives one stream through as many connections as it takes. Each connection gets a fresh query
 * and turn, and is judged by the handler's finished flag first, then by cancellation, then by the
 * stream's error. The count of fruitless ones sets both the pause and the end.
 */
#include "api/follow.hpp"

#include <algorithm>

#include "frame/app.hpp"
#include "frame/errors.hpp"

namespace tavro::api {

bool reconnectable(const Error& err) {
  return !err || err.is(errEOF()) || err.is(errUnexpectedEOF()) || err.find<netError>();
}

Error followStream(const Context& ctx, Client& client, const std::string& path, const FollowRules& rules,
                   const FollowHandler& handler) {
  int fruitless = 0;
  for (;;) {
    FollowTurn turn;
    std::optional<Query> query = rules.query ? rules.query() : std::nullopt;
    Error err = client.Stream(ctx, path, query,
                              [&](const std::string& name, const std::string& data, const std::string&,
                                  Duration) { return handler(name, data, turn); });
    if (turn.finished) return {};
    if (Error stop = ctx.err()) return stop;
    if (!reconnectable(err)) return err;
    fruitless = turn.progress ? 0 : fruitless + 1;
    // At the default limit of 3 the waits see 1 and 2, and the third fruitless connection in a row
    // returns here.
    if (fruitless >= rules.giveUpAt) return err ? err : errUnexpectedEOF();
    if (rules.beforeReconnect) rules.beforeReconnect();
    if (Error stop = sleepCtx(ctx, rules.wait ? rules.wait(fruitless) : Duration::zero())) return stop;
  }
}

}  // namespace tavro::api

namespace tavro {

Duration app::reconnectWait(int fruitless) const {
  if (env.RetryWait) return env.RetryWait(fruitless, Duration::zero());
  // Gives 1 second after progress, 2 after one fruitless connection, 5 from four on.
  return std::chrono::seconds(std::min(fruitless + 1, 5));
}

}  // namespace tavro
