// The phone settings record of an agent.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/phone_settings.hpp"

namespace qb::test {
namespace {

using domain::check_phone_settings;
using domain::default_phone_settings;

TEST(PhoneSettings, RefusesWhatIsNoRecord) {
  for (const json& v : {json::array(), json("phone"), json(nullptr), json(1)}) {
    EXPECT_FALSE(check_phone_settings(v).ok()) << v.dump();
  }
}

}  // namespace
}  // namespace qb::test
