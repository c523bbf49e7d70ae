/*
 * Builds the command tree, moves it and answers questions about it: which child a word names,
 * which commands help should list, which flags apply at a given point. A parent owns its children
 * on the heap and each child points back at its parent, so paths, inherited flags and the root are
 * found by walking up. Context and streams are read from the root's state, so a handler can reach
 * them from whichever command it was given, but only after execute() has attached them. The help
 * command is an ordinary child whose handler uses the same lookup as a run.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "base/format.hpp"

namespace tavro::cli {

ArgsValidator noArgs() {
  return [](const Command& c, const Args& args) -> Error {
    // Extra words are reported as an unknown subcommand, and only the first one is named.
    if (!args.empty())
      return usageErrorf("unknown command %q for %q%s", args[0], c.commandPath(), suggestionsFor(c, args[0]));
    return {};
  };
}

ArgsValidator exactArgs(int n) {
  return [n](const Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) != n)
      return usageErrorf("accepts %d arg(s), received %d", n, args.size());
    return {};
  };
}

ArgsValidator maximumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) > n)
      return usageErrorf("accepts at most %d arg(s), received %d", n, args.size());
    return {};
  };
}

ArgsValidator minimumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) < n)
      return usageErrorf("requires at least %d arg(s), only received %d", n, args.size());
    return {};
  };
}

Command::Command(Command&& o) noexcept {
  *this = std::move(o);
}

// addCommand moves the command it stores, so a field left out of this list would silently fall
// back to its default in the tree. helpCommand_ can be copied as it is, because it points at a
// heap child whose address the move does not change.
Command& Command::operator=(Command&& o) noexcept {
  use = std::move(o.use);
  shortDesc = std::move(o.shortDesc);
  longDesc = std::move(o.longDesc);
  example = std::move(o.example);
  aliases = std::move(o.aliases);
  groupID = std::move(o.groupID);
  hidden = o.hidden;
  run = std::move(o.run);
  args = std::move(o.args);
  argumentCompletion = std::move(o.argumentCompletion);
  flagsBeforeArgsOnly = o.flagsBeforeArgsOnly;
  preRun = std::move(o.preRun);
  usageLayout = std::move(o.usageLayout);
  language = std::move(o.language);
  englishPlaceholders = std::move(o.englishPlaceholders);
  flagError = std::move(o.flagError);
  version = std::move(o.version);
  versionText = std::move(o.versionText);
  local_ = std::move(o.local_);
  persistent_ = std::move(o.persistent_);
  groups_ = std::move(o.groups_);
  exclusive_ = std::move(o.exclusive_);
  required_ = std::move(o.required_);
  children_ = std::move(o.children_);
  parent_ = o.parent_;
  helpCommand_ = o.helpCommand_;
  state_ = std::move(o.state_);
  adoptChildren();
  return *this;
}

// The children stay where they are on the heap, but their parent_ names the moved-from object
// until this runs.
void Command::adoptChildren() {
  for (auto& child : children_) child->parent_ = this;
}

Command& Command::addCommand(Command child) {
  // Heap storage keeps the returned reference valid when later children make the vector grow.
  children_.push_back(std::make_unique<Command>(std::move(child)));
  children_.back()->parent_ = this;
  return *children_.back();
}

std::string Command::name() const {
  auto space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

std::string Command::commandPath() const {
  if (parent_) return parent_->commandPath() + " " + name();
  return name();
}

Command& Command::root() {
  return parent_ ? parent_->root() : *this;
}
const Command& Command::root() const {
  return parent_ ? parent_->root() : *this;
}

std::vector<Command*> Command::commands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
  return out;
}

Command* Command::findChild(const std::string& word) const {
  // Children are tried in the order added, each by name and then by alias, so an earlier child's
  // alias wins over a later child's name.
  for (const auto& c : children_) {
    if (c->name() == word) return c.get();
    if (std::find(c->aliases.begin(), c->aliases.end(), word) != c->aliases.end()) return c.get();
  }
  return nullptr;
}

bool Command::isHelpCommand() const {
  // Compares addresses, so a command that is merely named "help" does not count.
  return parent_ && parent_->helpCommand_ == this;
}

bool Command::isAvailable() const {
  if (hidden || isHelpCommand()) return false;
  if (runnable()) return true;
  // A command without a handler is listed only for the sake of its children; if none of them is
  // available, it is left out too.
  for (const auto& c : children_)
    if (c->isAvailable()) return true;
  return false;
}

bool Command::isHelpTopic() const {
  if (runnable() || hidden || isHelpCommand()) return false;
  for (const auto& c : children_)
    if (c->isAvailable()) return false;
  return true;
}

std::vector<Flag*> Command::localFlags() const {
  std::vector<Flag*> out;
  for (const auto& f : local_.all()) out.push_back(f.get());
  for (const auto& f : persistent_.all()) out.push_back(f.get());
  return out;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> out;
  auto taken = [&](const std::string& name) {
    for (Flag* f : localFlags())
      if (f->name() == name) return true;
    for (Flag* f : out)
      if (f->name() == name) return true;
    return false;
  };
  // Walking from the parent upward lets the nearest definition win: if the parent and the root
  // both have a persistent "org", only the parent's is returned, and neither is if this command
  // has its own.
  for (const Command* up = parent_; up; up = up->parent_) {
    for (const auto& f : up->persistent_.all())
      if (!taken(f->name())) out.push_back(f.get());
  }
  return out;
}

std::vector<Flag*> Command::allFlags() const {
  std::vector<Flag*> out = localFlags();
  for (Flag* f : inheritedFlags()) out.push_back(f);
  return out;
}

Flag* Command::flag(const std::string& name) const {
  for (Flag* f : allFlags())
    if (f->name() == name) return f;
  return nullptr;
}

const Context& Command::context() const {
  return root().state_->ctx;
}
Reader& Command::in() const {
  return *root().state_->io.in;
}
Writer& Command::out() const {
  return *root().state_->io.out;
}
Writer& Command::err() const {
  return *root().state_->io.err;
}

void Command::initDefaultHelpCmd() {
  if (helpCommand_) return;
  Command help;
  help.use = "help [command]";
  help.shortDesc = Text::same("Help about any command");
  help.longDesc = Text::same(
      "Help provides help for any command in the application.\n"
      "Simply type " +
      name() + " help [path to command] for full details.");
  help.run = [](Command& self, const Args& words) -> Error {
    Command& top = self.root();
    Found found = find(top, words);
    // Only words left at the root count as unknown: "help env foo" shows the help of env when foo
    // is not one of its children.
    if (unknownCommandError(*found.command, found.rest)) {
      self.out() << format("Unknown help topic %#q\n", words) << usageText(top);
      return {};
    }
    self.out() << helpText(*found.command);
    return {};
  };
  helpCommand_ = &addCommand(std::move(help));
}

}  // namespace tavro::cli
