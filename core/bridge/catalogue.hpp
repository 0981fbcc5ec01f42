#pragma once
// Renders the registered command table as the UI's TypeScript types and as the command section of
// docs/core-api.md, so neither can drift from the code (a test compares the checked-in files).
#include <string>

namespace zqr::bridge {

std::string renderTypeScript();
std::string renderMarkdown();

// docs/core-api.md keeps the generated part between these lines; the rest is written by hand.
inline constexpr const char* kMarkdownBegin = "<!-- generated commands: begin -->";
inline constexpr const char* kMarkdownEnd = "<!-- generated commands: end -->";
// Replaces the generated part of a whole document (adds the markers at the end if missing).
std::string spliceMarkdown(const std::string& document, const std::string& generated);
std::string extractMarkdown(const std::string& document);

}  // namespace zqr::bridge
