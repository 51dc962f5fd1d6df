/*
 * Exercises the TSS token code against a fake TSS whose answers the tests set through public
 * fields, with a sandbox supplying the store folder and the settings. The fixture builds a system,
 * refreshes it, takes a slot and creates a token, and the tests then check what comes back or
 * which exception text stops the chain. GoogleTest builds a new fixture for each test, so altered
 * answers do not leak between tests. Within one test they persist, which makes the order of
 * assignments matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "tests/support/sandbox.h"
#include "tests/support/stand_in_tss.h"

namespace {

using tul::Ref;
using tul::TSSSystem;
using tul::TSSToken;

constexpr char kProvider[] = "/opt/tss/provider.so";

class TpmStates : public testing::Test {
protected:
    // Gives a null Ref, not an exception, when the provider is refused.
    Ref<TSSSystem> MakeSystem() { return tul::CreateTSSSystem(kProvider, {}, sandbox.Path("store")); }

    // Needs a provider that loads, since the Ref is dereferenced unchecked. Refresh has to come
    // first because GetSlot(0) is null until then. The local system Ref is gone when the caller
    // gets the token.
    std::unique_ptr<tul::IToken> Open() {
        const Ref<TSSSystem> system = MakeSystem();
        system->Refresh();
        return system->GetSlot(0)->CreateToken();
    }

    // Turns the outcome of opening into text. Success yields "none", so a missing refusal shows up
    // as a readable mismatch. Exceptions of other types pass through and fail the test.
    std::string Refusal() {
        try {
            Open();
        } catch (const tul::Exception& failure) {
            return failure.what();
        }
        return "none";
    }

    test::Sandbox sandbox;
    test::StandInTss tss;
};

TEST_F(TpmStates, AProviderWithoutAFunctionOfTheInterfaceIsRefusedButTheCallbacksAreOptional) {
    EXPECT_TRUE(MakeSystem());  // the stand-in, like the TSS of this platform, has none of the callbacks

    // One absent required function is enough. The constructor reports it by name, while the
    // factory below meets the same gap and returns null.
    tss.missing = {"Tspi_PcrComposite_GetPcrValue"};
    try {
        TSSSystem system(kProvider, {}, sandbox.Path("store"));
        FAIL() << "accepted";
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "Could not access function Tspi_PcrComposite_GetPcrValue");
    }
    EXPECT_FALSE(MakeSystem());
    EXPECT_FALSE(tul::CreateTSSSystem("provider.so", {}, sandbox.Path("store"))) << "a relative path";
}

TEST_F(TpmStates, OffersOneSlotThatKeepsItsSubsystemAliveAndMakesTheStoreFolder) {
    const Ref<TSSSystem> system = MakeSystem();
    EXPECT_EQ(system->GetSlotCount(), 1u);
    // The count is already 1 here, so a count above zero does not mean that a slot can be fetched.
    EXPECT_FALSE(system->GetSlot(0));
    system->Refresh();
    // The index does not select anything: 5 yields the same slot as 0.
    EXPECT_EQ(system->GetSlot(5), system->GetSlot(0));
    EXPECT_EQ(system->FilePath(), sandbox.Path("store") + "/");
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("store")));
    // The second pass finds the folder already there and a separator already at the end; neither
    // may cause a failure or a doubled slash.
    for (const std::string& path : {sandbox.Path("deep/er/store"), sandbox.Path("deep/er/store") + "/"}) {
        const Ref<TSSSystem> other = tul::CreateTSSSystem(kProvider, {}, path);
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->FilePath(), sandbox.Path("deep/er/store") + "/") << "one separator at the end";
        EXPECT_TRUE(std::filesystem::is_directory(sandbox.Path("deep/er/store"))) << "with its missing parents";
    }

    const Ref<tul::ISlot> slot = system->GetSlotByName("anything");
    // Addresses are compared, so the slot taken before the second Refresh must still refer to the
    // very same subsystem object.
    const tul::ISubsystem* subsystem = &slot->GetSubsystem();
    system->Refresh();
    EXPECT_EQ(&slot->GetSubsystem(), subsystem);
    EXPECT_EQ(slot->GetReaderName(), "qvTSS");
    EXPECT_TRUE(slot->IsTokenPresent());
}

TEST_F(TpmStates, TheSettingsNameTheProviderAndTheHost) {
    EXPECT_FALSE(tul::OpenTSSSlot()) << "no provider without a setting";

    sandbox.Set("TSS_LIBRARY", kProvider);
    sandbox.Set("TSS_HOSTNAME", "tpm.example");
    const Ref<tul::ISlot> slot = tul::OpenTSSSlot();
    ASSERT_TRUE(slot);
    // The host is looked at only after a token is created, as that is when the connection is made.
    slot->CreateToken();
    EXPECT_EQ(tss.connectedTo, u"tpm.example");

    // A name that is no UTF-8 text names no host, and this machine is not taken for it.
    sandbox.Set("TSS_HOSTNAME", "tpm\xff.example");
    EXPECT_FALSE(tul::OpenTSSSlot());

    sandbox.Set("TSS_HOSTNAME", "");
    tul::OpenTSSSlot()->CreateToken();
    EXPECT_TRUE(tss.connected);
    EXPECT_EQ(tss.connectedTo, u"") << "this machine";
}

TEST_F(TpmStates, ATpmThatDoesNotWorkIsRefusedWithWhatTheRandomProbeSays) {
    const struct {
        uint32_t result;
        const char* refusal;
    } kCases[] = {{6, "TPM deactivated"}, {7, "TPM disabled"}, {0x3001, "no TPM found"}};
    for (const auto& row : kCases) {
        // Overwrites the same entry on each pass, so one failure code is active at a time.
        tss.results["Tspi_TPM_GetRandom"] = row.result;
        EXPECT_EQ(Refusal(), row.refusal) << row.result;
    }
    // Assigning the whole map also drops the probe failure left by the loop. Each message below
    // thus comes from one failing call: 0x3001 reads "no TPM found" from the probe but "Error
    // create context" from Tspi_Context_Create.
    tss.results = {{"Tspi_Context_Connect", 0x3011}};
    EXPECT_EQ(Refusal(), "Error connecting to TPM") << "no answer";
    tss.results = {{"Tspi_Context_Create", 0x3001}};
    EXPECT_EQ(Refusal(), "Error create context");
    tss.results = {{"Tspi_Context_GetTpmObject", 0x3001}};
    EXPECT_EQ(Refusal(), "Get TPM handle failed.");
}

TEST_F(TpmStates, ReadsTheStatusFromTheTpmAndFromTheProbeWhereTheTssRefusesTheFlags) {
    const std::unique_ptr<tul::IToken> token = Open();
    auto& tpm = dynamic_cast<TSSToken&>(*token);
    // The flags have three values: 1, 0 and -1 for unknown. The probe can stand in for enabled and
    // deactivated, but not for setOwnerInstall, which stays -1.
    tul::TPMStatusInfo status = tpm.ReadTPMStatus();
    EXPECT_EQ(status.manufacturerName, "IBM");
    EXPECT_EQ(status.specificationVersion, "1.2");
    EXPECT_EQ(status.manufacturerVersion, "3.17");
    EXPECT_EQ(tpm.GetProfileName(), "IBM TPM 1.2");
    EXPECT_EQ(status.enabled, 1) << "the probe answered";
    EXPECT_EQ(status.deactivated, 0);
    EXPECT_EQ(status.owned, 1);
    EXPECT_EQ(status.setOwnerInstall, -1);
    tss.status = {{tul::tss::status::Disabled, true}};
    EXPECT_EQ(tpm.ReadTPMStatus().enabled, 1) << "an owner's TPM is not asked, which would count as a wrong guess";

    tss.status = {{tul::tss::status::Disabled, true}, {tul::tss::status::SetOwnerInstall, true}};
    tss.version = tul::Blob{1, 1};
    // A single zero byte means no owner, so the Disabled flag that was ignored above now counts
    // and enabled becomes 0.
    tss.owner = tul::Blob{0};
    status = tpm.ReadTPMStatus();
    EXPECT_EQ(status.enabled, 0);
    EXPECT_EQ(status.setOwnerInstall, 1);
    EXPECT_EQ(status.owned, 0);
    EXPECT_EQ(status.specificationVersion, "1.1");
    EXPECT_EQ(status.manufacturerVersion, "");

    // An empty owner answer is unknown, not unowned, hence -1 below.
    tss.owner.clear();
    tss.manufacturer.clear();
    // Set on a token that is already open, because opening one with a failing probe is refused.
    tss.results["Tspi_TPM_GetRandom"] = 0x3001;
    tss.status.clear();
    status = tpm.ReadTPMStatus();
    EXPECT_EQ(status.enabled, -1);
    EXPECT_EQ(status.deactivated, -1);
    EXPECT_EQ(status.owned, -1);
    EXPECT_EQ(status.manufacturerName, "");
}

TEST_F(TpmStates, ATpmWithoutOwnerHasNoUsersAndRefusesWhatACardDoes) {
    tss.owner = tul::Blob{0};
    // A folder in the store does not by itself make a user; the count below stays 0.
    std::filesystem::create_directories(sandbox.Path("store/Platform"));
    const std::unique_ptr<tul::IToken> token = Open();
    auto& tpm = dynamic_cast<TSSToken&>(*token);
    EXPECT_EQ(tpm.GetUserCount(), 0u);
    EXPECT_EQ(token->GetTokenState(), tul::TokenState::NoKeys);
    EXPECT_EQ(token->GetPINCount(), 0u);
    EXPECT_EQ(token->GetUserPinRetries(), -1);
    EXPECT_THROW(token->VerifyUserPin(tul::Blob{1}), tul::Exception);
    EXPECT_THROW(tpm.GetTPMUser(0), tul::Exception);
}

TEST_F(TpmStates, TakingOwnershipChecksTheStatusFirst) {
    namespace flag = tul::tss::status;
    const struct {
        // A flag left out of the map cannot be read, which differs from one that is present and
        // false.
        std::map<uint32_t, bool> status;
        tul::Blob owner;
        const char* refusal;
        // Comes last so that rows without failing calls can omit it and get an empty map.
        std::map<std::string, uint32_t> results;
    } kCases[] = {
        {{}, {}, "TPM Ownership exists already"},  // what cannot be read counts as set
        {{}, {1}, "TPM Ownership exists already"},
        {{{flag::Disabled, true}}, {0}, "TPM is desabled"},
        {{{flag::Deactivated, true}}, {0}, "TPM is deactivated"},
        {{{flag::Disabled, false}}, {0}, "TPM is deactivated", {{"Tspi_TPM_GetRandom", 0x3001}}},  // unknown
        {{{flag::SetOwnerInstall, false}}, {0}, "TPM take Ownership is impossible (locked)"},
        {{}, {0}, "Error Tspi_TPM_GetPubEndorsementKey"},  // the stand-in has no endorsement key
    };
    // The last row passes every status check: the probe vouches for enabled and deactivated, and
    // an unknown SetOwnerInstall does not block, whereas a false one does.
    for (const auto& row : kCases) {
        // Opening needs a working TPM, so the previous row is cleared first and the new row
        // applied afterwards. Otherwise the row with the failing probe would be refused in Open,
        // outside the try, and never reach TakeOwnership.
        tss.status = {};
        tss.owner = tul::Blob{0};
        tss.results = {};
        const std::unique_ptr<tul::IToken> token = Open();
        tss.status = row.status;
        tss.owner = row.owner;
        tss.results = row.results;
        try {
            dynamic_cast<TSSToken&>(*token).TakeOwnership(tul::Blob{'o'});
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "taken: " << row.refusal;
        } catch (const tul::Exception& failure) {
            EXPECT_STREQ(failure.what(), row.refusal);
        }
    }
}

}  // namespace
