/*
 * Passes the core's events on to the hub; the thread and the hub are held by reference, so both
 * must outlive the session.
 */
#include "bridge/core_session.hpp"

namespace zqr::bridge {

CoreSession::CoreSession(CoreThread& thread, EventHub& events, CoreConfig config)
    : thread_(thread), events_(events), config_(std::move(config)) {}

void CoreSession::emit(const std::string& event, const nlohmann::json& payload) { events_.emit(event, payload); }

void CoreSession::notifyChanged(std::uint64_t version) { emit("changed", {{"version", version}}); }

}  // namespace zqr::bridge
