// The item-write routes and the item each one names.
#include "http/write_scope.hpp"

namespace zqr::server::http {

namespace {
// The item a route writes, or empty: a create names it in its body, the others in the path.
std::string writtenItem(Context &ctx, const std::string &method, const std::string &pattern) {
  if (method == "POST" && pattern == "/v1/vaults/{vaultId}/items") {
    try {
      const Json &body = ctx.body();
      auto id = body.find("id");
      if (id != body.end() && id->is_string()) return id->get<std::string>();
    } catch (const std::exception &) {
      // a body the handler refuses: no scope
    }
    return {};
  }
  if ((method == "PUT" || method == "DELETE") && pattern == "/v1/items/{itemId}") return ctx.param("itemId");
  return {};
}
} // namespace

WriteScope::WriteScope(Context &ctx, const std::string &method, const std::string &pattern) : ctx_(ctx) {
  std::string item = writtenItem(ctx, method, pattern);
  if (item.empty()) return;
  ctx_.db().setWriteScope({"item:" + item});
  set_ = true;
}

WriteScope::~WriteScope() {
  if (set_) ctx_.db().setWriteScope({});
}

} // namespace zqr::server::http
