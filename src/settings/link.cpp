/*
 * Finds, reads and writes the small JSON file that ties a folder to an application. The search
 * starts at a folder and climbs towards the root, and the nearest link file it can read decides
 * the outcome. What writeLink produces through linkToJSON is what decodeLink accepts, so the keys
 * in the two must stay in step.
 */
#include "settings/link.hpp"

#include "frame/errors.hpp"
#include "sys/files.hpp"

namespace tavro {
namespace {

constexpr const char* kLinkDir = ".tavro";
constexpr const char* kLinkFile = "app.json";

// A link that parses as an object with a non-empty app_id, or nothing.
std::optional<Link> decodeLink(const std::string& text) {
  auto doc = parseJSON(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  Link link;
  // Each key is paired with the member it fills; a value of another type than string rejects the
  // whole link, while a missing or null one leaves the member empty.
  const std::pair<const char*, std::string*> fields[] = {
      {"app_id", &link.AppID}, {"org_id", &link.OrgID}, {"app_name", &link.AppName}};
  for (auto [key, member] : fields) {
    auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *member = it->get<std::string>();
  }
  if (link.AppID.empty()) return std::nullopt;
  return link;
}

}  // namespace

// org_id is written even when empty, app_name only when there is one; decodeLink reads both forms.
Json linkToJSON(const Link& link) {
  Json doc = Json::object();
  doc["app_id"] = link.AppID;
  doc["org_id"] = link.OrgID;
  if (!link.AppName.empty()) doc["app_name"] = link.AppName;
  return doc;
}

Result<FoundLink> findLink(const std::string& start, const Context& ctx) {
  auto absolute = sys::absolutePath(start);
  if (!absolute) return fail(absolute.error());
  std::string dir = *absolute;
  for (;;) {
    std::string path = sys::joinPath(sys::joinPath(dir, kLinkDir), kLinkFile);
    auto text = sys::readFile(path, kMaxLinkBytes, ctx);
    if (text) {
      // A broken link ends the search with an error; climbing on could silently pick another
      // application from a parent folder.
      if (auto link = decodeLink(*text)) return FoundLink{*link, dir, true};
      return fail(withHint(errf({"file %s rusak", "the file %s is corrupt"}, path),
                           {"Hubungkan ulang: tavro link <app>", "Link again: tavro link <app>"}));
    }
    // A folder without a link, or one that may not be read, is passed over; other errors, such as
    // a cancelled read, stop the search.
    if (!sys::isNotExist(text.error()) && !sys::isPermission(text.error())) return fail(text.error());
    std::string parent = sys::parentDir(dir);
    // The root is its own parent, which ends the loop. From /a/b the folders tried are /a/b, /a
    // and /.
    if (parent == dir) return FoundLink{};
    dir = parent;
  }
}

// appID must not be empty, or findLink will report the file as corrupt.
Result<std::string> writeLink(const std::string& folder, const std::string& appID, const std::string& orgID,
                              const std::string& appName) {
  std::string dir = sys::joinPath(folder, kLinkDir);
  if (Error e = sys::mkdirAll(dir, 0755)) return fail(e);
  std::string path = sys::joinPath(dir, kLinkFile);
  std::string body = writeJSON(linkToJSON({appID, orgID, appName}), JsonStyle{2, true}) + "\n";
  if (Error e = sys::writeFile(path, body, 0644)) return fail(e);
  return path;
}

}  // namespace tavro
