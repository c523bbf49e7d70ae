#include "cli/flag.hpp"

#include "base/format.hpp"
#include "cli/strconv.hpp"
#include "cli/usage_error.hpp"

namespace tavro::cli {
namespace {

std::string currentText(FlagKind kind, void* target) {
  switch (kind) {
    case FlagKind::Bool:
      return *static_cast<bool*>(target) ? "true" : "false";
    case FlagKind::String:
      return *static_cast<std::string*>(target);
    case FlagKind::Int:
      return std::to_string(*static_cast<int*>(target));
    case FlagKind::Int32:
      return std::to_string(*static_cast<int32_t*>(target));
    case FlagKind::Int64:
      return std::to_string(*static_cast<int64_t*>(target));
    case FlagKind::StringArray: {
      const auto& list = *static_cast<std::vector<std::string>*>(target);
      std::string out = "[";
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
      return out + "]";
    }
  }
  return {};
}

}  // namespace

Flag::Flag(std::string name, char shorthand, Text usage, FlagKind kind, void* target)
    : name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), kind_(kind), target_(target) {
  default_ = currentText(kind_, target_);
}

std::string Flag::typeName() const {
  switch (kind_) {
    case FlagKind::Bool:
      return "";
    case FlagKind::String:
      return "string";
    case FlagKind::Int:
    case FlagKind::Int64:
      return "int";
    case FlagKind::Int32:
      return "int32";
    case FlagKind::StringArray:
      return "stringArray";
  }
  return {};
}

bool Flag::defaultIsZero() const {
  switch (kind_) {
    case FlagKind::Bool:
      return default_ == "false";
    case FlagKind::String:
      return default_.empty();
    case FlagKind::StringArray:
      return default_ == "[]";
    default:
      return default_ == "0";
  }
}

std::string Flag::displayName() const {
  if (shorthand_) return std::string("-") + shorthand_ + ", --" + name_;
  return "--" + name_;
}

Error Flag::set(const std::string& value) {
  Error parseErr;
  switch (kind_) {
    case FlagKind::Bool: {
      auto v = parseBool(value);
      if (v)
        *static_cast<bool*>(target_) = *v;
      else
        parseErr = v.error();
      break;
    }
    case FlagKind::String:
      *static_cast<std::string*>(target_) = value;
      break;
    case FlagKind::Int:
    case FlagKind::Int64: {
      auto v = parseInt(value, 64);
      if (!v)
        parseErr = v.error();
      else if (kind_ == FlagKind::Int)
        *static_cast<int*>(target_) = static_cast<int>(*v);
      else
        *static_cast<int64_t*>(target_) = *v;
      break;
    }
    case FlagKind::Int32: {
      auto v = parseInt(value, 32);
      if (v)
        *static_cast<int32_t*>(target_) = static_cast<int32_t>(*v);
      else
        parseErr = v.error();
      break;
    }
    case FlagKind::StringArray: {
      auto& list = *static_cast<std::vector<std::string>*>(target_);
      if (!changed_) list.clear();
      list.push_back(value);
      break;
    }
  }
  if (parseErr) return usageErrorf("invalid argument %q for %q flag: %v", value, displayName(), parseErr);
  changed_ = true;
  return {};
}

Flag& FlagSet::define(std::string name, char shorthand, Text usage, FlagKind kind, void* target) {
  flags_.push_back(std::make_shared<Flag>(std::move(name), shorthand, std::move(usage), kind, target));
  return *flags_.back();
}

Flag& FlagSet::boolVar(bool* target, std::string name, char shorthand, bool value, Text usage) {
  *target = value;
  return define(std::move(name), shorthand, std::move(usage), FlagKind::Bool, target);
}
Flag& FlagSet::stringVar(std::string* target, std::string name, char shorthand, std::string value,
                         Text usage) {
  *target = std::move(value);
  return define(std::move(name), shorthand, std::move(usage), FlagKind::String, target);
}
Flag& FlagSet::intVar(int* target, std::string name, char shorthand, int value, Text usage) {
  *target = value;
  return define(std::move(name), shorthand, std::move(usage), FlagKind::Int, target);
}
Flag& FlagSet::int32Var(int32_t* target, std::string name, char shorthand, int32_t value, Text usage) {
  *target = value;
  return define(std::move(name), shorthand, std::move(usage), FlagKind::Int32, target);
}
Flag& FlagSet::int64Var(int64_t* target, std::string name, char shorthand, int64_t value, Text usage) {
  *target = value;
  return define(std::move(name), shorthand, std::move(usage), FlagKind::Int64, target);
}
Flag& FlagSet::stringArrayVar(std::vector<std::string>* target, std::string name, char shorthand,
                              std::vector<std::string> value, Text usage) {
  *target = std::move(value);
  return define(std::move(name), shorthand, std::move(usage), FlagKind::StringArray, target);
}

Flag* FlagSet::lookup(const std::string& name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::lookupShorthand(char c) const {
  for (const auto& f : flags_)
    if (c && f->shorthand() == c) return f.get();
  return nullptr;
}

void FlagSet::add(std::shared_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
}

}  // namespace tavro::cli
