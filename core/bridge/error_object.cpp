/*
 * Gives every failed command one error shape. Exceptions enter through errorFromException, which
 * asks the registered translators first and falls back to its own catch clauses; the builders fill
 * the typed errors' members. toJson then flattens the result, with typed data beside the common
 * members.
 */
#include "bridge/error_object.hpp"

#include <vector>

#include "protocol/errors.hpp"

namespace zqr::bridge {
namespace {
// Built on first call, so translators registered by static objects in other source files find a
// constructed list whatever the initialisation order.
std::vector<ErrorTranslator>& translators() {
  static std::vector<ErrorTranslator> list;
  return list;
}
}  // namespace

json ErrorObject::toJson() const {
  json out = json::object();
  // Typed data first, so it can never overwrite the common members.
  if (data.is_object()) {
    for (auto it = data.begin(); it != data.end(); ++it) out[it.key()] = it.value();
  }
  out["name"] = name;
  out["message"] = message.empty() ? std::string(kSomethingWentWrong) : message;
  // Unset code and status are written as null, not left out, so readers find the same members on
  // every error.
  out["code"] = code ? json(*code) : json(nullptr);
  out["status"] = status ? json(*status) : json(nullptr);
  out["body"] = body;
  return out;
}

ErrorObject apiErrorObject(int status, std::optional<std::string> code, std::string message, json body) {
  ErrorObject e;
  e.name = "ApiError";
  e.message = std::move(message);
  e.code = std::move(code);
  e.status = status;
  e.body = std::move(body);
  return e;
}

ErrorObject conflictErrorObject(std::string message, json current) {
  ErrorObject e;
  e.name = "ConflictError";
  e.message = std::move(message);
  e.code = "conflict";
  e.status = 409;
  // Ends up at the top level: toJson gives {name: "ConflictError", status: 409, current: ...}, not
  // a nested data member.
  e.data = {{"current", std::move(current)}};
  return e;
}

ErrorObject needsDeviceCodeObject(std::string message, std::string pendingId, std::string maskedEmail,
                                  std::string email) {
  ErrorObject e;
  e.name = "NeedsDeviceCode";
  e.message = std::move(message);
  e.data = {{"pendingId", std::move(pendingId)}, {"maskedEmail", std::move(maskedEmail)}, {"email", std::move(email)}};
  return e;
}

ErrorObject decryptErrorObject(std::string message) {
  ErrorObject e;
  e.name = "DecryptError";
  e.message = std::move(message);
  e.code = std::string(protocol::codeText(protocol::ErrorCode::Decrypt));
  return e;
}

CommandError badArguments(const std::string& message) {
  ErrorObject e;
  e.name = "Error";
  e.code = "bad_arguments";
  e.message = message;
  return CommandError(std::move(e));
}

ErrorTranslation::ErrorTranslation(ErrorTranslator translator) { translators().push_back(std::move(translator)); }

ErrorObject errorFromException(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so it is answered here, before any translator
  // sees it.
  if (!error) return ErrorObject{};
  // Asked in registration order; the first one that returns an object wins.
  for (const auto& translate : translators()) {
    if (auto mapped = translate(error)) return *mapped;
  }
  try {
    // Order matters below: CommandError is itself a std::exception, and the general clause would
    // keep only its text, losing code, status and data.
    std::rethrow_exception(error);
  } catch (const CommandError& e) {
    return e.error();
  } catch (const protocol::CodedError& e) {
    // The code is the data callers branch on; the text is what is shown.
    ErrorObject out;
    out.code = std::string(protocol::codeText(e.code()));
    out.message = e.what();
    return out;
  } catch (const json::exception&) {
    // nlohmann's texts describe our internals, not anything the user can act on.
    return badArguments("The command's arguments are not valid.").error();
  } catch (const std::exception& e) {
    ErrorObject out;
    out.message = e.what();
    return out;
  } catch (...) {
    return ErrorObject{};
  }
}

}  // namespace zqr::bridge
