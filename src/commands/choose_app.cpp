/*
 * Lets the user pick an app from a numbered menu of the organization's apps, whose last entry
 * creates one named after the folder. The position in the menu carries the choice: indexes below
 * the number of apps select an existing one, the next one leads to CreateApp. Either way the
 * caller gets an ID.
 */
#include "commands/choose_app.hpp"

#include "api/client.hpp"
#include "commands/commands.hpp"
#include "commands/pick.hpp"
#include "commands/resolve.hpp"
#include "settings/link.hpp"
#include "sys/files.hpp"

namespace tavro {

std::string appNameFor(const std::string& folder) {
  std::string name;
  for (char c : folder) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Bytes outside ASCII count as separators, and a run of them gives one dash: "Café 2" becomes
    // "caf-2".
    const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    if (kept)
      name += lower;
    else if (!name.empty() && name.back() != '-')
      name += '-';
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name.empty() ? "app" : name;
}

Result<std::string> pickOrCreateApp(app& a, const Context& ctx, const std::string& folder) {
  auto listed = appsOfOrg(a, ctx);
  if (!listed) return fail(listed.error());
  const std::vector<api::App>& apps = listed->apps;
  const std::string newName = appNameFor(sys::baseName(folder));
  std::vector<std::string> choices;
  std::optional<size_t> linked;
  auto link = findLink(a.env.Dir, ctx);
  for (const auto& existing : apps) {
    // The app goes in at this index next, so linked marks its menu entry. An unreadable link just
    // leaves nothing marked.
    if (link && link->found && link->link.AppID == existing.ID) linked = choices.size();
    choices.push_back(existing.Name);
  }
  choices.push_back(a.tf({"buat aplikasi baru bernama %s", "create a new app named %s"}, newName));
  auto chosen =
      pickNumbered(a, ctx, a.tf({"Aplikasi di %s:", "Apps in %s:"}, orgLabel(listed->org)), choices, linked);
  if (!chosen) return fail(chosen.error());
  // With three apps, 0 to 2 are existing ones and 3 is the new app.
  if (*chosen < apps.size()) return apps[*chosen].ID;
  auto client = a.api();
  if (!client) return fail(client.error());
  api::CreateAppInput in;
  in.Name = newName;
  in.Source.Type = "upload";
  auto created = (*client)->CreateApp(ctx, listed->org.ID, in);
  if (!created) return fail(created.error());
  sayAppCreated(a, created->App);
  return created->App.ID;
}

}  // namespace tavro
