// Shell completion scripts: thin callers of the program's hidden __complete command.
#include <functional>

#include "base/strings.hpp"
#include "cli/command.hpp"

namespace tavro::cli {
namespace {

// Every script asks the program itself: "PROG __complete -- WORD..." prints the candidates for the
// last word, one per line (live names included), or ":files" when a file name is wanted.

std::string bashScript(const Command& root) {
  const std::string prog = root.name();
  return "# bash completion for " + prog + "\n_" + prog +
         "() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" out IFS=$'\\n'\n"
         "  out=$(" +
         prog +
         " __complete -- \"${COMP_WORDS[@]:1:COMP_CWORD}\" 2>/dev/null </dev/null)\n"
         "  if [ \"$out\" = \":files\" ]; then\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W \"$out\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _" +
         prog + " " + prog + "\n";
}

std::string zshScript(const Command& root) {
  return "#compdef " + root.name() + "\n# zsh completion for " + root.name() +
         "\nautoload -U +X bashcompinit && bashcompinit\n" + bashScript(root);
}

std::string fishScript(const Command& root) {
  const std::string prog = root.name();
  return "# fish completion for " + prog + "\nfunction __" + prog +
         "_complete\n"
         "    set -l out (command " +
         prog +
         " __complete -- (commandline -opc)[2..-1] (commandline -ct) 2>/dev/null </dev/null)\n"
         "    if test \"$out\" = \":files\"\n"
         "        __fish_complete_path (commandline -ct)\n"
         "    else\n"
         "        printf '%s\\n' $out\n"
         "    end\n"
         "end\n"
         "complete -c " +
         prog + " -f -a '(__" + prog + "_complete)'\n";
}

std::string powershellScript(const Command& root) {
  const std::string prog = root.name();
  return "# powershell completion for " + prog +
         "\n"
         "Register-ArgumentCompleter -Native -CommandName '" +
         prog +
         "' -ScriptBlock {\n"
         "  param($wordToComplete, $commandAst, $cursorPosition)\n"
         "  $words = @($commandAst.CommandElements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() "
         "})\n"
         "  if ($wordToComplete -eq '') { $words += '\"\"' }\n"
         "  $out = @(& '" +
         prog +
         "' __complete -- @words 2>$null)\n"
         "  if ($out.Count -eq 1 -and $out[0] -eq ':files') {\n"
         "    Get-ChildItem -Name -Path \"$wordToComplete*\" | ForEach-Object {\n"
         "      [System.Management.Automation.CompletionResult]::new($_, $_, 'ProviderItem', $_) }\n"
         "    return\n"
         "  }\n"
         "  $out | ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, "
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
