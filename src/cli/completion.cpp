// Shell completion scripts generated from the command tree: command names, aliases and flags.
#include <functional>

#include "base/strings.hpp"
#include "cli/command.hpp"

namespace tavro::cli {
namespace {

struct Node {
  std::string path;                   // "tavro apps"
  std::vector<std::string> names;     // name and aliases
  std::vector<std::string> children;  // child names and aliases, visible only
  std::vector<std::string> flags;     // --long and -s forms
};

void collect(const Command& c, std::vector<Node>& out) {
  Node n;
  n.path = c.commandPath();
  n.names.push_back(c.name());
  n.names.insert(n.names.end(), c.aliases.begin(), c.aliases.end());
  for (Command* sub : c.commands()) {
    if (sub->hidden) continue;
    n.children.push_back(sub->name());
    n.children.insert(n.children.end(), sub->aliases.begin(), sub->aliases.end());
  }
  for (Flag* f : c.allFlags()) {
    if (f->hidden()) continue;
    n.flags.push_back("--" + f->name());
    if (f->shorthand()) n.flags.push_back(std::string("-") + f->shorthand());
  }
  out.push_back(n);
  for (Command* sub : c.commands())
    if (!sub->hidden) collect(*sub, out);
}

std::string ident(const std::string& name) {
  std::string out;
  for (char ch : name) out += (isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return out;
}

std::string bashScript(const Command& root) {
  std::vector<Node> nodes;
  collect(root, nodes);
  const std::string fn = "_" + ident(root.name());
  std::string next = fn + "_next() {\n  case \"$1/$2\" in\n";
  std::string words = fn + "_words() {\n  case \"$1\" in\n";
  for (const Node& n : nodes) {
    for (const Node& child : nodes) {
      if (child.path.rfind(' ') == std::string::npos || child.path.substr(0, child.path.rfind(' ')) != n.path)
        continue;
      std::vector<std::string> patterns;
      for (const auto& name : child.names) patterns.push_back("\"" + n.path + "/" + name + "\"");
      next += "    " + join(patterns, "|") + ") echo \"" + child.path + "\" ;;\n";
    }
    std::vector<std::string> all = n.children;
    all.insert(all.end(), n.flags.begin(), n.flags.end());
    words += "    \"" + n.path + "\") echo \"" + join(all, " ") + "\" ;;\n";
  }
  next += "  esac\n}\n";
  words += "  esac\n}\n";
  return "# bash completion for " + root.name() + "\n" + next + words + fn +
         "() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"" +
         root.name() +
         "\" i found\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    found=$(" +
         fn +
         "_next \"$path\" \"${COMP_WORDS[i]}\")\n"
         "    [ -n \"$found\" ] && path=$found\n"
         "  done\n"
         "  COMPREPLY=($(compgen -W \"$(" +
         fn +
         "_words \"$path\")\" -- \"$cur\"))\n"
         "}\n"
         "complete -F " +
         fn + " " + root.name() + "\n";
}

std::string zshScript(const Command& root) {
  return "#compdef " + root.name() + "\n# zsh completion for " + root.name() +
         "\nautoload -U +X bashcompinit && bashcompinit\n" + bashScript(root);
}

std::string fishScript(const Command& root) {
  std::vector<Node> nodes;
  collect(root, nodes);
  const std::string prog = root.name();
  std::string out = "# fish completion for " + prog + "\n";
  out += "function __" + ident(prog) +
         "_path\n"
         "    set -l words (commandline -opc)\n"
         "    set -l path " +
         prog +
         "\n"
         "    for w in $words[2..-1]\n"
         "        switch \"$path/$w\"\n";
  for (const Node& n : nodes) {
    auto space = n.path.rfind(' ');
    if (space == std::string::npos) continue;
    std::vector<std::string> cases;
    for (const auto& name : n.names) cases.push_back("'" + n.path.substr(0, space) + "/" + name + "'");
    out += "            case " + join(cases, " ") + "\n                set path '" + n.path + "'\n";
  }
  out += "        end\n    end\n    echo $path\nend\n";
  out += "complete -c " + prog + " -f\n";
  for (const Node& n : nodes) {
    std::vector<std::string> all = n.children;
    all.insert(all.end(), n.flags.begin(), n.flags.end());
    out += "complete -c " + prog + " -n 'test (__" + ident(prog) + "_path) = \"" + n.path + "\"' -a '" +
           join(all, " ") + "'\n";
  }
  return out;
}

std::string powershellScript(const Command& root) {
  std::vector<Node> nodes;
  collect(root, nodes);
  const std::string prog = root.name();
  std::string next, words;
  for (const Node& n : nodes) {
    auto space = n.path.rfind(' ');
    if (space != std::string::npos)
      for (const auto& name : n.names)
        next += "    '" + n.path.substr(0, space) + "/" + name + "' = '" + n.path + "'\n";
    std::vector<std::string> all = n.children;
    all.insert(all.end(), n.flags.begin(), n.flags.end());
    words += "    '" + n.path + "' = @('" + join(all, "','") + "')\n";
  }
  return "# powershell completion for " + prog +
         "\n"
         "Register-ArgumentCompleter -Native -CommandName '" +
         prog +
         "' -ScriptBlock {\n"
         "  param($wordToComplete, $commandAst, $cursorPosition)\n"
         "  $next = @{\n" +
         next +
         "  }\n"
         "  $words = @{\n" +
         words +
         "  }\n"
         "  $path = '" +
         prog +
         "'\n"
         "  $elements = $commandAst.CommandElements | Select-Object -Skip 1\n"
         "  foreach ($e in $elements) {\n"
         "    $w = $e.ToString()\n"
         "    if ($w -eq $wordToComplete) { continue }\n"
         "    $key = \"$path/$w\"\n"
         "    if ($next.ContainsKey($key)) { $path = $next[$key] }\n"
         "  }\n"
         "  $words[$path] | Where-Object { $_ -like \"$wordToComplete*\" } |\n"
         "    ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, "
         "'ParameterValue', $_) }\n"
         "}\n";
}

Command shellCommand(const std::string& shell, std::function<std::string(const Command&)> script) {
  Command c;
  c.use = shell;
  c.shortDesc = "Generate the autocompletion script for " + shell;
  c.args = noArgs();
  c.run = [script](Command& self, const Args&) -> Error {
    self.out() << script(self.root());
    return {};
  };
  return c;
}

}  // namespace

void Command::initDefaultCompletionCmd() {
  if (findChild("completion")) return;
  Command completion;
  completion.use = "completion";
  completion.shortDesc = "Generate the autocompletion script for the specified shell";
  completion.hidden = true;
  completion.args = noArgs();
  completion.addCommand(shellCommand("bash", bashScript));
  completion.addCommand(shellCommand("zsh", zshScript));
  completion.addCommand(shellCommand("fish", fishScript));
  completion.addCommand(shellCommand("powershell", powershellScript));
  addCommand(std::move(completion));
}

}  // namespace tavro::cli
