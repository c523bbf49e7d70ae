#include "commands/completion_cache.hpp"

#include <chrono>

#include "base/json.hpp"
#include "base/sha256.hpp"
#include "sys/files.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

constexpr int64_t kFreshMillis = 60'000;
constexpr int64_t kMaxCacheBytes = 1 << 20;

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The stored document, or an empty one when the file is not one of ours: another user's file, or one
// that others may write, could offer names nobody's server sent.
Json load(const std::string& path) {
  if (!sys::isPrivateFile(path)) return Json::object();
  auto text = sys::readFile(path, kMaxCacheBytes, Context::background());
  if (!text) return Json::object();
  auto doc = parseJSON(*text);
  // Compared, not converted: a "version" of another type must not throw.
  if (!doc || !doc->is_object() || (*doc)["version"] != 1 || !(*doc)["entries"].is_object())
    return Json::object();
  return *doc;
}

}  // namespace

CompletionCache::CompletionCache(const sys::Getenv& getenv, const std::string& apiURL,
                                 const std::string& token, const std::string& org) {
  auto dir = sys::userCacheDir(getenv);
  if (!dir) return;
  // One file per API address, account and organization, named by a digest: names from another
  // server or account are never offered, and neither a slug nor the token becomes a path.
  std::string name = sha256Portable(apiURL + "\n" + token + "\n" + org).substr(0, 16);
  path_ = sys::joinPath(sys::joinPath(*dir, "tavro"), "completion-" + name + ".json");
  doc_ = load(path_);
}

std::optional<std::vector<std::string>> CompletionCache::fresh(const std::string& key) const {
  if (!doc_.contains("entries")) return std::nullopt;
  const Json& entry = doc_["entries"].value(key, Json());
  if (!entry.is_object() || !entry.value("at", Json()).is_number_integer() ||
      !entry.value("names", Json()).is_array())
    return std::nullopt;
  int64_t age = nowMillis() - entry["at"].get<int64_t>();
  if (age < 0 || age >= kFreshMillis) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& n : entry["names"])
    if (n.is_string()) names.push_back(n.get<std::string>());
  return names;
}

void CompletionCache::store(const std::string& key, const std::vector<std::string>& names) {
  if (path_.empty()) return;
  if (!doc_.contains("entries")) doc_ = Json{{"version", 1}, {"entries", Json::object()}};
  doc_["entries"][key] = Json{{"at", nowMillis()}, {"names", names}};
  std::string dir = path_.substr(0, path_.size() - sys::baseName(path_).size());
  if (sys::mkdirAll(dir, 0700)) return;
  (void)sys::writeFileAtomic(path_, writeJSON(doc_, JsonStyle{0, false}), 0600, ".completion-", ".tmp");
}

}  // namespace tavro
