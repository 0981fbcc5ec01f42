// zqr completion bash|zsh: a completion script made from the registered commands themselves,
// so it never lags behind them. Each command path ("zqr vault list") maps to the words that
// may follow it: its sub-commands and options.
#include <iostream>
#include <map>
#include <sstream>

#include "command_registry.hpp"

namespace zqr::cli {
namespace {

// Works depth first: each call gathers one command's words, lets its sub-commands add their own
// entries, then stores its list under the full path. Both printers depend on this key format,
// words joined by single spaces.
void collect(CLI::App* cmd, const std::string& path, std::map<std::string, std::string>& words) {
  std::ostringstream list;
  // The empty filter makes CLI11 return every registered sub-command; the overload without
  // arguments returns only those parsed on this run.
  for (auto* sub : cmd->get_subcommands({})) {
    list << sub->get_name() << " ";
    collect(sub, path + " " + sub->get_name(), words);
  }
  for (const auto* opt : cmd->get_options()) {
    // CLI11 keeps names without their dashes, so they are put back here. A positional argument has
    // neither kind of name and adds nothing.
    for (const auto& name : opt->get_lnames()) list << "--" << name << " ";
    for (const auto& name : opt->get_snames()) list << "-" << name << " ";
  }
  std::string text = list.str();
  if (!text.empty()) text.pop_back();
  // Stored even when empty, because the scripts recognise a command by its key being present.
  words[path] = text;
}

void printBash(const std::map<std::string, std::string>& words) {
  std::cout << "# bash completion for zqr: source it, or save it as ~/.local/share/bash-completion/completions/zqr\n"
               "declare -gA _zqr_words=(\n";
  for (const auto& [path, list] : words) std::cout << "  [\"" << path << "\"]=\"" << list << "\"\n";
  // The loop stops before the word being completed. For "zqr vault list --" the path grows from
  // "zqr" to "zqr vault" to "zqr vault list"; a word that forms no known path, such as an option,
  // leaves it unchanged.
  std::cout << ")\n"
               "_zqr() {\n"
               "  local cmdpath=zqr i word\n"
               "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "    word=\"${COMP_WORDS[i]}\"\n"
               "    [[ -n \"${_zqr_words[\"$cmdpath $word\"]+set}\" ]] && cmdpath=\"$cmdpath $word\"\n"
               "  done\n"
               "  COMPREPLY=($(compgen -W \"${_zqr_words[\"$cmdpath\"]}\" -- \"${COMP_WORDS[COMP_CWORD]}\"))\n"
               "}\n"
               "complete -o default -F _zqr zqr\n";
}

void printZsh(const std::map<std::string, std::string>& words) {
  std::cout << "#compdef zqr\n"
               "# zsh completion for zqr: save it as _zqr in a folder of $fpath, or source it after compinit\n"
               "typeset -gA _zqr_words\n"
               "_zqr_words=(\n";
  for (const auto& [path, list] : words) std::cout << "  '" << path << "' '" << list << "'\n";
  // zsh doesn't split unquoted variables, so ${=…} is needed to turn the list into separate words.
  // The last line covers both ways of loading: autoloaded, the function must run itself the first
  // time; sourced, it is registered with compdef.
  std::cout << ")\n"
               "_zqr() {\n"
               "  local cmdpath=zqr word\n"
               "  for word in ${words[2,CURRENT-1]}; do\n"
               "    (( ${+_zqr_words[$cmdpath $word]} )) && cmdpath=\"$cmdpath $word\"\n"
               "  done\n"
               "  compadd -- ${=_zqr_words[$cmdpath]}\n"
               "}\n"
               "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then _zqr \"$@\"; else compdef _zqr zqr; fi\n";
}

CommandRegistration reg([](CLI::App& app, GlobalOptions&) {
  auto shell = std::make_shared<std::string>();
  auto* completion = app.add_subcommand("completion", "Print a shell completion script: zqr completion bash|zsh");
  completion->add_option("shell", *shell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
  // The tree is walked when the command runs, not here, since commands registered after this one
  // would be missing from it.
  completion->callback([shell, &app] {
    std::map<std::string, std::string> words;
    collect(&app, "zqr", words);
    if (*shell == "bash")
      printBash(words);
    else
      printZsh(words);
  });
});

}  // namespace
}  // namespace zqr::cli
