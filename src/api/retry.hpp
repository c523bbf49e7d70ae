// The retry schedule shared by API requests and storage transfers.
#pragma once

#include <functional>

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro::api {

// Whether to try again after `err`, and the delay the server asked for.
struct RetryDecision {
  bool retry = false;
  Duration delay{0};
};

// The API's rule: rate limits always; server faults and network failures only when a repeat is safe.
RetryDecision retryable(const Error& err, bool safe);
// Half a second, doubling per attempt up to 8 s; a server's delay wins, held to 30 s.
Duration defaultWait(int attempt, Duration serverDelay);
// Waits `d`, or less when the run is cancelled (then its error).
Error sleepCtx(const Context& ctx, Duration d);

struct RetryPolicy {
  int attempts = 1;
  std::function<RetryDecision(const Error&)> decide;
  std::function<Duration(int attempt, Duration serverDelay)> wait;
  // Told of each pause before another attempt (the HTTP trace); may be empty.
  std::function<void(int failedAttempt, Duration pause, const Error& why)> onRetry;
};

// Runs `attempt` until it succeeds, fails in a way the policy does not retry, uses up the attempts, or
// the run is cancelled (then the cancellation is the error).
Error withRetries(const Context& ctx, const RetryPolicy& policy, const std::function<Error()>& attempt);

}  // namespace tavro::api
