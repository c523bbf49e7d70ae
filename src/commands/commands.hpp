// The builders of the top-level commands, each defined in its family's file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "cli/command.hpp"
#include "frame/app.hpp"

namespace tavro {

cli::Command loginCmd(app& a);
cli::Command logoutCmd(app& a);
cli::Command whoamiCmd(app& a);
cli::Command linkCmd(app& a);
cli::Command orgsCmd(app& a);
cli::Command appsCmd(app& a);
cli::Command appsCreateCmd(app& a);
cli::Command openCmd(app& a);
cli::Command deployCmd(app& a);
cli::Command deploymentsCmd(app& a);
cli::Command rollbackCmd(app& a);
cli::Command watchCmd(app& a);
cli::Command logsCmd(app& a);
cli::Command envCmd(app& a);
cli::Command domainsCmd(app& a);
cli::Command dbCmd(app& a);
// Hidden: the Windows installer adds tavro's folder to the user's PATH with it.
cli::Command installPathCmd(app& a);
// "list" and "ls" under a command that lists when run alone (apps, env, db): the forms users type,
// run as the command itself, kept out of its help.
cli::Command listingForms(const cli::Command& parent);
cli::Command dbConnectCmd(app& a);

// Links the working folder to the app named by `reference` and says so (with what to run next when
// `sayNext`); offers to keep the link file out of git.
Error linkWorkingFolder(app& a, const Context& ctx, const std::string& reference, bool sayNext);

// An environment variable name: not empty, none of "=", ",", blank, tab, CR, LF.
bool validEnvKey(const std::string& key);

// The organization login makes the default: the configured one, the only one, the personal one,
// the first one, or none.
std::optional<api::Org> loginOrg(const std::vector<api::Org>& orgs, const std::string& configuredOrgID);

std::string sourceLabel(const api::App& app);
// "App X created: <address>", or when there is no address yet when it comes.
void sayAppCreated(const app& a, const api::App& made);
void printAppDetail(app& a, const api::AppDetail& detail);

// Under --json, the records as one JSON array on standard output; true when printed.
template <class T>
Result<bool> emitList(app& a, const std::vector<T>& items) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(api::toJSON(item));
  return a.emit(list);
}

// The application named by the optional argument and the --app flag.
Result<std::string> appFromArgs(const cli::Args& args, const std::string& flag);

}  // namespace tavro
