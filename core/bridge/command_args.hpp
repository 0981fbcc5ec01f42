#pragma once
// Typed command arguments: a command declares a struct and one table of its members; the table
// reads the JSON arguments into the struct (refusing a wrong kind with `bad_arguments`, in the same
// sentences as requireString and optionalString) and writes the argument type of the command
// table, so the TypeScript the UI sees and the parser cannot drift apart.
//
//   struct FindArgs { std::string query; std::size_t limit = 8; };
//   const auto kFindArgs = ArgsSpec<FindArgs>().text("query", &FindArgs::query).count("limit", &FindArgs::limit, 1000);
//   ... .args = kFindArgs.typeScript() ...   auto a = kFindArgs.read(args);
//
// An absent or null optional member keeps the struct's default.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/error_object.hpp"

namespace zqr::bridge {

template <class Args>
class ArgsSpec {
 public:
  using Reader = std::function<void(const nlohmann::json& args, Args& out)>;

  // An optional text.
  ArgsSpec& text(const char* name, std::string Args::*member) {
    return add(name, "string", true, [name, member](const nlohmann::json& args, Args& out) {
      if (auto value = textAt(args, name)) out.*member = std::move(*value);
    });
  }
  ArgsSpec& text(const char* name, std::optional<std::string> Args::*member) {
    return add(name, "string", true,
               [name, member](const nlohmann::json& args, Args& out) { out.*member = textAt(args, name); });
  }
  // An optional text the UI sends as one of `choices` (read as any text, as before).
  ArgsSpec& choice(const char* name, std::string Args::*member, const std::vector<std::string>& choices) {
    std::string ts;
    for (const auto& c : choices) ts += (ts.empty() ? "'" : " | '") + c + "'";
    return add(name, std::move(ts), true, [name, member](const nlohmann::json& args, Args& out) {
      if (auto value = textAt(args, name)) out.*member = std::move(*value);
    });
  }
  // An optional whole number from 0, brought down to `max`.
  ArgsSpec& count(const char* name, std::size_t Args::*member, std::size_t max) {
    return add(name, "number", true, [name, member, max](const nlohmann::json& args, Args& out) {
      auto it = args.find(name);
      if (it == args.end() || it->is_null()) return;
      if (!it->is_number_integer() || it->template get<long long>() < 0)
        throw badArguments(std::string("Argument must be a whole number from 0: ") + name);
      out.*member = std::min<std::size_t>(it->template get<std::size_t>(), max);
    });
  }
  // An optional true or false.
  ArgsSpec& flag(const char* name, bool Args::*member) {
    return add(name, "boolean", true, [name, member](const nlohmann::json& args, Args& out) {
      auto it = args.find(name);
      if (it == args.end() || it->is_null()) return;
      if (!it->is_boolean()) throw badArguments(std::string("Argument must be true or false: ") + name);
      out.*member = it->template get<bool>();
    });
  }
  // A list of texts that must be there.
  ArgsSpec& texts(const char* name, std::vector<std::string> Args::*member) {
    return add(name, "string[]", false, [name, member](const nlohmann::json& args, Args& out) {
      auto it = args.find(name);
      if (it == args.end() || !it->is_array()) throw badArguments(std::string("Missing list argument: ") + name);
      for (const auto& value : *it) {
        if (!value.is_string()) throw badArguments(std::string(name) + " must be texts");
        (out.*member).push_back(value.template get<std::string>());
      }
    });
  }
  // A member of a named type that reads itself (`read` sees the whole argument object).
  ArgsSpec& typed(const char* name, std::string ts, bool optional, Reader read) {
    return add(name, std::move(ts), optional, std::move(read));
  }

  Args read(const nlohmann::json& args) const {
    Args out;
    for (const auto& f : fields_) f.read(args, out);
    return out;
  }
  // "{ query?: string; ids: string[] }", in the order the members were declared.
  std::string typeScript() const {
    if (fields_.empty()) return "{}";
    std::string ts = "{ ";
    for (std::size_t i = 0; i < fields_.size(); ++i)
      ts += (i ? "; " : "") + fields_[i].name + (fields_[i].optional ? "?: " : ": ") + fields_[i].ts;
    return ts + " }";
  }

 private:
  struct Field {
    std::string name, ts;
    bool optional;
    Reader read;
  };
  ArgsSpec& add(std::string name, std::string ts, bool optional, Reader read) {
    fields_.push_back({std::move(name), std::move(ts), optional, std::move(read)});
    return *this;
  }
  static std::optional<std::string> textAt(const nlohmann::json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw badArguments(std::string("Argument must be text: ") + name);
    return it->template get<std::string>();
  }

  std::vector<Field> fields_;
};

}  // namespace zqr::bridge
