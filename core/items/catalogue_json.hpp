#pragma once
#include <nlohmann/json.hpp>

namespace zqr::items {

// Every catalogue the UI needs, as one JSON document: item types with their
// fields and flags, custom field kinds, the glyph library, template defaults and
// the generator's character sets. Written to items-catalogue.json at build time.
nlohmann::json itemsCatalogueJson();

}  // namespace zqr::items
