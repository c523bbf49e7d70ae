#include "commands/complete.hpp"

#include <algorithm>
#include <chrono>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "commands/completion_cache.hpp"
#include "commands/resolve.hpp"

namespace tavro {
namespace {

using Kind = CompletionWant::Kind;

// The kind of names a completion declared on a command or a flag asks for.
Kind kindOf(const cli::Completion& c) {
  return c.source;
}

// What a flag's value takes, as the flag declares it.
CompletionWant flagValue(const cli::Flag& f) {
  return {kindOf(f.completion()), f.completion().words};
}

std::vector<std::string> flagWords(const cli::Command& c) {
  std::vector<std::string> out;
  for (cli::Flag* f : c.allFlags()) {
    if (f->hidden()) continue;
    out.push_back("--" + f->name());
    if (f->shorthand()) out.push_back(std::string("-") + f->shorthand());
  }
  return out;
}

// The app the line names so far: --app's value, else the command's argument when it is an app.
std::string appNamed(const cli::PartialLine& line) {
  for (const auto& [flag, value] : line.flags)
    if (flag->name() == "app") return value;
  if (!line.positional.empty() && kindOf(line.command->argumentCompletion) == Kind::Apps)
    return line.positional.front();
  return {};
}

}  // namespace

CompletionWant completionWant(const cli::Command& root, const std::vector<std::string>& line) {
  cli::Args typed(line.begin(), line.empty() ? line.end() : line.end() - 1);
  cli::PartialLine partial = cli::parsePartial(root, typed);
  if (partial.commandLineFollows) return {Kind::Words};  // a command line of its own (env run, db connect)
  const cli::Command& c = *partial.command;
  const std::string app = appNamed(partial);
  if (partial.awaitingValue) {
    CompletionWant want = flagValue(*partial.awaitingValue);
    want.app = app;
    return want;
  }
  const std::string cur = line.empty() ? "" : line.back();
  if (cur.starts_with("-")) return {Kind::Words, flagWords(c), app};
  CompletionWant want;
  want.app = app;
  if (partial.positional.empty()) {
    for (const cli::Command* sub : c.commands())
      if (!sub->hidden) want.words.push_back(sub->name());
    want.kind = kindOf(c.argumentCompletion);
  }
  return want;
}

namespace {

constexpr auto kLookupDeadline = std::chrono::milliseconds(1500);

// Live names of `kind`, from the cache when fresh, else from the API within the deadline; none when
// offline, signed out or slow.
std::vector<std::string> liveNames(app& a, const Context& run, const CompletionWant& want) {
  auto token = a.token();
  if (!token || token->empty()) return {};
  auto org = a.orgRef();
  std::string scope = org ? *org : "";
  std::string key;
  switch (want.kind) {
    case Kind::Apps:
      key = "apps";
      break;
    case Kind::Orgs:
      key = "orgs";
      scope = "";
      break;
    case Kind::Databases:
      key = "databases";
      break;
    case Kind::Domains:
      key = "domains " + want.app;
      break;
    case Kind::Deployments:
      key = "deployments " + want.app;
      break;
    default:
      return {};
  }
  auto apiURL = a.apiURL();
  if (!apiURL) return {};
  CompletionCache cache(a.env.Getenv, *apiURL, *token, scope);
  if (auto cached = cache.fresh(key)) return *cached;
  Context ctx = run.withTimeout(kLookupDeadline);
  auto client = a.api();
  if (!client) return {};
  std::vector<std::string> names;
  if (want.kind == Kind::Orgs) {
    auto orgs = (*client)->Orgs(ctx);
    if (!orgs) return {};
    for (const auto& o : *orgs) names.push_back(o.Slug.empty() ? o.ID : o.Slug);
  } else if (want.kind == Kind::Apps || want.kind == Kind::Databases) {
    auto resolved = resolveOrg(a, ctx);
    if (!resolved) return {};
    if (want.kind == Kind::Apps) {
      auto apps = (*client)->Apps(ctx, resolved->ID);
      if (!apps) return {};
      for (const auto& x : *apps) names.push_back(x.Name);
    } else {
      auto dbs = (*client)->Databases(ctx, resolved->ID);
      if (!dbs) return {};
      for (const auto& d : *dbs) names.push_back(d.Name);
    }
  } else {
    auto target = resolveApp(a, ctx, want.app);
    if (!target) return {};
    if (want.kind == Kind::Domains) {
      auto domains = (*client)->Domains(ctx, target->ID);
      if (!domains) return {};
      for (const auto& d : *domains) names.push_back(d.Hostname);
    } else {
      auto history = (*client)->Deployments(ctx, target->ID, 20);
      if (!history) return {};
      for (const auto& d : *history) names.push_back(d.ID.substr(0, 8));
    }
  }
  cache.store(key, names);
  return names;
}

// A name a server sent is offered only as plain text: a control character (a line end would split
// it into two candidates, an escape would drive the terminal) or bytes that are not UTF-8 never
// reach a shell's completion.
bool offerable(const std::string& name) {
  return !name.empty() && terminalSafe(name) == name;
}

Error runComplete(app& a, cli::Command& cmd, const cli::Args& line) {
  const Context& ctx = cmd.context();
  cli::Args words = line.empty() ? cli::Args{""} : line;
  if (words.back() == "\"\"") words.back().clear();  // PowerShell's way of passing an empty word
  CompletionWant want = completionWant(cmd.root(), words);
  const std::string cur = words.back();
  if (want.kind == Kind::Files) {
    *a.env.Stdout << ":files\n";
    return {};
  }
  std::vector<std::string> all = want.words;
  if (want.kind != Kind::Words) {
    auto names = liveNames(a, ctx, want);
    all.insert(all.end(), names.begin(), names.end());
  }
  std::string out;
  for (const auto& w : all)
    if (w.starts_with(cur) && offerable(w)) out += w + "\n";
  *a.env.Stdout << out;
  return {};
}

}  // namespace

cli::Command completeCmd(app& a) {
  cli::Command c;
  c.use = "__complete";
  c.shortDesc = {"Kandidat pelengkapan untuk skrip shell", "Completion candidates for the shell scripts"};
  c.hidden = true;
  c.flagsBeforeArgsOnly = true;
  c.run = [&a](cli::Command& cmd, const cli::Args& args) { return runComplete(a, cmd, args); };
  return c;
}

}  // namespace tavro
