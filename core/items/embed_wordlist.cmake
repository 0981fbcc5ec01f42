# Turns the EFF large word list (dice number, tab, word per line) into a C++
# source holding the words in order. Run as:
#   cmake -DINPUT=<list> -DOUTPUT=<cpp> -P embed_wordlist.cmake
file(STRINGS "${INPUT}" lines ENCODING UTF-8)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z-]+)$")
    message(FATAL_ERROR "embed_wordlist: unexpected line ${count} in ${INPUT}: '${line}'")
  endif()
  string(APPEND body "    \"${CMAKE_MATCH_1}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 7776)
  message(FATAL_ERROR "embed_wordlist: expected 7776 words in ${INPUT}, found ${count}")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from data/eff_large_wordlist.txt; do not edit.
// EFF large word list (c) Electronic Frontier Foundation, licensed CC BY 3.0,
// https://www.eff.org/dice
#include \"items/wordlist.hpp\"

namespace zqr::items {
namespace {
constexpr std::string_view kWords[${count}] = {
${body}};
}  // namespace

std::span<const std::string_view> effLargeWordlist() { return kWords; }

}  // namespace zqr::items
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
