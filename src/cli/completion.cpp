// Shell completion scripts: thin callers of the program's hidden __complete command.
#include <functional>

#include "base/strings.hpp"
#include "cli/command.hpp"

namespace tavro::cli {
namespace {

// Every script asks the program itself: "PROG __complete -- WORD..." prints the candidates for the
// last word, one per line (live names included), or ":files" when a file name is wanted. The names
// may come from a server, so every script takes each line as one literal word: never through
// `compgen -W`, `eval` or an unquoted expansion, and quoted again when it is put on the command line.

std::string bashScript(const Command& root) {
  const std::string prog = root.name();
  return "# bash completion for " + prog + "\n_" + prog +
         "() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" word quoted\n"
         "  local -a out=()\n"
         "  COMPREPLY=()\n"
         "  while IFS= read -r word; do out+=(\"$word\"); done < <(" +
         prog +
         " __complete -- \"${COMP_WORDS[@]:1:COMP_CWORD}\" 2>/dev/null </dev/null)\n"
         "  if [ \"${#out[@]}\" -eq 1 ] && [ \"${out[0]}\" = \":files\" ]; then\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    while IFS= read -r word; do COMPREPLY+=(\"$word\"); done < <(compgen -f -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  for word in \"${out[@]}\"; do\n"
         "    if [[ \"$word\" == \"$cur\"* ]]; then\n"
         "      printf -v quoted '%q' \"$word\"\n"
         "      COMPREPLY+=(\"$quoted\")\n"
         "    fi\n"
         "  done\n"
         "}\n"
         "complete -F _" +
         prog + " " + prog + "\n";
}

// Native zsh: `words` from the second to the current one, each with one level of quoting removed
// and nothing expanded; compadd quotes what it inserts. The completion system has already set the
// options its functions need (_comp_options); resetting them (emulate) breaks _files.
std::string zshScript(const Command& root) {
  const std::string prog = root.name();
  return "#compdef " + prog + "\n# zsh completion for " + prog + "\n_" + prog +
         "() {\n"
         "  local -a out\n"
         "  out=(\"${(@f)$(" +
         prog +
         " __complete -- \"${(@Q)words[2,CURRENT]}\" 2>/dev/null </dev/null)}\")\n"
         "  if (( ${#out} == 1 )) && [[ $out[1] == ':files' ]]; then\n"
         "    _files\n"
         "    return\n"
         "  fi\n"
         "  out=(\"${(@)out:#}\")\n"
         "  (( ${#out} )) && compadd -- \"${(@)out}\"\n"
         "}\n"
         "if [[ $funcstack[1] == _" +
         prog + " ]]; then\n  _" + prog + " \"$@\"\nelse\n  compdef _" + prog + " " + prog + "\nfi\n";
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

// A candidate with a character PowerShell would read as code goes on the line in single quotes.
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
         "  $out | ForEach-Object {\n"
         "    $text = $_\n"
         "    if ($text -match '[\\s`$\"''(){}\\[\\];,|&<>@#]') { $text = \"'\" + ($text -replace \"'\", "
         "\"''\") + \"'\" }\n"
         "    [System.Management.Automation.CompletionResult]::new($text, $_, 'ParameterValue', $_) }\n"
         "}\n";
}

Command shellCommand(const std::string& shell, std::function<std::string(const Command&)> script) {
  Command c;
  c.use = shell;
  c.shortDesc = Text::same("Generate the autocompletion script for " + shell);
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
  completion.shortDesc = Text::same("Generate the autocompletion script for the specified shell");
  completion.hidden = true;
  completion.args = noArgs();
  completion.addCommand(shellCommand("bash", bashScript));
  completion.addCommand(shellCommand("zsh", zshScript));
  completion.addCommand(shellCommand("fish", fishScript));
  Command powershell = shellCommand("powershell", powershellScript);
  powershell.longDesc = Text::same(
      "Generate the autocompletion script for powershell.\n\n"
      "To load completions in every session, add this line to your PowerShell profile ($PROFILE):\n\n"
      "  . \"$env:LOCALAPPDATA\\Programs\\tavro\\tavro-completion.ps1\"\n\n"
      "(the installer puts the script there), or, without the installer:\n\n"
      "  " +
      name() + " completion powershell | Out-String | Invoke-Expression");
  completion.addCommand(std::move(powershell));
  addCommand(std::move(completion));
}

}  // namespace tavro::cli
