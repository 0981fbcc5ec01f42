#pragma once
// Which service addresses the client may send requests to: https:// anywhere, plain http://
// only to this computer (localhost, 127.0.0.0/8, [::1]), since plain HTTP would carry bearer
// tokens and the account's encrypted records readable to everyone on the way.
#include <optional>
#include <string>
#include <string_view>

namespace zqr::api {

// Nothing when requests may go to `base`, else the message saying why not.
std::optional<std::string> insecureServiceAddress(std::string_view base);

}  // namespace zqr::api
