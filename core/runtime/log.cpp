/*
 * Warnings go through one process-wide sink in a function-local static, built on first use; an
 * empty sink drops them.
 */
#include "runtime/log.hpp"

#include <iostream>
#include <utility>

namespace zqr::runtime {
namespace {
LogSink& sink() {
  static LogSink current = [](std::string_view m) { std::cerr << m << "\n"; };
  return current;
}
}  // namespace

LogSink setLogSink(LogSink next) { return std::exchange(sink(), std::move(next)); }

void logWarning(std::string_view message) {
  if (sink()) sink()(message);
}

}  // namespace zqr::runtime
