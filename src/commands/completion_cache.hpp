// The names completion looked up, kept for a minute per API address, account and organization in
// the user's cache folder (owner-only; names only, never the token).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "sys/getenv.hpp"

namespace tavro {

class CompletionCache {
 public:
  // `org`: the organization the names belong to ("" for the account's own, such as its orgs); the
  // account is told by its token, of which only a digest names the file.
  CompletionCache(const sys::Getenv& getenv, const std::string& apiURL, const std::string& token,
                  const std::string& org);

  // The names stored under `key` less than a minute ago; a file that is missing, unreadable, corrupt
  // or of another shape counts as empty.
  std::optional<std::vector<std::string>> fresh(const std::string& key) const;
  // Stores the names (the file is replaced atomically); a failure is passed over.
  void store(const std::string& key, const std::vector<std::string>& names);

 private:
  std::string path_;  // empty: no cache folder
  Json doc_;          // the file as read once (an empty object when it is not ours)
};

}  // namespace tavro
