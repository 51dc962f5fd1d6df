/*
 * Runs the finger check of PlusIDBioPinGenerator against a simulated blank device. Each test first
 * puts the device into factor mode 2 through an administrator session, then lets the device or an
 * injected status word decide the outcome of GeneratePin.
 */
#include "manager/families/plusid/plusid_bio_pin_generator.h"

#include <gtest/gtest.h>

#include "sim/core/fault.h"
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
    // The two outcomes are used up in order, one for each GeneratePin, so the first call fails and
    // leaves the PIN empty.
    device.ScriptFingers({Fingerprint::NoMatch, Fingerprint::Match});
    EXPECT_FALSE(generator.GeneratePin());
    EXPECT_TRUE(generator.GetPin().empty());
    ASSERT_TRUE(generator.GeneratePin());
    EXPECT_EQ(generator.GetRetryCounter(), BioPinGenerator::kRetriesUnknown);
    // The PIN is the device's own choice, so logging in with it is the proof that it is right.
    EXPECT_TRUE(os->LoginUser(generator.GetPin()));

    EXPECT_FALSE(PlusIDBioPinGenerator(nullptr).GeneratePin());
}

TEST(PlusIDBioPinGenerator, TakesTheTriesLeftFromTheLowNibbleOfAFailedMatch) {
    test::StarcosRig rig("plusid-blank");
    auto os = rig.Reconnect<PlusID60OS>();
    os->LoginAdmin(Blob("12345678"));
    os->SetNativeFactorMode(2);
    os->LogoutAdmin();
    // Of the answer to the match; a low nibble of F tells nothing.
    const std::pair<StatusWord, int32_t> rows[] = {
        {0x63C2, 2}, {0x63C0, 0}, {0x6301, 1}, {0x63CF, BioPinGenerator::kRetriesUnknown}};
    for (const auto& [status, tries] : rows) {
        // A new generator for each row, so that no count is left over from the row before.
        PlusIDBioPinGenerator generator(os.get());
        rig.card.InjectOn("80020000", sim::fault::Status(status));
        EXPECT_FALSE(generator.GeneratePin()) << std::hex << status;
        EXPECT_EQ(generator.GetRetryCounter(), tries) << std::hex << status;
    }
}

}  // namespace
}  // namespace tul
