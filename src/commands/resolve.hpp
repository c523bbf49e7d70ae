// What the user typed, turned into the organization, application, database or domain it names.
#pragma once

#include <memory>
#include <string>

#include "api/client.hpp"
#include "frame/app.hpp"

namespace tavro {

// The application a command acts on.
struct appRef {
  std::string ID;
  std::string OrgID;
  std::string Name;
  std::string LinkDir;  // the folder holding .tavro, when the app came from the link file
  // The name, or the ID when the name is unknown.
  const std::string& label() const { return Name.empty() ? ID : Name; }
};

bool isUUID(const std::string& text);
std::string orgLabel(const api::Org& org);
// The label with the organization's name when it has one: "dev (Dev Lokal)".
std::string orgLabelWithName(const api::Org& org);
std::string normalizeHost(const std::string& text);

Result<api::Org> resolveOrg(app& a, const Context& ctx);
// The active organization and its apps.
struct OrgApps {
  api::Org org;
  std::vector<api::App> apps;
};
Result<OrgApps> appsOfOrg(app& a, const Context& ctx);
// An empty reference means the folder's link file.
Result<appRef> resolveApp(app& a, const Context& ctx, const std::string& reference);
// An application resolved and read: its reference, the run's client and its detail.
struct fetchedApp {
  appRef ref;
  std::shared_ptr<api::Client> client;
  api::AppDetail detail;
};
Result<fetchedApp> fetchApp(app& a, const Context& ctx, const std::string& reference);

// The application (without fetching it) and the API client, for commands on its resources.
struct appTarget {
  std::shared_ptr<api::Client> client;
  appRef ref;
};
Result<appTarget> resolveAppTarget(app& a, const Context& ctx, const std::string& reference);

// A command about one app, named by its optional argument or by --app (-a): at most one argument,
// the flag bound to `*app`.
void takeAppArgument(cli::Command& c, std::string* app);

// The run function of a command that takes the run's context, its arguments and its options.
template <class Opts>
using RunWithOptions = Error (*)(app&, const Context&, const cli::Args&, const Opts&);
template <class Opts>
cli::Handler runWith(app& a, std::shared_ptr<Opts> opts, RunWithOptions<Opts> run) {
  return [&a, opts = std::move(opts), run](cli::Command& cmd, const cli::Args& args) {
    return run(a, cmd.context(), args, *opts);
  };
}

Result<std::string> resolveDB(app& a, const Context& ctx, const std::string& reference);
Result<api::Domain> findDomain(app& a, const Context& ctx, api::Client& client, const std::string& appID,
                               const std::string& reference);

}  // namespace tavro
