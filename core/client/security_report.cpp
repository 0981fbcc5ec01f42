// The security report over the client's items and the breach check against the service. The
// analysis itself is the item tools' (items/health_report, items/breach_check); this file decides
// which held items take part.
#include <algorithm>

#include "client/vault_client.hpp"
#include "items/breach_check.hpp"

namespace zqr::client {

std::vector<const ItemEntry*> VaultClient::itemsInOrder() const {
  std::vector<const ItemEntry*> out = allItems();
  std::sort(out.begin(), out.end(), [](const ItemEntry* a, const ItemEntry* b) {
    const auto ca = a->item.value("created", std::int64_t{0}), cb = b->item.value("created", std::int64_t{0});
    if (ca != cb) return ca < cb;
    return items::textMember(a->item, "id") < items::textMember(b->item, "id");
  });
  return out;
}

items::HealthReport VaultClient::healthReport(const items::BreachCounts& breaches,
                                              const std::vector<std::string>* vaultIds) const {
  std::vector<items::HealthEntry> entries;
  entries.reserve(items_.size());
  for (const auto* e : itemsInOrder()) {
    if (vaultIds && std::find(vaultIds->begin(), vaultIds->end(), e->vaultId) == vaultIds->end()) continue;
    entries.push_back({&e->item, e->vaultId});
  }
  return items::buildHealthReport(entries, breaches, items::nowMs());
}

Task<items::BreachCounts> VaultClient::checkBreaches() {
  auto self = shared_from_this();
  requireKeys();
  std::vector<items::HealthEntry> entries;
  for (const auto* e : itemsInOrder())
    if (!items::isTrashed(e->item)) entries.push_back({&e->item, e->vaultId});
  // The digests are taken before the first request, so later changes to the items cannot reach
  // a check in progress.
  co_return co_await items::checkBreaches(*api_, entries);
}

}  // namespace zqr::client
