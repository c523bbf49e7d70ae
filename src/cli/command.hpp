// A tree of commands: names, aliases, groups, flags, argument checks and handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "base/stream.hpp"

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/format.hpp"
#include "cli/flag.hpp"
#include "cli/text.hpp"
#include "cli/usage_error.hpp"

namespace tavro::cli {

class Command;

using Args = std::vector<std::string>;
using Handler = std::function<Error(Command&, const Args&)>;
using ArgsValidator = std::function<Error(const Command&, const Args&)>;

ArgsValidator noArgs();
ArgsValidator exactArgs(int n);
ArgsValidator maximumNArgs(int n);
ArgsValidator minimumNArgs(int n);

struct Group {
  std::string id;
  Text title;
};

// What a run reads and writes, shared by the whole tree while it executes.
struct IO {
  Reader* in = nullptr;
  Writer* out = nullptr;
  Writer* err = nullptr;
};

class Command {
 public:
  std::string use;  // first word is the name
  Text shortDesc;
  Text longDesc;
  std::string example;
  std::vector<std::string> aliases;
  std::string groupID;
  bool hidden = false;
  Handler run;         // none: the command only groups others
  ArgsValidator args;  // none: any arguments (the root reports unknown commands)
  // What the first argument completes to (an app's name, a file, …).
  Completion argumentCompletion;
  // Words from the first positional one on are all arguments (a command line to run, whose own
  // flags are not this command's).
  bool flagsBeforeArgsOnly = false;

  // Settings read from the nearest command up the tree that sets them.
  Handler preRun;                                          // the hook before every handler
  std::function<std::string(const Command&)> usageLayout;  // the usage block
  std::function<Language()> language;                      // the language help is shown in
  // The English of the placeholder words use lines hold ("<nama>" is "<name>").
  std::vector<std::pair<std::string, std::string>> englishPlaceholders;
  std::function<Error(const Command&, const Error&)> flagError;
  std::string version;
  std::function<std::string(const Command&)> versionText;

  Command() = default;
  Command(Command&&) noexcept;
  Command& operator=(Command&&) noexcept;
  Command(const Command&) = delete;

  FlagSet& flags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  const FlagSet& flags() const { return local_; }
  const FlagSet& persistentFlags() const { return persistent_; }

  Command& addCommand(Command child);
  void addGroup(Group g) { groups_.push_back(std::move(g)); }
  const std::vector<Group>& groups() const { return groups_; }
  void markFlagsMutuallyExclusive(std::vector<std::string> names) { exclusive_.push_back(std::move(names)); }
  void markFlagRequired(std::string name) { required_.push_back(std::move(name)); }

  std::string name() const;
  std::string commandPath() const;
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  bool runnable() const { return static_cast<bool>(run); }
  bool hasSubCommands() const { return !children_.empty(); }
  // Children sorted by name.
  std::vector<Command*> commands() const;
  Command* findChild(const std::string& nameOrAlias) const;
  // Neither hidden nor the help command, and runnable or with listed children of its own.
  bool isAvailable() const;
  bool isHelpCommand() const;
  bool isHelpTopic() const;

  // Own flags and the persistent flags of every command above, nearest first.
  std::vector<Flag*> allFlags() const;
  std::vector<Flag*> localFlags() const;      // own local and own persistent
  std::vector<Flag*> inheritedFlags() const;  // persistent flags from above, not shadowed
  Flag* flag(const std::string& name) const;

  // The framework's help and completion commands, added once.
  void initDefaultHelpCmd();
  void initDefaultCompletionCmd();

  // Set while the tree executes.
  const Context& context() const;
  Reader& in() const;
  Writer& out() const;
  Writer& err() const;

  std::vector<std::vector<std::string>> exclusiveGroups() const { return exclusive_; }
  const std::vector<std::string>& requiredFlags() const { return required_; }

 private:
  friend struct Execution;
  void adoptChildren();

  FlagSet local_;
  FlagSet persistent_;
  std::vector<Group> groups_;
  std::vector<std::vector<std::string>> exclusive_;
  std::vector<std::string> required_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  Command* helpCommand_ = nullptr;
  std::shared_ptr<struct RunState> state_;
};

struct RunState {
  Context ctx = Context::background();
  IO io;
};

struct ExecResult {
  Command* command = nullptr;  // what the words named; the root when nothing matched
  Error error;
};

// Finds the command, parses flags, prints help or version, checks arguments, runs the hook
// and the handler, in that order.
ExecResult execute(Command& root, const Args& args, const IO& io, const Context& ctx);

// The command the leading words name (flags and their values skipped), and the words left for it.
struct Found {
  Command* command;
  Args rest;
};
Found find(Command& root, const Args& args);
// How far a command line still being typed has got: the command its words name (by the same lookup
// and flag rules a run uses), the flags given with their values, the positional words, the flag
// whose value comes next, and whether the rest is another program's command line.
struct PartialLine {
  const Command* command = nullptr;
  std::vector<std::pair<const Flag*, std::string>> flags;
  Args positional;
  const Flag* awaitingValue = nullptr;
  bool commandLineFollows = false;
};
PartialLine parsePartial(const Command& root, const Args& typed);

// The words within two edits of `typed`, or that begin with it, compared without regard to case.
std::vector<std::string> closeWords(const std::string& typed, const std::vector<std::string>& words);
// "\n\nDid you mean this?\n" and a tab-indented line per subcommand of `c` close to `typed`; empty
// when none is.
std::string suggestionsFor(const Command& c, const std::string& typed);

// The error for words left over at the root that name no command (with suggestions), or none.
Error unknownCommandError(const Command& found, const Args& rest);

// The language help is shown in: the nearest setting up the tree, else Indonesian.
Language helpLanguage(const Command& c);

// The help of a command: its description, then its usage block.
std::string helpText(const Command& c);
std::string usageText(const Command& c);

}  // namespace tavro::cli
