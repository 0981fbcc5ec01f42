#pragma once
// The core API's command table. Each area registers its commands from its own file in
// core/bridge/commands/ (compiled into every front end), so no central list is edited:
//
//   static zqr::bridge::SyncCommand cmd({
//       .name = "generatePassword",
//       .summary = "A password under the given options.",
//       .args = "{ length?: number }",
//       .result = "{ password: string }",
//   }, [](const json& args, CoreSession& s) -> json { ... });
//
// `args` and `result` are TypeScript type texts: the UI's types and docs/core-api.md are
// generated from this table (see tools/core_api_catalogue.cpp), and a test fails when they drift.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core_session.hpp"
#include "bridge/error_object.hpp"
#include "crypto/bytes.hpp"

namespace zqr::bridge {

struct CommandSpec {
  std::string name;                 // lower camelCase, as the core operation it runs
  std::string summary;              // one sentence for docs/core-api.md
  std::string args = "{}";          // TypeScript type of the argument object
  std::string result = "null";      // TypeScript type of the result
  std::vector<std::string> errors;  // error names / texts the UI can expect, for the docs
};

// One in-flight command. Settles exactly once; a call dropped unsettled rejects with the generic
// message so the UI's promise never hangs.
class Call {
 public:
  using Done = std::function<void(bool ok, nlohmann::json value)>;
  Call(nlohmann::json args, CoreSession& session, Done done);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const nlohmann::json& args() const { return args_; }
  CoreSession& session() { return session_; }
  bool settled() const { return !done_; }

  void resolve(nlohmann::json result);
  void reject(const ErrorObject& error);
  void reject(const std::exception_ptr& error);

 private:
  nlohmann::json args_;
  CoreSession& session_;
  Done done_;
};

using SyncHandler = std::function<nlohmann::json(const nlohmann::json& args, CoreSession& session)>;
using AsyncHandler = std::function<void(std::shared_ptr<Call> call)>;

struct Command {
  CommandSpec spec;
  AsyncHandler run;
};

struct SyncCommand {
  SyncCommand(CommandSpec spec, SyncHandler handler);
};
// For operations that finish later (network, timers): the handler keeps the Call and settles it
// on the core thread.
struct AsyncCommand {
  AsyncCommand(CommandSpec spec, AsyncHandler handler);
};

struct EventSpec {
  std::string name;
  std::string summary;
  std::string payload = "null";  // TypeScript type
};
struct EventRegistration {
  explicit EventRegistration(EventSpec spec);
};

// A named TypeScript type that command specs can refer to, e.g. {"GeneratorOptions", "{ … }"};
// it is emitted as `export type Name = …;` beside the command table.
struct TypeSpec {
  std::string name;
  std::string ts;
};
struct TypeRegistration {
  explicit TypeRegistration(TypeSpec spec);
};

const Command* findCommand(const std::string& name);
std::vector<const Command*> allCommands();  // sorted by name
std::vector<EventSpec> allEvents();         // sorted by name
std::vector<TypeSpec> allTypes();           // sorted by name
// Duplicate or malformed registrations, reported by the catalogue test instead of crashing
// during static initialisation.
std::vector<std::string> registrationProblems();

// Argument helpers: a missing or mistyped member is the UI's bug, reported as bad_arguments.
std::string requireString(const nlohmann::json& args, const char* key);
std::optional<std::string> optionalString(const nlohmann::json& args, const char* key);
// A secret text argument as wiping text; the copy inside the arguments is overwritten at once.
crypto::SecretString takeSecret(nlohmann::json& args, const char* key);

}  // namespace zqr::bridge
