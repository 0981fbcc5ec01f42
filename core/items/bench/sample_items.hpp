/*
 * Builds JSON items from a generator with a constant seed, so repeated runs of one build get the
 * same data. The item's index drives its id, timestamps and flags, while random draws choose the
 * type, words and password. Every draw advances the same generator, so adding or removing one
 * changes the values that follow it.
 */
#pragma once
// A reproducible vault of n varied items (fixed seed) for the benchmarks of every layer that
// searches or lists items.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zqr::items::bench {

inline std::vector<nlohmann::json> makeRawItems(std::size_t n) {
  std::mt19937 rng(42);
  // Repeated names weight the draw: three of the eight slots are "login".
  const char* types[] = {"login", "login", "login", "card", "note", "identity", "server", "custom"};
  const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                         "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
  auto word = [&] { return std::string(words[rng() % 16]); };
  std::vector<nlohmann::json> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    nlohmann::json it = {{"id", "item-" + std::to_string(i)},
                         {"type", types[rng() % 8]},
                         {"title", word() + " " + word() + " " + std::to_string(i)},
                         {"fields",
                          {{"username", word() + "@" + word() + ".example"},
                           {"password", "pw-" + std::to_string(rng())},
                           {"url", "https://" + word() + ".example/login"}}},
                         {"tags", {word()}},
                         {"notes", "Notes about " + word() + " and " + word()},
                         {"created", 1700000000000 + static_cast<std::int64_t>(i)},
                         {"updated", 1700000000000 + static_cast<std::int64_t>(rng() % 100000)},
                         {"fav", i % 10 == 0},
                         {"archived", i % 50 == 0}};
    // The outer braces make an array with one object in it. Multiples of 50 get this field and are
    // also both favourite and archived, since 50 is divisible by 5 and 10.
    if (i % 5 == 0) it["custom"] = {{{"label", "Account"}, {"type", "text"}, {"value", word()}}};
    items.push_back(std::move(it));
  }
  return items;
}

}  // namespace zqr::items::bench
