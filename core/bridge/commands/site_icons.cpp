// Website logos for item icons: the service's icon for a host as a data URL, or null. The UI keeps
// the per-host cache, the four-at-a-time limit and the on/off setting.
#include "bridge/client_holder.hpp"
#include "crypto/encoding.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::holder;
using zqr::bridge::settle;

AsyncCommand siteIcon(
    {.name = "siteIcon",
     .summary = "The service's logo for a website host as a data URL, or null when there is none or it could not "
                "be fetched (never an error).",
     .args = "{ host: string }",
     .result = "{ dataUrl: string } | null"},
    [](std::shared_ptr<Call> call) {
      auto host = zqr::bridge::requireString(call->args(), "host");
      auto& c = holder(*call).client();
      if (host.empty() || !c.unlocked()) return call->resolve(nullptr);
      settle(call, c.siteIcon(std::move(host)), [](std::optional<zqr::api::SiteIcon> icon) -> json {
        if (!icon || icon->bytes.empty()) return nullptr;
        // The media type alone: parameters ("; charset=...") have no place before ";base64".
        auto type = icon->contentType.substr(0, icon->contentType.find(';'));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        return {{"dataUrl", "data:" + type + ";base64," +
                                zqr::crypto::toBase64(zqr::crypto::textBytes(icon->bytes))}};
      });
    });

}  // namespace
