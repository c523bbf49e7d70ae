// Flags: named values bound to the caller's storage, parsed from the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/text.hpp"

namespace tavro::cli {

enum class FlagKind { Bool, String, Int, Int32, Int64, StringArray };

// What a flag's value or a command's argument completes to: names the program looks up (an app's,
// an organization's, …), files, or the fixed words given.
enum class CompletionSource { Words, Apps, Orgs, Deployments, Domains, Databases, Files };

struct Completion {
  CompletionSource source = CompletionSource::Words;
  std::vector<std::string> words;
};

class Flag {
 public:
  Flag(std::string name, char shorthand, Text usage, FlagKind kind, void* target);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  const Text& usage() const { return usage_; }
  FlagKind kind() const { return kind_; }
  bool isBool() const { return kind_ == FlagKind::Bool; }
  bool changed() const { return changed_; }
  bool hidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  // What the flag's value completes to, declared with the flag.
  const Completion& completion() const { return completion_; }
  Flag& completes(CompletionSource source) {
    completion_ = {source, {}};
    return *this;
  }
  Flag& completesWords(std::vector<std::string> words) {
    completion_ = {CompletionSource::Words, std::move(words)};
    return *this;
  }
  const std::string& defaultText() const { return default_; }
  // The kind as named in help texts: string, int, int32, stringArray; bool shows none.
  std::string typeName() const;
  bool defaultIsZero() const;

  // Parses and stores one occurrence; a list gains one value (the first replaces the default).
  Error set(const std::string& value);
  // Name as errors show it: "-n, --limit" or "--limit".
  std::string displayName() const;

 private:
  std::string name_;
  char shorthand_;
  Text usage_;
  FlagKind kind_;
  void* target_;
  std::string default_;
  bool changed_ = false;
  bool hidden_ = false;
  Completion completion_;
};

// The flags of one command in the order they were defined.
class FlagSet {
 public:
  Flag& boolVar(bool* target, std::string name, char shorthand, bool value, Text usage);
  Flag& stringVar(std::string* target, std::string name, char shorthand, std::string value, Text usage);
  Flag& intVar(int* target, std::string name, char shorthand, int value, Text usage);
  Flag& int32Var(int32_t* target, std::string name, char shorthand, int32_t value, Text usage);
  Flag& int64Var(int64_t* target, std::string name, char shorthand, int64_t value, Text usage);
  Flag& stringArrayVar(std::vector<std::string>* target, std::string name, char shorthand,
                       std::vector<std::string> value, Text usage);

  Flag* lookup(const std::string& name) const;
  Flag* lookupShorthand(char c) const;
  const std::vector<std::shared_ptr<Flag>>& all() const { return flags_; }
  void add(std::shared_ptr<Flag> flag);

 private:
  Flag& define(std::string name, char shorthand, Text usage, FlagKind kind, void* target);
  std::vector<std::shared_ptr<Flag>> flags_;
};

}  // namespace tavro::cli
