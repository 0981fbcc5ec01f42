#pragma once
// `--format text|json` for listing and read commands (`--json` is its older short form).
#include "command_registry.hpp"

namespace zqr::cli {

inline void addFormatOption(CLI::App* cmd, bool& json) {
  cmd->add_option_function<std::string>(
         "--format", [&json](const std::string& format) { json = format == "json"; }, "Output: text or json")
      ->check(CLI::IsMember({"text", "json"}));
}

}  // namespace zqr::cli
