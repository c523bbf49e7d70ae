// Following an event stream across dropped connections: the build log and the app log both do it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/client.hpp"

namespace tavro::api {

// What one event did to the follow.
struct FollowTurn {
  bool progress = false;  // it brought something new: the fruitless count starts again
  bool finished = false;  // the follow is complete: no reconnect
};

using FollowHandler =
    std::function<Error(const std::string& event, const std::string& data, FollowTurn& turn)>;

struct FollowRules {
  // Connections in a row that bring nothing before the follow gives up.
  int giveUpAt = 3;
  // The query of the next connection (where to resume); none when unset.
  std::function<std::optional<Query>()> query;
  // The pause before reconnecting after that many fruitless connections.
  std::function<Duration(int fruitless)> wait;
  // Called before each reconnect pause.
  std::function<void()> beforeReconnect;
};

// Whether a stream that ended this way may be opened again: a clean end, a cut, a network failure.
bool reconnectable(const Error& err);

// Opens the stream at `path` and hands every event to `handler`, reconnecting after clean ends, cuts and
// network failures until the handler finishes it, an error that is not worth a reconnect comes, the
// fruitless connections reach the limit (the last failure, or an unexpected end), or the run is
// cancelled (its error).
Error followStream(const Context& ctx, Client& client, const std::string& path, const FollowRules& rules,
                   const FollowHandler& handler);

}  // namespace tavro::api
