#pragma once
// The JSON text of a request body as it goes on the wire. Records whose member order is part of
// their format keep that order although the client builds bodies as sorted JSON objects:
// envelopes are {v, n, c} and the `kdf` record is {alg, opslimit, memlimit, salt}.
#include <nlohmann/json.hpp>

#include <string>

namespace zqr::api {

std::string wireText(const nlohmann::json& body);

}  // namespace zqr::api
