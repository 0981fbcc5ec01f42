#include "bridge/catalogue.hpp"

#include <sstream>

#include "bridge/command_registry.hpp"

namespace zqr::bridge {
namespace {
std::string quoted(const std::string& s) { return nlohmann::json(s).dump(); }

std::string oneLine(std::string s) {
  for (auto& c : s) {
    if (c == '\n') c = ' ';
  }
  return s;
}

std::string escapePipes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}
}  // namespace

std::string renderTypeScript() {
  std::ostringstream ts;
  ts << "// Generated from the core's command table by zqr-core-api-catalogue; do not edit.\n"
        "// Regenerate: cmake --build build --target zqr_core_api_docs\n\n"
        "/* eslint-disable */\n";
  for (const TypeSpec& t : allTypes()) ts << "export type " << t.name << " = " << oneLine(t.ts) << ";\n\n";
  ts << "export interface CoreCommands {\n";
  for (const Command* c : allCommands()) {
    ts << "  /** " << oneLine(c->spec.summary) << " */\n"
       << "  " << quoted(c->spec.name) << ": { args: " << oneLine(c->spec.args) << "; result: " << oneLine(c->spec.result)
       << " };\n";
  }
  ts << "}\n\nexport interface CoreEvents {\n";
  for (const EventSpec& e : allEvents()) {
    ts << "  /** " << oneLine(e.summary) << " */\n"
       << "  " << quoted(e.name) << ": " << oneLine(e.payload) << ";\n";
  }
  ts << "}\n\nexport type CoreCommandName = keyof CoreCommands;\nexport type CoreEventName = keyof CoreEvents;\n\n"
        "export const coreCommandNames: readonly CoreCommandName[] = [\n";
  for (const Command* c : allCommands()) ts << "  " << quoted(c->spec.name) << ",\n";
  ts << "];\n";
  return ts.str();
}

std::string renderMarkdown() {
  std::ostringstream md;
  md << "| Command | Arguments | Result | Errors |\n|---|---|---|---|\n";
  for (const Command* c : allCommands()) {
    std::string errors;
    for (auto& e : c->spec.errors) errors += (errors.empty() ? "" : "; ") + e;
    md << "| `" << c->spec.name << "` — " << escapePipes(oneLine(c->spec.summary)) << " | `"
       << escapePipes(oneLine(c->spec.args)) << "` | `" << escapePipes(oneLine(c->spec.result)) << "` | "
       << (errors.empty() ? "—" : escapePipes(errors)) << " |\n";
  }
  auto types = allTypes();
  if (!types.empty()) {
    md << "\n| Type | Definition |\n|---|---|\n";
    for (const TypeSpec& t : types) md << "| `" << t.name << "` | `" << escapePipes(oneLine(t.ts)) << "` |\n";
  }
  md << "\n| Event | Payload | Meaning |\n|---|---|---|\n";
  for (const EventSpec& e : allEvents()) {
    md << "| `" << e.name << "` | `" << escapePipes(oneLine(e.payload)) << "` | " << escapePipes(oneLine(e.summary))
       << " |\n";
  }
  return md.str();
}

std::string spliceMarkdown(const std::string& document, const std::string& generated) {
  std::string begin = kMarkdownBegin, end = kMarkdownEnd;
  auto b = document.find(begin);
  auto e = document.find(end);
  std::string block = begin + "\n" + generated + end;
  if (b == std::string::npos || e == std::string::npos || e < b) return document + "\n" + block + "\n";
  return document.substr(0, b) + block + document.substr(e + end.size());
}

std::string extractMarkdown(const std::string& document) {
  std::string begin = kMarkdownBegin, end = kMarkdownEnd;
  auto b = document.find(begin);
  auto e = document.find(end);
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  b += begin.size() + 1;
  return document.substr(b, e - b);
}

}  // namespace zqr::bridge
