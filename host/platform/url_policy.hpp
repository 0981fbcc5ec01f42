#pragma once
#include <string>

namespace zqr::host {

// plugin:opener|open_url opens only "https://*", "http://*" and "mailto:*" addresses (scheme
// letters in any case), and nothing with control characters or spaces in it.
bool isOpenableUrl(const std::string& url);

}  // namespace zqr::host
