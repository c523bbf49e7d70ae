/*
 * Implements cancellation as a tree of shared State objects. Each child holds its parent and
 * registers a callback on the parent's stop source, so a stop request travels down but not up.
 * Deadlines are copied down at creation and compared with the clock when err is called; passing
 * one does not trigger the stop token.
 */
#include "base/context.hpp"

#include <condition_variable>
#include <mutex>

namespace tavro {

struct Context::State {
  std::stop_source source;
  std::optional<Clock::time_point> deadline;
  // Keeps the parent alive and forwards its cancellation to `source`.
  std::shared_ptr<State> parent;
  // Declared last so that it is destroyed first: the callback is unregistered while the source it
  // points at still exists.
  std::optional<std::stop_callback<std::function<void()>>> link;
};

Context Context::background() {
  return Context(std::make_shared<State>());
}

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = s_;
  child->deadline = s_->deadline;
  std::stop_source* target = &child->source;
  // If the parent has already been stopped, the callback runs right here and the child starts out
  // cancelled.
  child->link.emplace(s_->source.get_token(), std::function<void()>([target] { target->request_stop(); }));
  return Context(child);
}

Context Context::withTimeout(Duration timeout) const {
  Context child = withCancel();
  auto at = Clock::now() + timeout;
  if (!child.s_->deadline || at < *child.s_->deadline) child.s_->deadline = at;
  return child;
}

void Context::cancel() const {
  s_->source.request_stop();
}

Error Context::err() const {
  if (s_->source.stop_requested()) return errCanceled();
  if (s_->deadline && Clock::now() >= *s_->deadline) return errDeadlineExceeded();
  return {};
}

std::stop_token Context::token() const {
  return s_->source.get_token();
}

std::optional<Clock::time_point> Context::deadline() const {
  return s_->deadline;
}

Error Context::sleep(Duration d) const {
  if (Error e = err()) return e;
  auto until = Clock::now() + d;
  if (s_->deadline && *s_->deadline < until) until = *s_->deadline;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so only a stop request or the time limit ends the wait.
  cv.wait_until(lock, token(), until, [] { return false; });
  return err();
}

}  // namespace tavro
