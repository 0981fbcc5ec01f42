/*
 * Collects command, event and type declarations in one registry and settles each running call at
 * most once. The registration constructors fill the maps, and the lookup and listing functions
 * read them in name order. Synchronous handlers are wrapped as asynchronous ones, so both kinds
 * run the same way through a shared Call. The argument helpers at the end turn missing or mistyped
 * values into bad-argument errors.
 */
#include "bridge/command_registry.hpp"

#include <algorithm>
#include <map>

namespace zqr::bridge {
namespace {
struct Registry {
  std::map<std::string, Command> commands;
  std::map<std::string, EventSpec> events;
  std::map<std::string, TypeSpec> types;
  // Mistakes are gathered here instead of thrown, since an exception from a static object's
  // constructor would end the program before main.
  std::vector<std::string> problems;
};
Registry& registry() {
  // Built on first use, so a registration that runs during another file's static initialisation
  // finds it ready.
  static Registry r;
  return r;
}

// Requires a lowercase first letter, then ASCII letters, digits or dots: "item.get2" passes,
// "Item.get" and "item_get" do not.
bool validName(const std::string& name) {
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
  });
}

void add(CommandSpec spec, AsyncHandler run) {
  auto& r = registry();
  if (!validName(spec.name)) {
    r.problems.push_back("invalid command name: " + spec.name);
    return;
  }
  // Copied first because spec is moved from below, and the duplicate message still needs the name.
  // On a duplicate the first registration stays.
  auto name = spec.name;
  if (!r.commands.emplace(name, Command{std::move(spec), std::move(run)}).second) {
    r.problems.push_back("command registered twice: " + name);
  }
}
}  // namespace

Call::Call(nlohmann::json args, CoreSession& session, Done done)
    : args_(std::move(args)), session_(session), done_(std::move(done)) {}

// If the last reference goes away unsettled, the caller still gets an answer: a default error.
Call::~Call() {
  if (done_) reject(ErrorObject{});
}

void Call::resolve(nlohmann::json result) {
  if (!done_) return;
  // The callback is taken out and cleared before it runs, so a second resolve or reject, even from
  // inside it, does nothing. The explicit null is needed because a moved-from function object need
  // not be empty.
  auto done = std::move(done_);
  done_ = nullptr;
  done(true, std::move(result));
}

void Call::reject(const ErrorObject& error) {
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  done(false, error.toJson());
}

void Call::reject(const std::exception_ptr& error) { reject(errorFromException(error)); }

SyncCommand::SyncCommand(CommandSpec spec, SyncHandler handler) {
  // If the handler throws, resolve() is skipped and the exception passes to whoever ran the
  // wrapper, with the call still unsettled.
  add(std::move(spec), [handler = std::move(handler)](std::shared_ptr<Call> call) {
    call->resolve(handler(call->args(), call->session()));
  });
}

AsyncCommand::AsyncCommand(CommandSpec spec, AsyncHandler handler) { add(std::move(spec), std::move(handler)); }

EventRegistration::EventRegistration(EventSpec spec) {
  auto& r = registry();
  auto name = spec.name;
  if (!r.events.emplace(name, std::move(spec)).second) r.problems.push_back("event registered twice: " + name);
}

TypeRegistration::TypeRegistration(TypeSpec spec) {
  auto& r = registry();
  auto name = spec.name;
  if (!r.types.emplace(name, std::move(spec)).second) r.problems.push_back("type registered twice: " + name);
}

std::vector<TypeSpec> allTypes() {
  std::vector<TypeSpec> out;
  for (auto& [name, spec] : registry().types) out.push_back(spec);
  return out;
}

const Command* findCommand(const std::string& name) {
  auto& commands = registry().commands;
  auto it = commands.find(name);
  return it == commands.end() ? nullptr : &it->second;
}

// The pointers lead into the registry's map, whose nodes do not move when more commands are added.
std::vector<const Command*> allCommands() {
  std::vector<const Command*> out;
  for (auto& [name, command] : registry().commands) out.push_back(&command);
  return out;
}

std::vector<EventSpec> allEvents() {
  std::vector<EventSpec> out;
  for (auto& [name, spec] : registry().events) out.push_back(spec);
  return out;
}

std::vector<std::string> registrationProblems() { return registry().problems; }

std::string requireString(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) throw badArguments(std::string("Missing text argument: ") + key);
  return it->get<std::string>();
}

// Missing and null both mean "not given", an empty string counts as given, and a number or other
// type is an error.
std::optional<std::string> optionalString(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw badArguments(std::string("Argument must be text: ") + key);
  return it->get<std::string>();
}

crypto::SecretString takeSecret(nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) throw badArguments(std::string("Missing text argument: ") + key);
  // A reference, not a copy, so the wipe reaches the text held in args. The wipe must precede
  // clear(), which sets the size to zero. Taking the same key again yields an empty secret, not an
  // error.
  auto& text = it->get_ref<std::string&>();
  crypto::SecretString out{std::string_view(text)};
  crypto::wipeMemory(text.data(), text.size());
  text.clear();
  return out;
}

}  // namespace zqr::bridge
