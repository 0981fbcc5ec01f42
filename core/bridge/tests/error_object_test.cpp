/*
 * Checks how ErrorObject turns into json when its typed data clashes with the common members or
 * its message is empty.
 */
#include <gtest/gtest.h>

#include "bridge/error_object.hpp"

using namespace zqr::bridge;

TEST(ErrorObject, TypedDataNeverOverwritesTheCommonMembers) {
  ErrorObject e;
  e.name = "ConflictError";
  e.message = "Changed elsewhere.";
  // Two keys clash with common members and are dropped; "current" does not and passes through.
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
