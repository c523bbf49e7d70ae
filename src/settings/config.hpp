// The per-user configuration file: API address, token and default organization.
#pragma once

#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace tavro {

// The platform's public API, used when nothing else names an address.
inline constexpr const char* kDefaultAPIURL = "https://api.ferrowave.com";

struct Config {
  std::string APIURL;
  std::string Token;
  std::string OrgID;
  std::string OrgSlug;
  // "system": the token lives in the system's credential store, not in this file; empty: here.
  std::string TokenStore;
};

Result<std::string> configPath(const std::function<std::string(const std::string&)>& getenv);
// A missing file is an empty configuration.
// The configuration file is small; anything larger than this is not one.
inline constexpr int64_t kMaxConfigBytes = 1 << 20;
Result<Config> loadConfig(const std::string& path, const Context& ctx = Context::background());
// Replaces the file whole (folder 0700, file 0600); on failure the old file is intact.
Error saveConfig(const std::string& path, const Config& cfg);
// The file's bytes: two-blank indentation, empty keys left out, <, > and & escaped.
std::string encodeConfig(const Config& cfg);
Result<std::string> normalizeAPIURL(const std::string& text);

}  // namespace tavro
