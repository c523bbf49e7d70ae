#include "cli/usage.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/strings.hpp"

namespace tavro::cli {
namespace {

constexpr size_t kMinNamePadding = 11;

std::string rpad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

size_t namePadding(const Command& parent) {
  size_t width = kMinNamePadding;
  for (Command* c : parent.commands()) width = std::max(width, c->name().size());
  return width;
}

size_t pathPadding(const Command& parent) {
  size_t width = kMinNamePadding;
  for (Command* c : parent.commands()) width = std::max(width, c->commandPath().size());
  return width;
}

bool isListed(const Command& c) {
  return c.isAvailable() || c.isHelpCommand();
}

std::vector<Flag*> visible(const std::vector<Flag*>& flags) {
  std::vector<Flag*> out;
  for (Flag* f : flags)
    if (!f->hidden()) out.push_back(f);
  return out;
}

bool hasAvailableSubCommands(const Command& c) {
  for (Command* sub : c.commands())
    if (sub->isAvailable()) return true;
  return false;
}

std::string commandLine(const Command& c, size_t padding, Language language) {
  return "\n  " + rpad(c.name(), padding) + " " + c.shortDesc.in(language);
}

}  // namespace

std::pair<std::string, std::string> unquoteUsage(const Flag& f, const std::string& usage) {
  auto open = usage.find('`');
  if (open != std::string::npos) {
    auto close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  return {f.typeName(), usage};
}

std::string useLine(const Command& c, Language language) {
  std::string line = c.parent() ? c.parent()->commandPath() + " " + c.use : c.use;
  if (!visible(c.allFlags()).empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  if (language == Language::English) {
    for (const Command* up = &c; up; up = up->parent())
      for (const auto& [indonesian, english] : up->englishPlaceholders)
        line = join(split(line, indonesian), english);
  }
  return line;
}

std::string flagUsages(std::vector<Flag*> flags, Language language) {
  std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name() < b->name(); });
  struct Line {
    std::string left, right;
  };
  std::vector<Line> lines;
  size_t widest = 0;
  for (Flag* f : flags) {
    if (f->hidden()) continue;
    std::string left =
        f->shorthand() ? std::string("  -") + f->shorthand() + ", --" + f->name() : "      --" + f->name();
    auto [valueName, usage] = unquoteUsage(*f, f->usage().in(language));
    if (!valueName.empty()) left += " " + valueName;
    if (!f->defaultIsZero()) {
      usage += f->kind() == FlagKind::String ? format(" (default %q)", f->defaultText())
                                             : " (default " + f->defaultText() + ")";
    }
    widest = std::max(widest, left.size());
    lines.push_back({left, usage});
  }
  std::string out;
  for (const auto& l : lines) out += l.left + std::string(widest - l.left.size() + 3, ' ') + l.right + "\n";
  return out;
}

std::string renderUsage(const Command& c, const UsageLabels& labels) {
  const Language language = helpLanguage(c);
  std::string out = labels.usage;
  const bool listsCommands = hasAvailableSubCommands(c);
  if (c.runnable()) out += "\n  " + useLine(c, language);
  if (listsCommands) out += "\n  " + c.commandPath() + " " + labels.commandWord;
  if (!c.aliases.empty()) {
    std::vector<std::string> names{c.name()};
    names.insert(names.end(), c.aliases.begin(), c.aliases.end());
    out += "\n\n" + labels.aliases + "\n  " + join(names, ", ");
  }
  if (!c.example.empty()) out += "\n\n" + labels.examples + "\n" + c.example;
  if (listsCommands) {
    const size_t padding = namePadding(c);
    auto children = c.commands();
    if (c.groups().empty()) {
      out += "\n\n" + labels.commands;
      for (Command* sub : children)
        if (isListed(*sub)) out += commandLine(*sub, padding, language);
    } else {
      for (const Group& g : c.groups()) {
        out += "\n\n" + g.title.in(language);
        for (Command* sub : children)
          if (sub->groupID == g.id && isListed(*sub)) out += commandLine(*sub, padding, language);
      }
      bool ungrouped = std::any_of(children.begin(), children.end(),
                                   [](Command* sub) { return isListed(*sub) && sub->groupID.empty(); });
      if (ungrouped) {
        out += "\n\n" + labels.additional;
        for (Command* sub : children)
          if (sub->groupID.empty() && isListed(*sub)) out += commandLine(*sub, padding, language);
      }
    }
  }
  if (auto own = visible(c.localFlags()); !own.empty()) {
    out += "\n\n" + labels.flags + "\n" + trimRightSpace(flagUsages(own, language));
  }
  if (auto inherited = visible(c.inheritedFlags()); !inherited.empty()) {
    out += "\n\n" + labels.globalFlags + "\n" + trimRightSpace(flagUsages(inherited, language));
  }
  auto children = c.commands();
  if (std::any_of(children.begin(), children.end(), [](Command* sub) { return sub->isHelpTopic(); })) {
    out += "\n\n" + labels.helpTopics;
    const size_t padding = pathPadding(c);
    for (Command* sub : children)
      if (sub->isHelpTopic())
        out += "\n  " + rpad(sub->commandPath(), padding) + " " + sub->shortDesc.in(language);
  }
  if (listsCommands)
    out += "\n\n" + labels.moreBefore + c.commandPath() + " " + labels.commandWord + labels.moreAfter;
  return out + "\n";
}

std::string usageText(const Command& c) {
  for (const Command* up = &c; up; up = up->parent())
    if (up->usageLayout) return up->usageLayout(c);
  return renderUsage(c, UsageLabels{});
}

Language helpLanguage(const Command& c) {
  for (const Command* up = &c; up; up = up->parent())
    if (up->language) return up->language();
  return Language::Indonesian;
}

std::string helpText(const Command& c) {
  const Language language = helpLanguage(c);
  std::string out = trimRightSpace((c.longDesc.empty() ? c.shortDesc : c.longDesc).in(language));
  if (!out.empty()) out += "\n\n";
  if (c.runnable() || c.hasSubCommands()) out += usageText(c);
  return out;
}

}  // namespace tavro::cli
