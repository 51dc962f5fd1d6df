/*
 * Checks what CSPInfo reports about the provider for a card in a simulated reader. One test runs
 * without a provider; the others install StandInProvider, whose constructor copies the native call
 * table and swaps three entries for its own functions. Those functions note open contexts and
 * tried types in static members, since plain function pointers carry no object. Tests change the
 * public table to take functions away before they ask CSPInfo again.
 */
#include "manager/dialogs/csp_info.h"

#include <cstring>

#include <gmock/gmock.h>

#include "manager/libext/csp_system.h"
#include "platform/settings.h"
#include "sim/iso/iso_card.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace manager {
namespace {

namespace capi = platform::capi;
using test::SimulatedReader;

/// A machine with one provider, of the older type.
class StandInProvider : public platform::CryptoApi {
public:
    std::optional<capi::Calls> Bind() override { return calls; }
    uint32_t GetLastError() override { return 0; }
    std::string ProviderNameForCard(std::span<const uint8_t>) override { return "Stand-in"; }
    std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t>) override { return {}; }

    StandInProvider() : calls(Native().Bind()) {
        // The list is static and outlasts the object; without this, types tried in an earlier test
        // would add to those compared in a later one.
        triedTypes.clear();
        calls->CryptAcquireContextA = Acquire;
        calls->CryptReleaseContext = [](capi::Handle, uint32_t) { return --openContexts, 1; };
        calls->CryptGetProvParam = GetParam;
    }

    std::optional<capi::Calls> calls;
    static inline int openContexts = 0;
    static inline std::vector<uint32_t> triedTypes;

private:
    static capi::Result Acquire(capi::Handle*, const char*, const char* provider, uint32_t type, uint32_t flags) {
        triedTypes.push_back(type);
        if (provider != std::string("Stand-in") || type != 1 || flags != 0xF0000000) return 0;
        return ++openContexts;
    }

    static capi::Result GetParam(capi::Handle, uint32_t parameter, uint8_t* value, uint32_t* length, uint32_t flags) {
        const auto give = [&](const auto& answer) {
            // A null value asks for the length alone, so nothing is copied but the length is still
            // set.
            if (value) std::memcpy(value, &answer, sizeof answer);
            *length = sizeof answer;
            return 1;
        };
        // 0x020A reads as major 0x02 and minor 0x0A, which is why the test expects "2.10".
        if (parameter != capi::kParamAlgorithms) return give(parameter == capi::kParamVersion ? 0x020Au : 1u);

        static const capi::AlgorithmEntry kEntries[] = {{0xA400, 1024, 4, "RSA"}, {0x4C01, 0, 9999, "Odd"}};
        static size_t next = 0;
        // The position lives on between calls. kFirst sets it back to 0, each answered call moves
        // it on by one, and the 0 returned after the second entry ends the listing.
        if (flags == capi::kFirst) next = 0;
        return next < std::size(kEntries) ? give(kEntries[next++]) : 0;
    }

    // Declared after calls, so the native table has been copied before this object is installed.
    platform::Replacement<CryptoApi> installed_{*this};
};

class CSPInfoTest : public testing::Test {
protected:
    CSPInfoTest() { reader_.Insert(sim::iso::MakeCard()); }

    test::Sandbox sandbox_;
    SimulatedReader reader_;
    CSPInfo info_;
};

TEST_F(CSPInfoTest, KnowsTheNameOnAMachineWithoutProviders) {
    ASSERT_TRUE(info_.Fill(SimulatedReader::kName));
    EXPECT_EQ(info_.GetProviderName(), "Quorrelvantix Kelvarin CSP");
    EXPECT_TRUE(info_.GetProviderType().empty() && info_.GetAlgorithms().empty());

    const auto system = tul::MakeRef<tul::CSPSystem>();
    system->Refresh();
    const std::string atr = tul::blob2hex(system->GetSlot(0)->GetATR());
    // The setting is keyed by the card's ATR in hex and must win over the name found before it was
    // written.
    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::Machine, platform::kCardProvidersKey, atr, "Other"));
    ASSERT_TRUE(info_.FindCspName(SimulatedReader::kName));
    EXPECT_EQ(info_.GetProviderName(), "Other");
}

TEST_F(CSPInfoTest, DescribesAProvider) {
    StandInProvider provider;
    ASSERT_TRUE(info_.Fill(SimulatedReader::kName));
    EXPECT_EQ(info_.GetProviderType(), "RSA Full (Signature and Key Exchange)");
    // Acquire refuses type 24, which is tried first, and then accepts type 1.
    EXPECT_THAT(StandInProvider::triedTypes, testing::ElementsAre(24u, 1u));
    EXPECT_EQ(info_.GetProviderVersion(), "2.10");
    EXPECT_THAT(info_.GetAlgorithms(),
                testing::ElementsAre(CSPInfo::Algorithm{"RSA", "Exchange", "1024", "CALG_RSA_KEYX"},
                                     CSPInfo::Algorithm{"Odd", "Unknown", "0   ", "Unknown"}));
    EXPECT_EQ(StandInProvider::openContexts, 0);
}

TEST_F(CSPInfoTest, SaysWhatTheSystemLacks) {
    StandInProvider provider;
    provider.calls->CryptGenRandom = nullptr;
    EXPECT_FALSE(info_.Fill(SimulatedReader::kName));
    EXPECT_EQ(info_.GetErrorText(), "fatal error: CryptGenRandom not found");

    // With the table gone, Bind returns an empty optional, a different failure from a table that
    // lacks one entry.
    provider.calls.reset();
    EXPECT_FALSE(info_.FindCspName(SimulatedReader::kName));
    EXPECT_EQ(info_.GetErrorText(), "library not found");
}

TEST_F(CSPInfoTest, SomeReadersHaveAProviderWhateverTheCard) {
    StandInProvider provider;
    for (const char* reader : {"WIBU CodeMeter token", "TREK ThumbDrive G12 USB Drive"}) {
        ASSERT_TRUE(info_.FindCspName(reader)) << reader;
        EXPECT_EQ(info_.GetProviderName(), "Quorrelvantix Kelvarin CSP");
    }

    const auto system = tul::MakeRef<tul::CSPSystem>(+[] { return true; });
    system->Refresh();
    ASSERT_EQ(system->GetSlotCount(), 2u);
    const tul::Ref<tul::ISlot> tpm = system->GetSlot(1)->Clone();
    EXPECT_TRUE(tpm->IsTokenPresent());
    // The cast to a reference throws if the clone is no longer a CSPSlot.
    EXPECT_EQ(dynamic_cast<tul::CSPSlot&>(*tpm).GetCSPName(), "Quorrelvantix Kelvarin TPM");
}

}  // namespace
}  // namespace manager
