#pragma once
// A file the UI hands over as base64 text: decoded, and the argument's text wiped at once (it may
// be an attachment or a whole export file with every password in it).
#include <nlohmann/json.hpp>

#include <string>

#include "bridge/command_registry.hpp"
#include "crypto/encoding.hpp"

namespace zqr::bridge {

inline crypto::Bytes takeBase64File(nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) throw badArguments(std::string("Missing text argument: ") + key);
  auto& text = it->get_ref<std::string&>();
  crypto::Bytes bytes;
  try {
    bytes = crypto::fromBase64(text);
  } catch (const crypto::Base64Error&) {
    crypto::wipeMemory(text.data(), text.size());
    throw badArguments("The file's content is not base64.");
  }
  crypto::wipeMemory(text.data(), text.size());
  text.clear();
  return bytes;
}

}  // namespace zqr::bridge
