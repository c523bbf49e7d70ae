// The deployment watch, shared by deploy, app creation and rollback.
#pragma once

#include <optional>
#include <string>

#include "api/client.hpp"
#include "frame/app.hpp"

namespace tavro {

// How long a watch may last (--timeout), and the text the user gave for it.
struct WatchTimeout {
  Duration after{};
  std::string text;
};
// Declares --timeout on a command that watches a deployment it started or names.
void addWatchTimeoutFlag(cli::Command& c, std::string* value);
// The --timeout flag's value: none when empty; anything but a positive duration is a usage error.
Result<std::optional<WatchTimeout>> parseWatchTimeout(const std::string& text);

// How a watched deployment ended: its last state, and why it did not go live (empty when it did).
struct WatchOutcome {
  api::Deployment deployment;
  Error failure;
};
// Follows a started deployment: its build log, then its status until it ends. Interrupted: the error
// says it keeps running; past the timeout: the error (exit 1) says it is still running and how to
// follow it.
Result<WatchOutcome> waitDeployment(app& a, const Context& ctx, api::Client& client,
                                    const api::Deployment& started, const std::string& name,
                                    const std::optional<WatchTimeout>& timeout = std::nullopt);
// Watches a started deployment to its end: in JSON mode the final deployment goes to standard output
// (also a failed one), then the failure is returned, or `done` is said with the address it is live at.
Error watchToEnd(app& a, const Context& ctx, api::Client& client, const api::Deployment& started,
                 const std::string& name, const std::string& appURL, Msg<std::string> done,
                 const std::optional<WatchTimeout>& timeout = std::nullopt);
// Without a watch: the started deployment as JSON, or where to follow it.
Error leaveRunning(app& a, const api::Deployment& started, const std::string& name);

// How a later command names the app: its name, with the --org this run was given (without it, an
// app of another organization than the default would not be found).
std::string appWords(const app& a, const std::string& name);
// How to follow a deployment left running: its history, and the watch that re-attaches to it.
void sayFollowUp(const app& a, const std::string& name);
// Prints the deployment's build log as it is written, resuming after the last printed line across
// drops. Whenever the log stays silent for Env::QuietLogCheck, the deployment is asked for, and the
// log ends if the deployment has (a server may leave an ended build's log open).
Error streamDeploymentLog(app& a, const Context& ctx, api::Client& client, const api::Deployment& deployment);

}  // namespace tavro
