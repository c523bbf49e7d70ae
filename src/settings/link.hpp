// The folder link file .tavro/app.json: which application a project folder belongs to.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace tavro {

struct Link {
  std::string AppID;
  std::string OrgID;
  std::string AppName;
};

Json linkToJSON(const Link& link);

struct FoundLink {
  Link link;
  std::string dir;  // the folder that holds .tavro
  bool found = false;
};

// Searches `start` and then each parent folder; not found is not an error.
// A link file is small; anything larger than this is not one.
inline constexpr int64_t kMaxLinkBytes = 1 << 20;
Result<FoundLink> findLink(const std::string& start, const Context& ctx = Context::background());
// Writes .tavro/app.json inside `folder`, replacing any existing file; returns its path.
Result<std::string> writeLink(const std::string& folder, const std::string& appID, const std::string& orgID,
                              const std::string& appName);

}  // namespace tavro
