/*
 * Checks how the card OS names its card, selects applets and sends blocks to a key, with simulated
 * applets behind it. The fixture issues the card, and Open registers the card's present historical
 * bytes as the sole table entry before it connects. A test that changes those bytes must reinsert
 * the card and call Open again. Open also empties the command log, so later checks see just the
 * commands of the test.
 */
#include "lib/os/aios/aios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/recognition/card_os_reg.h"
#include "lib/core/conversions.h"
#include "lib/tables/card_tables.h"
#include "lib/tables/library.h"
#include "sim/java/activ_identity.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The card OS of the ActivIdentity applet set, on the simulated applets.

namespace tul {
namespace {

using test::CardErrorOf;

class ActivIdentityOS : public testing::Test {
protected:
    ActivIdentityOS() : card(reader.Insert(sim::java::IssueActivIdentity())) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
    }
    // Open replaces the card tables for the whole process, so the full set is put back for the
    // tests that run afterwards.
    ~ActivIdentityOS() override { RegisterCardTables("full"); }

    /// The card OS of the card as it is now, which the tables take for a Java card of the family.
    std::unique_ptr<AIOS> Open() {
        InitializeLibrary();
        // Clearing comes after InitializeLibrary, so that the entry inserted next is the only one
        // left to match.
        CardOSReg::Clear();
        const std::string historicalBytes = sim::ToHex(card.HistoricalBytes());
        CardOSReg::Insert({{{historicalBytes, &CreateAIOS, "ActivIdentity"}}});
        auto os = test::OpenCardOS<AIOS>();
        card.ForgetCommands();
        return os;
    }

    test::Sandbox sandbox;
    // The reader must be declared before card, which refers to the card inserted into it.
    test::SimulatedReader reader;
    sim::java::JavaCard& card;
};

TEST_F(ActivIdentityOS, NamesTheMakersCardByItsHistoricalBytesAndAnyOtherByTheFamily) {
    // The last row differs from the second in its final byte alone and falls back to the
    // registered name: the maker's card is matched by the whole string.
    for (const auto& [historicalBytes, name] :
         {std::pair{"0031c06477e30300829000", "Oberthur CosmopolIC 64K V5.2"},
          {"ae01030000", "Axalto Cyberflex Access 64K V2c"},
          {"8073002113574a544861314700", "Giesecke & Devrient SmartCafe Expert 64K"},
          {"ae01030001", "ActivIdentity"}}) {
        card.SetHistoricalBytes(sim::Hex(historicalBytes));
        reader.Reinsert();
        const auto os = Open();
        EXPECT_EQ(os->GetName(), name);
        EXPECT_EQ(os->GetName(), name);
        EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::ActivIdentity);
        EXPECT_TRUE(card.Commands().empty());
    }
}

TEST_F(ActivIdentityOS, SelectsAnAppletWithoutItsAnswerAndRefusesWhatTheCardRefuses) {
    const auto os = Open();
    const Blob aid = hex2blob("a0000000790100");
    card.InjectOn("00a40400", sim::fault::Reply({0x6F, 0x02, 0x84, 0x00, 0x90, 0x00}));
    EXPECT_TRUE(os->SelectFile(SelectType::Application, aid).empty());
    // The command ends with the applet identifier and asks for no answer; the data that the
    // injected reply brings anyway is dropped.
    EXPECT_EQ(card.Commands().back(), "00a4040007a0000000790100");
    card.InjectOn("00a40400", sim::fault::Status(sw::FileNotFound));
    EXPECT_EQ(CardErrorOf([&] { os->SelectFile(SelectType::Application, aid); }),
              "error select AID, AIOS::SelectFile, 6a82");
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob{1}); }), "function not supported., AIOS::AgreeKey, 0");
}

TEST_F(ActivIdentityOS, SendsABlockInPartsOf128BytesAndNamesARefusalOfTheLastPartAfterTheKey) {
    const auto os = Open();
    struct Case {
        size_t size;
        std::vector<std::string> headers;
        std::string_view refusal;
    };
    for (const Case& c : {Case{128, {"0042000080"}, "Error signing, AIOS::ComputeDigitalSignature, 6982"},
                          Case{129, {"0042800080", "0042000001"}, "Error signing, AITokenKey::Sign, 6982"}}) {
        card.ForgetCommands();
        // The third argument is the number of commands answered, one per part. Each part returns
        // one byte 0A, so 129 bytes in two parts give two of them, joined in order.
        card.InjectOn("0042", sim::fault::Reply({0x0A, 0x90, 0x00}), c.headers.size());
        EXPECT_EQ(os->ComputeDigitalSignature(Blob(c.size, 0x01)), Blob(c.headers.size(), 0x0A)) << c.size;
        std::vector<std::string> headers;
        for (const std::string& command : card.Commands()) headers.push_back(command.substr(0, 10));
        EXPECT_EQ(headers, c.headers);

        // P1 is 80 while more parts follow and 00 on the last, so this refusal hits the last part.
        // Decipher reports it with the texts for signing.
        card.InjectOn("00420000", sim::fault::Status(sw::SecurityNotSatisfied));
        card.InjectOn("00428000", sim::fault::Reply({0x90, 0x00}));
        EXPECT_EQ(CardErrorOf([&] { os->Decipher(Blob(c.size, 0x01)); }), c.refusal);
        // A block of 128 bytes has no part with P1 80, so its second fault is still waiting and
        // would disturb the next case.
        card.ClearFaults();
    }
}

}  // namespace
}  // namespace tul
