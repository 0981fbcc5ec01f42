#pragma once
// Which items a changing request's transactions lock on PostgreSQL. Item writes (create,
// update, delete) touch one item and bump its vault's revision, whose row lock keeps the
// counter exact and commits in revision order; they lock that item and run beside writes
// of other items. Every other request's writers still run alone.
#include "http/context.hpp"

#include <string>

namespace zqr::server::http {

// Sets the scope on the request's connection for the route, and clears it when it ends.
class WriteScope {
public:
  WriteScope(Context &ctx, const std::string &method, const std::string &pattern);
  ~WriteScope();
  WriteScope(const WriteScope &) = delete;
  WriteScope &operator=(const WriteScope &) = delete;

private:
  Context &ctx_;
  bool set_ = false;
};

} // namespace zqr::server::http
