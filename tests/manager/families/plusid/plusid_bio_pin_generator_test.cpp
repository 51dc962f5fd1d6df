#include "manager/families/plusid/plusid_bio_pin_generator.h"

#include <gtest/gtest.h>

#include "sim/plusid/plusid_card.h"
#include "tests/lib/os/starcos/starcos_rig.h"

namespace tul {
namespace {

using sim::plusid::Fingerprint;

TEST(PlusIDBioPinGenerator, GivesTheSessionPinOfAMatchingFinger) {
    test::StarcosRig rig("plusid-blank");
    auto os = rig.Reconnect<PlusID60OS>();
    auto& device = static_cast<sim::plusid::PlusIdCard&>(rig.card).Os();
    os->LoginAdmin(Blob("12345678"));
    os->SetNativeFactorMode(2);
    os->LogoutAdmin();

    PlusIDBioPinGenerator generator(os.get());
    device.ScriptFingers({Fingerprint::NoMatch, Fingerprint::Match});
    EXPECT_FALSE(generator.GeneratePin());
    EXPECT_TRUE(generator.GetPin().empty());
    ASSERT_TRUE(generator.GeneratePin());
    EXPECT_EQ(generator.GetRetryCounter(), BioPinGenerator::kRetriesUnknown);
    EXPECT_TRUE(os->LoginUser(generator.GetPin()));

    EXPECT_FALSE(PlusIDBioPinGenerator(nullptr).GeneratePin());
}

}  // namespace
}  // namespace tul
