/*
 * Turns a list of words into one command run, or into a description of a line still being typed.
 * find() walks down the tree one word at a time, skipping flags and their values without parsing
 * them; FlagParser then reads the leftover words against the flags of the command that was
 * reached, so a flag may stand before or after the command name. execute() attaches streams and
 * context to the root first, because handlers and help output read them from there. parsePartial()
 * shares both steps but records the flags it meets instead of storing them, which leaves the
 * tree's flag values untouched.
 */
#include <algorithm>
#include <map>

#include "base/format.hpp"
#include "base/strings.hpp"
#include "cli/command.hpp"

namespace tavro::cli {
namespace {

bool contains(const std::string& s, char c) {
  return s.find(c) != std::string::npos;
}

// True for "--name" / "-n" tokens that are known to take no value (booleans).
bool longIsBool(const Command& c, const std::string& name) {
  Flag* f = c.flag(name);
  return f && f->isBool();
}

bool shortIsBool(const Command& c, char letter) {
  for (Flag* f : c.allFlags())
    if (f->shorthand() == letter) return f->isBool();
  return false;
}

// A flag token whose value is the next word ("--org x", "-n 5"); unknown flags count too.
bool takesNextWord(const Command& c, const std::string& s) {
  // "--org=x" carries its own value, and so does "-n5", which fails the two-character test below.
  // Callers must deal with a bare "--" first, since it would be taken here for a long flag with an
  // empty name.
  if (contains(s, '=')) return false;
  if (s.starts_with("--")) return !longIsBool(c, s.substr(2));
  return s.size() == 2 && s[0] == '-' && !shortIsBool(c, s[1]);
}

// The words of a command line that are not flags or flag values.
Args stripFlags(const Args& input, const Command& c) {
  Args commands;
  Args args = input;
  while (!args.empty()) {
    std::string s = args.front();
    args.erase(args.begin());
    if (s == "--") break;
    if (s.starts_with("-") && takesNextWord(c, s)) {
      // At most the flag's own value is left, so no command word can follow.
      if (args.size() <= 1) break;
      args.erase(args.begin());
      continue;
    }
    if (!s.empty() && !s.starts_with("-")) commands.push_back(s);
  }
  return commands;
}

Args argsWithout(const Args& args, const std::string& word, const Command& c) {
  // Skips flag values by the same rule as stripFlags, so the word removed is the one that was
  // looked up. For "--org env env list" and the word "env", the first "env" is the value of --org
  // and stays; the result is "--org env list".
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (s.starts_with("-") && takesNextWord(c, s)) {
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == word) {
      Args out(args.begin(), args.begin() + static_cast<long>(pos));
      out.insert(out.end(), args.begin() + static_cast<long>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

}  // namespace

std::vector<std::string> closeWords(const std::string& typed, const std::vector<std::string>& words) {
  std::vector<std::string> close;
  const std::string lower = toLowerASCII(typed);
  for (const auto& word : words) {
    const std::string candidate = toLowerASCII(word);
    // The prefix test catches short beginnings that are many edits away, such as "st" for
    // "status", which needs four. An empty word is kept out of it because every candidate begins
    // with one.
    if (editDistance(lower, candidate) <= 2 || (!lower.empty() && candidate.starts_with(lower)))
      close.push_back(word);
  }
  return close;
}

std::string suggestionsFor(const Command& c, const std::string& typed) {
  std::vector<std::string> names;
  for (Command* sub : c.commands())
    if (sub->isAvailable()) names.push_back(sub->name());
  std::string block;
  for (const auto& name : closeWords(typed, names)) block += "\t" + name + "\n";
  return block.empty() ? "" : "\n\nDid you mean this?\n" + block;
}

namespace {

// The block for an unknown long flag: the command's visible flags close to it.
std::string flagSuggestions(const std::vector<Flag*>& flags, const std::string& typed) {
  std::vector<std::string> names;
  for (Flag* f : flags)
    if (!f->hidden()) names.push_back(f->name());
  // The flags arrive with the command's own first and inherited ones after, so they are sorted to
  // list the names alphabetically.
  std::sort(names.begin(), names.end());
  std::string block;
  for (const auto& name : closeWords(typed, names)) block += "\t--" + name + "\n";
  return block.empty() ? "" : "\n\nDid you mean this?\n" + block;
}

// Parses flags in the manner of the usual long/short rules; returns the positional words. Strict for
// a run: a bad flag is a usage error and each value is stored in its flag. Given a partial line to
// fill, it reads a line still being typed instead: nothing is stored, an unknown flag is passed over,
// and a flag left without its value is noted.
class FlagParser {
 public:
  // Keeps a reference to the command, which must outlive the parser. A null partial selects the
  // strict mode.
  explicit FlagParser(const Command& c, PartialLine* partial = nullptr)
      : c_(c), flags_(c.allFlags()), partial_(partial) {}

  Result<Args> parse(Args args) {
    Args positional;
    while (!args.empty()) {
      std::string s = args.front();
      args.erase(args.begin());
      // An empty word and a lone "-" are positional.
      if (s.size() < 2 || s[0] != '-') {
        positional.push_back(s);
        // With "-v ls -l" and a boolean v, only -v is parsed here; "ls" and "-l" are both passed
        // on untouched.
        if (c_.flagsBeforeArgsOnly) {
          positional.insert(positional.end(), args.begin(), args.end());
          break;
        }
        continue;
      }
      if (s == "--") {
        if (partial_) partial_->commandLineFollows = true;
        positional.insert(positional.end(), args.begin(), args.end());
        break;
      }
      // Both parsers take args by reference because they may remove the next word as the flag's
      // value. The first error ends parsing, but flags already stored keep their values.
      Error e = s[1] == '-' ? parseLong(s, args) : parseShorts(s, args);
      if (e) return fail(e);
    }
    return positional;
  }

 private:
  Flag* byName(const std::string& name) const {
    for (Flag* f : flags_)
      if (f->name() == name) return f;
    return nullptr;
  }
  Flag* byLetter(char c) const {
    for (Flag* f : flags_)
      if (f->shorthand() == c) return f;
    return nullptr;
  }

  Error parseLong(const std::string& s, Args& args) {
    std::string name = s.substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') return usageErrorf("bad flag syntax: %s", s);
    // Splits at the first "=", so "--org=a=b" gives org the value "a=b", and "--org=" gives it an
    // empty value instead of taking the next word.
    auto eq = name.find('=');
    bool hasValue = eq != std::string::npos;
    std::string value = hasValue ? name.substr(eq + 1) : "";
    if (hasValue) name = name.substr(0, eq);
    Flag* f = byName(name);
    if (!f)
      return partial_ ? Error{} : usageErrorf("unknown flag: --%s%s", name, flagSuggestions(flags_, name));
    if (!hasValue) {
      // A boolean never takes the next word: "--verbose false" sets it to true and leaves "false"
      // as a positional word. Other flags take the next word even if it starts with a dash.
      if (f->isBool()) {
        value = "true";
      } else if (!args.empty()) {
        value = args.front();
        args.erase(args.begin());
      } else {
        return awaitValue(f, usageErrorf("flag needs an argument: %s", s));
      }
    }
    return store(f, value);
  }

  Error store(Flag* f, const std::string& value) {
    if (!partial_) return f->set(value);
    partial_->flags.push_back({f, value});
    return {};
  }

  Error awaitValue(Flag* f, Error missing) {
    if (!partial_) return missing;
    partial_->awaitingValue = f;
    return {};
  }

  Error parseShorts(const std::string& s, Args& args) {
    std::string shorthands = s.substr(1);
    // Each round handles one letter. With a boolean v and an n that takes a value, "-vn5" stores
    // "true" for v, goes on with "n5", stores "5" for n and stops, because the value uses up the
    // rest of the token.
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* f = byLetter(c);
      // Without the flag's definition there is no telling whether the remaining letters are flags
      // or a value, so the rest of the token is dropped.
      if (!f && partial_) return {};
      if (!f)
        return usageErrorf("unknown shorthand flag: %q in -%s", RuneArg{static_cast<unsigned char>(c)},
                           shorthands);
      std::string value;
      std::string rest = shorthands.substr(1);
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        rest.clear();
      } else if (f->isBool()) {
        value = "true";
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        rest.clear();
      } else if (!args.empty()) {
        value = args.front();
        args.erase(args.begin());
      } else {
        return awaitValue(f, usageErrorf("flag needs an argument: %q in -%s",
                                         RuneArg{static_cast<unsigned char>(c)}, shorthands));
      }
      if (Error e = store(f, value)) return e;
      shorthands = rest;
    }
    return {};
  }

  const Command& c_;
  std::vector<Flag*> flags_;
  PartialLine* partial_;
};

template <class T>
T nearest(const Command& c, T Command::*member) {
  // The search starts at the command itself and stops at the first setting found, so a command's
  // own hook replaces those above it and does not run in addition to them.
  for (const Command* up = &c; up; up = up->parent())
    if (up->*member) return up->*member;
  return T{};
}

bool flagIsSet(const Command& c, const std::string& name) {
  // A name that matches no flag counts as not set, so a misspelt required flag would fail every
  // run.
  Flag* f = c.flag(name);
  return f && f->changed();
}

Error checkRequiredFlags(const Command& c) {
  std::vector<std::string> missing;
  for (const auto& name : c.requiredFlags())
    if (!flagIsSet(c, name)) missing.push_back(name);
  if (missing.empty()) return {};
  return usageErrorf("required flag(s) \"%s\" not set", join(missing, "\", \""));
}

Error checkExclusiveFlags(const Command& c) {
  std::map<std::string, std::vector<std::string>> byGroup;
  for (const auto& group : c.exclusiveGroups()) {
    std::vector<std::string> set;
    for (const auto& name : group)
      if (flagIsSet(c, name)) set.push_back(name);
    // The map orders groups by their joined names, so when several are violated the one reported
    // does not depend on the order they were added.
    byGroup[join(group, " ")] = set;
  }
  for (auto& [group, set] : byGroup) {
    if (set.size() < 2) continue;
    std::sort(set.begin(), set.end());
    return usageErrorf("if any flags in the group [%v] are set none of the others can be; %v were all set",
                       group, set);
  }
  return {};
}

Error runFound(Command& c, const Args& rest) {
  // Flags are parsed before help is considered, so a bad flag is reported even when --help is also
  // given.
  auto positional = FlagParser(c).parse(rest);
  if (!positional) {
    auto handler = nearest(c, &Command::flagError);
    return handler ? handler(c, positional.error()) : positional.error();
  }
  // Comes before the argument and required-flag checks, so that --help works on an otherwise
  // incomplete command line.
  if (flagIsSet(c, "help")) {
    c.out() << helpText(c);
    return {};
  }
  // The version must be set on this command itself, while the text that shows it may come from one
  // above.
  if (!c.version.empty() && flagIsSet(c, "version")) {
    auto text = nearest(c, &Command::versionText);
    c.out() << (text ? text(c) : c.name() + " version " + c.version + "\n");
    return {};
  }
  if (!c.runnable()) {
    c.out() << helpText(c);
    return {};
  }
  if (c.args) {
    if (Error e = c.args(c, *positional)) {
      // A wrong count whose first word is close to a subcommand ("env st FOO=1") was meant as one.
      if (!positional->empty() && c.hasSubCommands()) {
        if (std::string near = suggestionsFor(c, positional->front()); !near.empty())
          return usageErrorf("unknown command %q for %q%s", positional->front(), c.commandPath(), near);
      }
      return e;
    }
  }
  // The hook runs only once the arguments have passed, and before the flag checks, so those see
  // any flag it has set.
  if (auto hook = nearest(c, &Command::preRun)) {
    if (Error e = hook(c, *positional)) return e;
  }
  if (Error e = checkRequiredFlags(c)) return e;
  if (Error e = checkExclusiveFlags(c)) return e;
  return c.run(c, *positional);
}

}  // namespace

struct Execution {
  static void attach(Command& root, const IO& io, const Context& ctx) {
    // Each run gets a new state. The streams are held as plain pointers and must stay valid for
    // the whole run, and root must be the top of the tree, where the accessors look.
    root.state_ = std::make_shared<RunState>(RunState{ctx, io});
  }
};

Found find(Command& root, const Args& args) {
  Command* c = &root;
  Args rest = args;
  for (;;) {
    // The words are stripped again on each round because the flags that apply change with the
    // command. For "env --org x list", the first round takes "env", the second takes "list", and
    // "--org x" is left for the parser.
    Args words = stripFlags(rest, *c);
    if (words.empty()) break;
    Command* next = c->findChild(words.front());
    if (!next) break;
    rest = argsWithout(rest, words.front(), *c);
    c = next;
  }
  return {c, rest};
}

Error unknownCommandError(const Command& found, const Args& rest) {
  // Below the root, or where the root has its own argument check, leftover words are arguments for
  // that command to judge.
  if (found.args || !found.hasSubCommands() || found.parent()) return {};
  Args words = stripFlags(rest, found);
  if (words.empty()) return {};
  return usageErrorf("unknown command %q for %q%s", words.front(), found.commandPath(),
                     suggestionsFor(found, words.front()));
}

PartialLine parsePartial(const Command& root, const Args& typed) {
  // find only reads the tree; it takes it mutable because a run goes on to execute what it finds.
  Found found = find(const_cast<Command&>(root), typed);
  PartialLine line;
  line.command = found.command;
  auto positional = FlagParser(*found.command, &line).parse(found.rest);
  // Malformed syntax such as "---x" fails even here; the positional words then stay empty, but
  // flags read before it are kept.
  if (positional) line.positional = *positional;
  if (found.command->flagsBeforeArgsOnly && !line.positional.empty()) line.commandLineFollows = true;
  return line;
}

ExecResult execute(Command& root, const Args& args, const IO& io, const Context& ctx) {
  Execution::attach(root, io, ctx);
  Found found = find(root, args);
  // Checked before any flag is parsed, so an unknown command is reported ahead of a bad flag.
  if (Error e = unknownCommandError(*found.command, found.rest)) return {found.command, e};
  return {found.command, runFound(*found.command, found.rest)};
}

}  // namespace tavro::cli
