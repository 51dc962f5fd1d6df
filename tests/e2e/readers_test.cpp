/*
 * Drives the PC/SC layer through a real daemon while the card is pulled and inserted, a second
 * process resets it, and the daemon stops and starts. Program subscribes an event queue to the
 * reader list and one to the slot, and holds the token that files are read through. Its destructor
 * also checks that each test shuts down quickly.
 */
#include <gtest/gtest.h>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "platform/process.h"
#include "sim/iso/iso_card.h"
#include "tests/support/command.h"
#include "tests/support/errors.h"
#include "tests/support/iso_token.h"
#include "tests/support/with_card.h"

namespace tul {
namespace {

using namespace std::chrono_literals;
using test::CardControl;

const Blob kUserPin("123456");

/// What a program holds that watches the card in the real daemon's first reader, known only from ATRList.ini.
struct Program {
    Program() {
        EXPECT_TRUE(CardOSReg::ReadUserCardsINI(UserCardsPath().value()));
        system->NotifyEvent(readerEvents);
        slot->NotifyEvent(cardEvents);
    }

    ~Program() {
        const auto start = std::chrono::steady_clock::now();
        // Released here because members are otherwise destroyed after this body, outside the
        // measured time.
        token.reset();
        slot = nullptr;
        system = nullptr;
        // Not after the monitors' waits in the daemon, which last a minute, nor the ten seconds that a stopping
        // reader-list monitor is given; yet well beyond what a machine busy with other work takes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }

    void Open() {
        token = slot->CreateToken();
        if (!token) throw std::runtime_error("the card is not recognised");
    }

    Blob Read(uint16_t file) {
        auto& cardToken = dynamic_cast<SCardToken&>(*token);
        const SCardToken::Guard guard(cardToken);
        return cardToken.GetCardOS().ReadBinary(file);
    }

    test::IsoTables tables;
    test::EventQueue readerEvents;
    test::EventQueue cardEvents;
    Ref<PCSCSystem> system = test::ListReaders();
    Ref<ISlot> slot = system->GetSlot(0)->Clone();
    std::unique_ptr<IToken> token;
};

TEST(RealReaders, FollowACardFromInsertionToRemoval) {
    if (test::RanWithCard("iso")) return;
    CardControl("pull");
    Program program;
    EXPECT_FALSE(program.slot->CreateToken());

    CardControl("insert");
    ASSERT_EQ(program.cardEvents.Next(), SlotEvent::CardInserted);
    program.Open();
    EXPECT_EQ(program.Read(sim::iso::kLongFile).size(), 600u);

    IToken& token = *program.token;
    // Three wrong entries use up the tries, so even the right PIN is then refused as locked, until
    // unlocking replaces it with 4321.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(token.VerifyUserPin(Blob("0000")), InvalidPinException);
    EXPECT_THROW(token.VerifyUserPin(kUserPin), PinLockedException);
    token.UnlockUserPin(Blob("12345678"), Blob("4321"));
    token.ResetSecurityState();
    token.VerifyUserPin(Blob("4321"));
    EXPECT_EQ(program.Read(sim::iso::kPrivateFile), Blob("private"));

    CardControl("pull");
    EXPECT_EQ(program.cardEvents.Next(), SlotEvent::CardRemoved);
    CardControl("insert");
    EXPECT_EQ(program.cardEvents.Next(), SlotEvent::CardInserted);
    // The card is back, but a token made before the removal stays unusable; only a new one could
    // reach the card.
    EXPECT_THROW(token.ResetSecurityState(), SmartcardException);
    EXPECT_EQ(test::ErrorOf([&] { token.VerifyUserPin(Blob("4321")); }), "PCSC driver failed");
    EXPECT_TRUE(program.readerEvents.IsEmpty());
}

TEST(RealReaders, GoOnAfterAResetByASecondProcessWithoutLoggingItOut) {
    if (test::RanWithCard("iso")) return;
    Program program;
    program.Open();
    // Set only for the process started below, which resets the card and logs in as security
    // officer while the first still holds its token.
    if (std::getenv("KELVARIN_TEST_SECOND_PROCESS")) {
        program.token->ResetSecurityState();
        return program.token->VerifySOPin(Blob("12345678"));
    }

    program.token->VerifyUserPin(kUserPin);
    test::OutputOf("KELVARIN_TEST_SECOND_PROCESS=1 '" + platform::OwnBinaryPath() + "' --gtest_filter=*." +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
    EXPECT_EQ(program.Read(sim::iso::kLongFile).size(), 600u);
    // The reset undid the user PIN's verification, so the public file above can still be read but
    // the private one can't.
    EXPECT_EQ(test::ErrorOf([&] { program.Read(sim::iso::kPrivateFile); }), "error read binary");
    // VERIFY without data only asks for the state of reference 82. Ok means that the second
    // process's login outlived the reads above.
    EXPECT_EQ(dynamic_cast<SCardToken&>(*program.token).GetCardAccess().SendAPDU("00200082"), sw::Ok);
    EXPECT_TRUE(program.cardEvents.IsEmpty());
}

TEST(RealReaders, OutlastTheDaemon) {
    if (test::RanWithCard("iso")) return;
    Program program;
    program.Open();

    CardControl("stop");
    EXPECT_EQ(program.cardEvents.Next(), SlotEvent::ReaderRemoved);
    EXPECT_EQ(program.readerEvents.Next(), SlotEvent::ReaderRemoved);
    EXPECT_FALSE(program.slot->IsTokenPresent());
    EXPECT_THROW(program.Read(sim::iso::kLongFile), SmartcardException);
    EXPECT_THROW(PCSCSystem::Create(), SmartcardException);

    CardControl("start");
    EXPECT_EQ(program.cardEvents.Next(), SlotEvent::CardRemoved);
    EXPECT_EQ(program.cardEvents.Next(), SlotEvent::CardInserted);
    std::optional<SlotEvent> event;
    // Several removals may be queued before the addition. An empty result ends the loop too, and
    // the comparison below then fails.
    do event = program.readerEvents.Next();
    while (event == SlotEvent::ReaderRemoved);
    EXPECT_EQ(event, SlotEvent::ReaderAdded);
    // No new Open is needed: unlike after a pulled card, the old token works again once the daemon
    // is back.
    EXPECT_EQ(program.Read(sim::iso::kLongFile).size(), 600u);
    EXPECT_TRUE(program.system->FindSlotByName(program.slot->GetReaderName()));

    // Shutting down must not wait for a daemon that is gone.
    CardControl("stop");
}

}  // namespace
}  // namespace tul
