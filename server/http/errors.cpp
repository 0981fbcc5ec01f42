/*
 * Builds the JSON body of a route error and throws the common ones as HttpError. The throwing
 * helpers don't return, so callers need no return after them.
 */
#include "http/errors.hpp"

namespace zqr::server::http {

nlohmann::json HttpError::body() const {
  // Extra data that isn't an object is dropped. The code and detail are written last, so they win
  // over extra fields of the same names.
  nlohmann::json out = extra_.is_object() ? extra_ : nlohmann::json::object();
  out["code"] = code_;
  out["detail"] = detail_;
  return out;
}

nlohmann::json errorBody(const std::string &code, const std::string &detail) {
  return {{"code", code}, {"detail", detail}};
}

void badRequest(const std::string &code, const std::string &detail) { throw HttpError(400, code, detail); }

void notFound(const std::string &detail) { throw HttpError(404, "not_found", detail); }

void forbidden(const std::string &detail) { throw HttpError(403, "forbidden", detail); }

void unauthorized(const std::string &code, const std::string &detail) { throw HttpError(401, code, detail); }

} // namespace zqr::server::http
