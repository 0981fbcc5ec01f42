/*
 * Checks the two steps from a thrown exception to the error the UI receives: errorFromException
 * picks the name, code and message, and toJson lays them out with the typed data beside them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bridge/error_object.hpp"
#include "crypto/envelope.hpp"
#include "protocol/errors.hpp"

using namespace zqr::bridge;

TEST(ErrorObject, TypedDataNeverOverwritesTheCommonMembers) {
  ErrorObject e;
  e.name = "ConflictError";
  e.message = "Changed elsewhere.";
  // The data members are merged at the top level: "current" gets through, while the two clashing
  // names lose to the fields set above.
  e.data = {{"name", "spoof"}, {"message", "spoof"}, {"current", 1}};
  auto j = e.toJson();
  EXPECT_EQ(j["name"], "ConflictError");
  EXPECT_EQ(j["message"], "Changed elsewhere.");
  EXPECT_EQ(j["current"], 1);
}

TEST(ErrorObject, AnEmptyMessageBecomesTheGenericSentence) {
  ErrorObject e;
  e.message.clear();
  EXPECT_EQ(e.toJson()["message"], "Something went wrong.");
}

// Callers tell failures apart by these codes, never by their text.
TEST(ErrorObject, TypedErrorsCarryTheirCode) {
  struct Case {
    std::function<void()> raise;
    json code;
    const char* name;
  } cases[] = {
      {[] { throw zqr::protocol::LockedError(); }, "locked", "Error"},
      {[] { throw zqr::protocol::NotFoundError("Item not found"); }, "not_found", "Error"},
      {[] { throw zqr::protocol::UnsupportedVersionError("Unsupported ciphertext version"); }, "unsupported_version",
       "Error"},
      {[] { throw zqr::crypto::DecryptError(); }, "decrypt", "DecryptError"},
      {[] { throw std::runtime_error("zip buffer"); }, nullptr, "Error"},
  };
  for (const auto& c : cases) {
    // The exception_ptr keeps the exception alive after the catch block ends, so it can be
    // translated outside it.
    std::exception_ptr thrown;
    try {
      c.raise();
    } catch (...) {
      thrown = std::current_exception();
    }
    auto j = errorFromException(thrown).toJson();
    // A plain runtime_error has no code of its own, and its row expects JSON null here, not an
    // empty text.
    EXPECT_EQ(j["code"], c.code) << j.dump();
    EXPECT_EQ(j["name"], c.name) << j.dump();
    EXPECT_FALSE(j["message"].get<std::string>().empty()) << j.dump();
  }
}
