/*
 * Turns what a user typed into the object a command works on. A UUID is taken as it is for
 * organizations, applications and databases; other names are looked up in lists read through the
 * API client, within the organization that resolveOrg settles on. An empty application reference
 * reads the folder's link instead. fetchApp and resolveAppTarget build on resolveApp, which
 * reaches resolveOrg through appsOfOrg only when it has a name to look up. Failures from lower
 * steps are passed up unchanged.
 */
#include "commands/resolve.hpp"

#include <cctype>

#include "base/strings.hpp"
#include "settings/config.hpp"
#include "settings/link.hpp"
#include "sys/files.hpp"

namespace tavro {

// Checks the shape only: 36 characters, hyphens at indexes 8, 13, 18 and 23, hex digits of either
// case elsewhere. It trims a copy of its own, so a caller that goes on to use the text must trim
// it too, as resolveOrg does.
bool isUUID(const std::string& text) {
  std::string s = trimSpace(text);
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters because isxdigit is undefined for negative char values, which non-ASCII
    // input can produce.
    if (hyphen ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// The slug can be empty, for instance after resolveOrg was given a UUID other than the configured
// one; the ID then stands in.
std::string orgLabel(const api::Org& org) {
  return org.Slug.empty() ? org.ID : org.Slug;
}

std::string orgLabelWithName(const api::Org& org) {
  return org.Name.empty() ? orgLabel(org) : orgLabel(org) + " (" + org.Name + ")";
}

namespace {

// "app "wbe" not found", with the names close to what was typed: apps of the organization, and the
// subcommands of the command being run when the name stood where a subcommand may (env sett).
Error appNotFound(const app& a, const std::string& ref, const std::string& org,
                  const std::vector<std::string>& appNames) {
  std::vector<std::string> close = cli::closeWords(ref, appNames);
  if (a.running && !a.runningArgs.empty() && trimSpace(a.runningArgs.front()) == ref) {
    std::vector<std::string> subcommands;
    for (const cli::Command* sub : a.running->commands())
      if (sub->isAvailable()) subcommands.push_back(a.running->commandPath() + " " + sub->name());
    // Only the last word of each path is compared with the typed text, but the full path is
    // offered: for "tavro env set" the word compared is "set".
    std::vector<std::string> closeSubs;
    for (const auto& path : subcommands)
      if (!cli::closeWords(ref, {path.substr(path.rfind(' ') + 1)}).empty()) closeSubs.push_back(path);
    close.insert(close.end(), closeSubs.begin(), closeSubs.end());
  }
  std::string lines;
  for (const auto& name : close) lines += "\t" + terminalSafe(name) + "\n";
  return withHint(
      errf({"aplikasi %q tidak ditemukan di organisasi %s%s", "app %q not found in organization %s%s"}, ref,
           org, suggestionLines(lines)),
      {"Lihat daftar aplikasi: tavro apps (atau pilih organisasi lain dengan --org).",
       "List apps: tavro apps (or choose another organization with --org)."});
}

}  // namespace

// Tries the cheapest answer first: a UUID needs no request, a slug is searched in the user's list,
// and an empty reference is settled only if that list has exactly one entry.
Result<api::Org> resolveOrg(app& a, const Context& ctx) {
  auto ref = a.orgRef();
  if (!ref) return fail(ref.error());
  if (isUUID(*ref)) {
    api::Org org;
    org.ID = trimSpace(*ref);
    // The slug is known without a request only when the configuration holds this same ID;
    // otherwise it stays empty and orgLabel shows the ID.
    if (a.cfg && a.cfg->OrgID == org.ID) org.Slug = a.cfg->OrgSlug;
    return org;
  }
  auto client = a.api();
  if (!client) return fail(client.error());
  auto orgs = (*client)->Orgs(ctx);
  if (!orgs) return fail(orgs.error());
  if (!ref->empty()) {
    for (const auto& org : *orgs)
      if (equalFoldASCII(org.Slug, *ref)) return org;
    return fail(withHint(errf({"organisasi %q tidak ditemukan", "organization %q not found"}, *ref),
                         {"Lihat daftar organisasi: tavro orgs", "List your organizations: tavro orgs"}));
  }
  // With two or more organizations and no reference the choice is left to the user, so the run
  // fails with a hint rather than acting on an arbitrary one.
  if (orgs->size() == 1) return orgs->front();
  if (orgs->empty()) {
    return fail(withHint(errf({"Anda belum punya organisasi.", "You have no organization yet."}),
                         {"Buat organisasi atau terima undangan di dashboard.",
                          "Create an organization or accept an invitation in the dashboard."}));
  }
  return fail(withHint(errf({"organisasi belum dipilih", "no organization selected"}),
                       {"Pilih dengan: tavro orgs use <slug>, atau pakai --org <slug>.",
                        "Choose one with: tavro orgs use <slug>, or pass --org <slug>."}));
}

Result<OrgApps> appsOfOrg(app& a, const Context& ctx) {
  auto org = resolveOrg(a, ctx);
  if (!org) return fail(org.error());
  auto client = a.api();
  if (!client) return fail(client.error());
  auto apps = (*client)->Apps(ctx, org->ID);
  if (!apps) return fail(apps.error());
  return OrgApps{std::move(*org), std::move(*apps)};
}

Result<appRef> resolveApp(app& a, const Context& ctx, const std::string& reference) {
  std::string ref = trimSpace(reference);
  if (ref.empty()) {
    auto found = findLink(a.env.Dir, ctx);
    if (!found) return fail(found.error());
    if (!found->found) {
      return fail(
          withHint(errf({"aplikasi belum dipilih", "no app selected"}),
                   {"Sebut aplikasinya (argumen atau --app), atau hubungkan folder ini: tavro link <app>",
                    "Name the app (argument or --app), or link this folder: tavro link <app>"}));
    }
    // Recorded only when the application came from the link; a UUID or a name leaves linkPath
    // untouched.
    a.linkPath = sys::joinPath(sys::joinPath(found->dir, ".tavro"), "app.json");
    return appRef{found->link.AppID, found->link.OrgID, found->link.AppName, found->dir};
  }
  // No request is made, so the organization and name stay empty and label() falls back to the ID.
  // Whether the application exists is not checked here.
  if (isUUID(ref)) return appRef{ref, "", "", ""};
  auto listed = appsOfOrg(a, ctx);
  if (!listed) return fail(listed.error());
  std::vector<std::string> names;
  for (const auto& app : listed->apps) {
    // Names must match exactly, including case, unlike organization slugs. When nothing matches,
    // `names` has collected the whole list for the suggestions.
    if (app.Name == ref) return appRef{app.ID, app.OrgID, app.Name, ""};
    names.push_back(app.Name);
  }
  return fail(appNotFound(a, ref, orgLabel(listed->org), names));
}

Result<fetchedApp> fetchApp(app& a, const Context& ctx, const std::string& reference) {
  auto ref = resolveApp(a, ctx, reference);
  if (!ref) return fail(ref.error());
  auto client = a.api();
  if (!client) return fail(client.error());
  auto detail = (*client)->App(ctx, ref->ID);
  if (!detail) return fail(detail.error());
  // The reference is passed on as resolveApp made it, so for a UUID its Name is still empty; the
  // fetched detail is the place to read the name from.
  return fetchedApp{*ref, *client, std::move(*detail)};
}

// Stops short of reading the application's detail, so a UUID that names nothing is not noticed at
// this point.
Result<appTarget> resolveAppTarget(app& a, const Context& ctx, const std::string& reference) {
  auto ref = resolveApp(a, ctx, reference);
  if (!ref) return fail(ref.error());
  auto client = a.api();
  if (!client) return fail(client.error());
  return appTarget{*client, *ref};
}

Result<std::string> resolveDB(app& a, const Context& ctx, const std::string& reference) {
  std::string ref = trimSpace(reference);
  // A UUID returns before resolveOrg, so it works even when no organization is selected.
  if (isUUID(ref)) return ref;
  auto org = resolveOrg(a, ctx);
  if (!org) return fail(org.error());
  auto client = a.api();
  if (!client) return fail(client.error());
  auto dbs = (*client)->Databases(ctx, org->ID);
  if (!dbs) return fail(dbs.error());
  for (const auto& db : *dbs)
    if (db.Name == ref) return db.ID;
  return fail(withHint(
      errf({"database %q tidak ditemukan di organisasi %s", "database %q not found in organization %s"}, ref,
           orgLabel(*org)),
      {"Lihat daftar database: tavro db", "List databases: tavro db"}));
}

// The order of steps matters. Lowercasing first lets the scheme tests match any case, and the path
// is cut before the final dot is looked for: "Shop.Test./a" becomes "shop.test./a", then
// "shop.test.", then "shop.test". A port is kept.
std::string normalizeHost(const std::string& text) {
  std::string host = toLowerASCII(trimSpace(text));
  if (host.starts_with("https://")) host = host.substr(8);
  if (host.starts_with("http://")) host = host.substr(7);
  if (auto slash = host.find('/'); slash != std::string::npos) host = host.substr(0, slash);
  if (host.ends_with(".")) host.pop_back();
  return host;
}

Result<api::Domain> findDomain(app&, const Context& ctx, api::Client& client, const std::string& appID,
                               const std::string& reference) {
  auto domains = client.Domains(ctx, appID);
  if (!domains) return fail(domains.error());
  // The hostname is compared with this normalized form, the ID with the reference exactly as
  // passed.
  std::string host = normalizeHost(reference);
  for (const auto& d : *domains)
    if (d.Hostname == host || d.ID == reference) return d;
  return fail(withHint(
      errf({"domain %q tidak terdaftar di aplikasi ini", "domain %q is not registered on this app"}, host),
      {"Lihat daftar domain: tavro domains", "List domains: tavro domains"}));
}

// The flag keeps the pointer, so `*app` must outlive the command; watchCmd ensures this by placing
// it in its shared options.
void takeAppArgument(cli::Command& c, std::string* app) {
  c.args = cli::maximumNArgs(1);
  c.argumentCompletion = {cli::CompletionSource::Apps};
  c.flags()
      .stringVar(app, "app", 'a', "", {"Aplikasi (nama atau ID)", "Application (name or ID)"})
      .completes(cli::CompletionSource::Apps);
}

}  // namespace tavro
