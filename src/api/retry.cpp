/*
 * Runs an operation again after failures that a policy accepts. withRetries passes each error to
 * the policy's decide, takes the pause from its wait or from defaultWait, and sleeps through
 * sleepCtx. Cancellation is checked before the error is judged and again around the pause, so it
 * replaces the operation's own error.
 */
#include "api/retry.hpp"

#include <algorithm>

#include "frame/errors.hpp"

namespace tavro::api {
namespace {

constexpr Duration kMaxServerDelay = std::chrono::seconds(30);

}  // namespace

RetryDecision retryable(const Error& err, bool safe) {
  if (auto* api = err.find<APIError>()) {
    switch (api->Status) {
      case 429:
        return {true, api->RetryAfter};
      case 409:
        return {safe && api->Code == "idempotency_conflict", api->RetryAfter};
      case 500:
      case 502:
      case 503:
      case 504:
      case 520:
      case 521:
      case 522:
      case 523:
      case 524:
        return {safe, api->RetryAfter};
      default:
        return {};
    }
  }
  if (err.find<netError>()) return {safe, Duration::zero()};
  return {};
}

Duration defaultWait(int attempt, Duration serverDelay) {
  if (serverDelay > Duration::zero()) return std::min(serverDelay, kMaxServerDelay);
  // Attempts count from 1: the first gives 500 ms, the third 2 s, the fifth and later 16 times 500
  // ms, or 8 s.
  return std::chrono::milliseconds(500) * (1 << std::min(attempt - 1, 4));
}

Error sleepCtx(const Context& ctx, Duration d) {
  if (d <= Duration::zero()) return ctx.err();
  return ctx.sleep(d);
}

Error withRetries(const Context& ctx, const RetryPolicy& policy, const std::function<Error()>& attempt) {
  for (int n = 1;; ++n) {
    Error err = attempt();
    if (!err) return {};
    if (Error stop = ctx.err()) return stop;
    RetryDecision decision = policy.decide(err);
    // The count includes the first run, so attempts = 3 means at most two repeats.
    if (!decision.retry || n >= policy.attempts) return err;
    Duration pause = policy.wait ? policy.wait(n, decision.delay) : defaultWait(n, decision.delay);
    if (policy.onRetry) policy.onRetry(n, pause, err);
    if (Error stop = sleepCtx(ctx, pause)) return stop;
  }
}

}  // namespace tavro::api
