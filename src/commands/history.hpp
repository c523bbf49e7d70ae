// Deployment history and rollback: what the commands decide, apart from their output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "frame/app.hpp"

namespace tavro {

// The first 8 characters of an ID, or all of a shorter one.
std::string shortID(const std::string& id);
// The DETAILS cell of a deployment: rollback origin, commit, failure.
std::string deploymentNote(app& a, const api::Deployment& d);
// The deployment `id` names: a full ID, or a unique prefix (4 characters at least, given with
// `flag`) of one of the app's last 100. Not found, or found more than once, is an error that names
// the app's history.
Result<std::string> namedDeployment(const Context& ctx, api::Client& client, const api::AppDetail& detail,
                                    const std::string& id, const std::string& flag);
// The default rollback target: the newest deployment older than the current one that went live
// and has an image.
std::optional<std::string> previousLive(const std::vector<api::Deployment>& history,
                                        const std::string& currentID);

}  // namespace tavro
