#include "http/context.hpp"

#include "services.hpp"

namespace zqr::server::http {

std::optional<std::string> Context::query(const std::string &name) const {
  if (!req_.has_param(name)) return std::nullopt;
  return req_.get_param_value(name);
}

const Json &Context::body() {
  if (!body_) body_ = parseObject(req_.body);
  return *body_;
}

db::Connection &Context::db() {
  if (!conn_) conn_.emplace(services_.db.acquire());
  return **conn_;
}

void Context::json(int status, const Json &body) {
  res_.status = status;
  res_.set_content(body.dump(), "application/json");
}

void Context::noContent() {
  res_.status = 204;
  res_.body.clear();
}

void Context::bytes(std::string data, const std::string &contentType) {
  res_.status = 200;
  res_.set_content(std::move(data), contentType.c_str());
}

} // namespace zqr::server::http
