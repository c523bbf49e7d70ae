// The organizations of the signed-in user, and the default one.
#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/commands.hpp"
#include "commands/pick.hpp"
#include "commands/resolve.hpp"
#include "frame/output.hpp"
#include "settings/config.hpp"

namespace tavro {
namespace {

// Starting from an explicit array makes a user without organizations come out as an array with no
// elements.
Json orgList(const std::vector<api::Org>& orgs) {
  Json out = Json::array();
  for (const auto& org : orgs) out.push_back(api::toJSON(org));
  return out;
}

// With an empty reference, only a sole organization counts as active, which is the same choice
// resolveOrg makes. Otherwise the ID must match exactly and the slug matches regardless of ASCII
// case: "DEV" marks slug "dev", while "" marks nothing among two organizations.
bool isActive(const api::Org& org, const std::string& ref, size_t count) {
  if (ref.empty()) return count == 1;
  return org.ID == ref || equalFoldASCII(org.Slug, ref);
}

Error runOrgs(app& a, const Context& ctx) {
  auto client = a.api();
  if (!client) return client.error();
  auto orgs = (*client)->Orgs(ctx);
  if (!orgs) return orgs.error();
  auto handled = a.emit(orgList(*orgs));
  if (!handled) return handled.error();
  // A true result means the output is already written, so the run ends before the reference is
  // read: the emitted list carries no active mark, and a failing orgRef cannot spoil it.
  if (*handled) return {};
  auto ref = a.orgRef();
  if (!ref) return ref.error();
  if (orgs->empty()) {
    a.say({"Anda belum punya organisasi.", "You have no organization yet."});
    return {};
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& org : *orgs) {
    rows.push_back(
        {isActive(org, *ref, orgs->size()) ? "*" : " ", org.Slug, org.Name, org.Role, org.Status, org.ID});
  }
  printTable(a.out(), {" ", "SLUG", a.t({"NAMA", "NAME"}), a.t({"PERAN", "ROLE"}), "STATUS", "ID"}, rows);
  return {};
}

Error runOrgsUse(app& a, const Context& ctx, const std::optional<std::string>& argument) {
  auto client = a.api();
  if (!client) return client.error();
  // The list is fetched even when an argument was given, because the ID and slug saved below both
  // come from the matching entry.
  auto orgs = (*client)->Orgs(ctx);
  if (!orgs) return orgs.error();
  std::string ref;
  if (argument) {
    ref = trimSpace(*argument);
  } else {
    if (orgs->empty()) return errf({"Anda belum punya organisasi.", "You have no organization yet."});
    std::vector<std::string> labels;
    std::optional<size_t> active;
    // A failing orgRef only costs the mark in the list here; the user can still choose.
    const std::string activeRef = a.orgRef().value_or("");
    for (const auto& org : *orgs) {
      // The size before the push is the index this label is about to get: with two labels stored,
      // the third organization sets 2. The empty check keeps isActive from marking a sole
      // organization that nobody selected.
      if (!activeRef.empty() && isActive(org, activeRef, orgs->size())) active = labels.size();
      labels.push_back(orgLabelWithName(org));
    }
    auto chosen = pickNumbered(a, ctx, a.t({"Organisasi Anda:", "Your organizations:"}), labels, active);
    if (!chosen) return chosen.error();
    // Labels and organizations share their order, so the index fits both. Using the ID makes the
    // loop below find this entry even if its slug is empty.
    ref = (*orgs)[*chosen].ID;
  }
  for (const auto& org : *orgs) {
    if (org.ID != ref && !equalFoldASCII(org.Slug, ref)) continue;
    // Both fields are saved together because resolveOrg takes the slug from the configuration when
    // it is given the saved ID. Saving comes before any output, so success is not announced for a
    // failed write.
    if (Error e = a.updateConfig([&](Config& c) {
          c.OrgID = org.ID;
          c.OrgSlug = org.Slug;
        }))
      return e;
    auto handled = a.emit(api::toJSON(org));
    if (!handled) return handled.error();
    if (!*handled) a.say({"Organisasi aktif: %s (%s)", "Active organization: %s (%s)"}, org.Slug, org.Name);
    return {};
  }
  // A slug close to the one typed is offered, as for commands and apps.
  std::vector<std::string> slugs;
  for (const auto& org : *orgs) slugs.push_back(org.Slug);
  std::string lines;
  for (const auto& slug : cli::closeWords(ref, slugs)) lines += "\t" + terminalSafe(slug) + "\n";
  return withHint(errf({"organisasi %s tidak ditemukan%s", "organization %s not found%s"}, terminalSafe(ref),
                       suggestionLines(lines)),
                  {"Lihat daftar organisasi: tavro orgs", "List your organizations: tavro orgs"});
}

}  // namespace

cli::Command orgsCmd(app& a) {
  cli::Command c;
  c.use = "orgs";
  c.aliases = {"org"};
  c.shortDesc = {"Daftar organisasi Anda (organizations)", "List your organizations"};
  c.longDesc = {
      "Daftar organisasi Anda. Tanda * menandai organisasi aktif; ganti dengan tavro orgs use <slug>.",
      "List your organizations. A * marks the active one; change it with tavro orgs use <slug>."};
  c.args = cli::noArgs();
  c.run = [&a](cli::Command& cmd, const cli::Args&) { return runOrgs(a, cmd.context()); };

  cli::Command use;
  use.use = "use <slug|id>";
  use.shortDesc = {"Pilih organisasi default", "Choose the default organization"};
  use.args = oneArgumentOrPicked(a);
  use.argumentCompletion = {cli::CompletionSource::Orgs};
  use.run = [&a](cli::Command& cmd, const cli::Args& args) {
    // No argument becomes nullopt, which sends runOrgsUse to the numbered list; the validator
    // above lets that through only when canPick agrees.
    return runOrgsUse(a, cmd.context(), args.empty() ? std::nullopt : std::optional<std::string>(args[0]));
  };
  c.addCommand(std::move(use));
  return c;
}

}  // namespace tavro
