// What every family that can be written to has to do, whatever its layout. Its row is in the list of that layout.

#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/zr_card.h"

namespace tul {
namespace {

using test::ErrorOf;
using Write = test::WritableCard::Write;

struct Row {
    const char* name;
    std::function<std::unique_ptr<test::WritableCard>()> make;
};

template <class Card>
std::vector<Row> RowsOf(const std::vector<test::CardFamily>& families) {
    std::vector<Row> rows;
    for (const auto& family : families) rows.push_back({family.name, [=] { return std::make_unique<Card>(family); }});
    return rows;
}

class WritableToken : public testing::TestWithParam<Row> {
protected:
    /// Runs the write on the card of the snapshot, after `hinder`. It must either fail and change nothing, or show in a
    /// new token too. Returns whether it failed.
    bool FailsCleanly(const Write& write, const sim::Bytes& snapshot, const std::function<void()>& hinder) {
        rig->card.Restore(snapshot);
        rig->Reopen();
        const auto before = rig->Inventory();
        const size_t keysBefore = rig->Application().Keys().size();
        rig->card.ForgetCommands();
        hinder();
        const size_t memoryBefore = rig->Application().Files().FreeMemory();

        const bool failed = ErrorOf(write.run) != "no error";
        commandsOfWrite = rig->card.CountCommands();
        rig->card.ClearFaults();
        // A card ends a chain when it refuses a piece, but this one never saw the piece. GET CHALLENGE ends it too.
        test::Send(rig->card, "0084000008");
        const auto listed = rig->Inventory();
        rig->Reopen();
        EXPECT_EQ(rig->Inventory(), listed);
        EXPECT_EQ(listed == before, failed);
        if (failed) {
            EXPECT_EQ(rig->Application().Keys().size(), keysBefore);
            EXPECT_LE(memoryBefore, rig->Application().Files().FreeMemory() + write.mayLeave);
        }
        return failed;
    }

    size_t commandsOfWrite = 0;
    const std::unique_ptr<test::WritableCard> rig = GetParam().make();
};

TEST_P(WritableToken, KeepsEarlierObjectsWhenTheCardIsFull) {
    rig->Fill();
    const sim::Bytes filled = rig->card.Snapshot();
    for (const Write& write : rig->GrowingWrites()) {
        SCOPED_TRACE(write.name);
        // With more and more room, the write gets further before it fails.
        size_t room = 0;
        while (FailsCleanly(write, filled, [&] { rig->Application().Files().SetFreeMemory(room); })) {
            ASSERT_LT(room += 100, 3000u);
        }
        EXPECT_GT(room, 0u);
    }
}

TEST_P(WritableToken, KeepsEarlierObjectsWhicheverCommandFails) {
    rig->Fill();
    const sim::Bytes filled = rig->card.Snapshot();
    for (const Write& write : rig->GrowingWrites()) {
        ASSERT_FALSE(FailsCleanly(write, filled, [] {})) << write.name;
        const size_t count = commandsOfWrite;
        for (size_t command = 0; command < count && !HasFailure(); ++command) {
            SCOPED_TRACE(std::string(write.name) + ", command " + std::to_string(command));
            FailsCleanly(write, filled, [&] { rig->card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure)); });
        }
    }
}

TEST_P(WritableToken, ChangesAndUnblocksItsPins) {
    SCardToken* token = &rig->Reopen();
    const Blob wrong("000000");
    token->ChangeUserPin(Blob(test::kUserPin), Blob("654321"));
    token->VerifyUserPin(Blob("654321"));
    for (int32_t left = token->GetUserPinRetries(); left > 0; --left) {
        EXPECT_THROW(token->VerifyUserPin(wrong), InvalidPinException);
        EXPECT_EQ(token->GetUserPinRetries(), left - 1);
    }
    EXPECT_THROW(token->VerifyUserPin(Blob("654321")), PinLockedException);

    token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321"));
    EXPECT_THROW(token->UnlockUserPin(Blob(test::kSoPin), wrong), InvalidPinException);
    token->UnlockUserPin(Blob("87654321"), Blob(test::kUserPin));
    rig->Reopen();
}

INSTANTIATE_TEST_SUITE_P(PKCS15, WritableToken, testing::ValuesIn(RowsOf<test::PKCS15Card>(test::PKCS15Families())),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(FinEID, WritableToken,
                         testing::ValuesIn(RowsOf<test::FinEIDCard>(
                             {test::FinEIDFamily("Jcop", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41)})})),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Zr, WritableToken, testing::ValuesIn(RowsOf<test::ZrCard>(test::ZrFamilies())),
                         test::kFamilyName);

}  // namespace
}  // namespace tul
