/*
 * Drives PCSCAccess against a simulated reader and card, and checks which commands reach the card,
 * when a transaction is held and which error comes out. ConnectedCard supplies the card, the
 * reader and an open access; Sent() gives the commands received since its last call. Faults enter
 * at two levels: InjectOn makes the card answer wrongly, while TroubledService makes the calls to
 * the reader service fail. TransactionGuard marks the span of a transaction, which starts only
 * with the first use of the card in it. Most checks of a login send VERIFY first and then ask
 * whether it still holds.
 */
#include <deque>
#include <optional>

#include "lib/cards/device_failure.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/troubled_service.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ConnectedCard;
using test::TroubledService;
using testing::ElementsAre;
using testing::IsEmpty;

// VERIFY of reference 81 with the six digits 123456. The second command is the same without data:
// it tries no PIN, and answers Ok only while the login lasts, so it reveals a reset in between.
constexpr auto kVerifyUser = "0020008106313233343536";
constexpr auto kAskUser = "00200081";
constexpr auto kCardRemoved = "PCSC driver failed, PCSCAccess::SendCard, 80100069";

/// CardErrorOf for what only the reader can fail: its error is the reader's, whatever its code.
template <class Action>
std::string ReaderErrorOf(Action action) {
    // The inner handler checks the kind of error and throws it on, so that CardErrorOf can still
    // turn it into text.
    return CardErrorOf([&] {
        try {
            action();
        } catch (const SmartcardException& error) {
            EXPECT_TRUE(IsReaderError(error)) << error.what();
            throw;
        }
    });
}

TEST(CardAccess, BuildsEveryCommandCase) {
    ConnectedCard<> c;
    c.access.SendAPDU("80ee0102", "");
    c.access.SendAPDU("80ee0102", "aabb");
    c.access.SendAPDU("80ee0102", "", 0x10);
    c.access.SendAPDU("80ee0102", "aabb", 0x00);
    // In the extended form a zero byte introduces the lengths, and Lc and Le take two bytes each.
    // Without data the zero stands before Le, as in 00 0123; with data it stands before Lc, and Le
    // follows the data without another. A command with neither data nor a given Le is sent with Le
    // 0000.
    c.access.SendExtendedAPDU("80ee0102", "");
    c.access.SendExtendedAPDU("80ee0102", "aabb");
    c.access.SendExtendedAPDU("80ee0102", "", 0x0123);
    c.access.SendExtendedAPDU("80ee0102", "aabb", 0x0123);
    EXPECT_THAT(c.Sent(), ElementsAre("80ee0102", "80ee010202aabb", "80ee010210", "80ee010202aabb00", "80ee0102000000",
                                      "80ee0102000002aabb", "80ee0102000123", "80ee0102000002aabb0123"));
}

TEST(CardAccess, CorrectsLeOnceAndFetchesOneResponseUnderT0) {
    ConnectedCard<> c(sim::Protocol::T0);
    EXPECT_EQ(c.access.SendAPDU("00a40200", "0003", 0x00), sw::Ok);
    EXPECT_THAT(c.Sent(), ElementsAre("00a4020002000300", testing::StartsWith("00c00000")));
    EXPECT_EQ(c.access.SendAPDU("00b2030400"), sw::Ok);
    EXPECT_EQ(c.access.GetResponse(), Blob("three"));
    // Drops the commands recorded so far, so that the next check sees only its own.
    c.Sent();

    // The card asks for Le 20 whatever it is sent. The command is repeated once with that length
    // and the second 6C20 goes to the caller; without this limit the exchange would never end.
    c.card.InjectOn("", sim::fault::Status(0x6C20), sim::Card::kForever);
    EXPECT_EQ(c.access.SendAPDU("00b00000"), 0x6C20);
    EXPECT_THAT(c.Sent(), ElementsAre("00b00000", "00b0000020"));

    c.card.ClearFaults();
    // The same for 61xx: one GET RESPONSE for the 10 (hex) bytes announced, and then the status is
    // handed on.
    c.card.InjectOn("", sim::fault::Status(0x6110), sim::Card::kForever);
    EXPECT_EQ(c.access.SendAPDU("00b00000"), 0x6110);
    EXPECT_THAT(c.Sent(), ElementsAre("00b00000", "00c0000010"));
}

TEST(CardAccess, NeverTakesADataByteForTheLeToCorrect) {
    // Each command and its repetition after 6C20. Where there is an Le, it is replaced; where the
    // command ends with its data, as in 02 aabb, Le is appended and bb stays. In extended commands
    // Le has two bytes, so 0100 becomes 0020.
    const std::pair<const char*, const char*> cases[] = {
        {"00b0000000", "00b0000020"},
        {"002a9e9a02aabb", "002a9e9a02aabb20"},
        {"002a9e9a02aabb00", "002a9e9a02aabb20"},
        {"00b00000000100", "00b00000000020"},
        {"002a9e9a000002aabb", "002a9e9a000002aabb0020"},
        {"002a9e9a000002aabb0100", "002a9e9a000002aabb0020"},
    };
    ConnectedCard<> c;
    for (const auto& [command, corrected] : cases) {
        c.card.InjectOn("", sim::fault::Status(0x6C20));
        c.access.SendAPDU(command);
        EXPECT_THAT(c.Sent(), ElementsAre(command, corrected));
    }
}

TEST(CardAccess, LeavesMoreDataToTheCallerUnderT1) {
    ConnectedCard<> c;
    c.card.InjectOn("", sim::fault::Status(0x6110));
    EXPECT_EQ(c.access.SendAPDU("00b0000000"), 0x6110);
    EXPECT_EQ(c.Sent().size(), 1u);
}

TEST(CardAccess, TakesTheLongestAnswerOfAnExtendedCommand) {
    ConnectedCard<> c;
    // The last size is the most that an extended Le of 0000 can ask for. The two status bytes come
    // on top, 65538 bytes in all.
    for (const size_t size : {size_t{383}, size_t{4096}, size_t{65536}}) {
        SCOPED_TRACE(size);
        sim::Bytes answer(size, 0x5a);
        answer.insert(answer.end(), {0x90, 0x00});
        c.card.InjectOn("", sim::fault::Reply(answer));
        EXPECT_EQ(c.access.SendExtendedAPDU("00b00000", "", 0), sw::Ok);
        EXPECT_EQ(c.access.GetResponse(), Blob(size, 0x5a));
    }
}

TEST(CardAccess, ReportsNonsenseAsAnErrorAndStaysUsable) {
    const sim::Fault nonsense[] = {
        sim::fault::Reply({}),      sim::fault::Reply({0x90}),  sim::fault::Reply(sim::Bytes(385, 0x90)),
        sim::fault::Status(0x6C20), sim::fault::Status(0x6110), sim::fault::Status(sw::WrongLength)};
    for (const auto protocol : {sim::Protocol::T0, sim::Protocol::T1}) {
        ConnectedCard<> c(protocol);
        for (const sim::Fault& fault : nonsense) {
            // GET RESPONSE fails as well, so that a repetition or a fetch of more data, which the
            // faulty status itself provokes, meets the fault again.
            for (const char* command : {"00b0", "00c0", "0084"}) c.card.InjectOn(command, fault, sim::Card::kForever);
            EXPECT_THROW(c.os.ReadBinary(sim::iso::kLongFile), SmartcardException);
            EXPECT_THROW(c.os.GetRandom(20), SmartcardException);
            c.card.ClearFaults();
            EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile).size(), 600u);
        }
    }
}

TEST(CardAccess, DoesNotAnswerAResetWithAnother) {
    ConnectedCard<> c;
    PCSCAccess other(*c.system->FindSlotByName(test::SimulatedReader::kName));
    other.Open();
    other.ResetCard();
    ASSERT_EQ(other.SendAPDU(kVerifyUser), sw::Ok);
    // The first command after the other's reset has to reconnect. If it reset the card in doing
    // so, the other's login would be gone and this would not be Ok.
    EXPECT_EQ(c.access.SendAPDU(kAskUser), sw::Ok);
}

TEST(CardAccess, TakesItsTransactionWhenTheFirstCommandInItReachesTheCard) {
    ConnectedCard<> c;
    {
        const TransactionGuard onlyLooks(c.access);
        { const TransactionGuard inner(c.access); }
        // Guards alone take no transaction, so code that ends up sending nothing does not lock out
        // other programs.
        EXPECT_EQ(c.reader.TransactionDepth(), 0u);
    }
    {
        const TransactionGuard outer(c.access);
        {
            const TransactionGuard inner(c.access);
            ASSERT_EQ(c.access.SendAPDU(kVerifyUser), sw::Ok);
            // One transaction, though two guards are open: the inner one joins the outer.
            EXPECT_EQ(c.reader.TransactionDepth(), 1u);
        }
        // Held until the outermost end.
        EXPECT_EQ(c.reader.TransactionDepth(), 1u);
        c.access.SendAPDU(kAskUser);
    }
    EXPECT_EQ(c.reader.TransactionDepth(), 0u);
    {
        const TransactionGuard forThePinPad(c.access);
        // Whoever asks for the handle talks to the card past SendAPDU, so the transaction has to
        // begin here already.
        EXPECT_NE(c.access.GetCardHandle(), nullptr);
        EXPECT_EQ(c.reader.TransactionDepth(), 1u);
    }
    EXPECT_EQ(c.reader.TransactionDepth(), 0u);
}

TEST(CardAccess, HoldsItsTransactionAcrossResetsAndARestartOfTheService) {
    ConnectedCard<> c;
    c.reader.ResetByAnotherHandle();
    {
        const TransactionGuard outer(c.access);
        { const TransactionGuard inner(c.access); }
        c.access.ResetCard();
        EXPECT_EQ(c.reader.TransactionDepth(), 1u);

        c.reader.StopService();
        // The command that meets the stopped service fails. The next one, after the restart,
        // connects anew and takes the transaction again, because the outer guard is still open.
        EXPECT_THAT(CardErrorOf([&] { c.access.SendAPDU(kVerifyUser); }),
                    testing::StartsWith("SCARD_E_SERVICE_STOPPED returned"));
        EXPECT_EQ(c.system->GetSlotCount(), 0u);
        c.reader.StartService();
        EXPECT_EQ(c.access.SendAPDU(kVerifyUser), sw::Ok);
        EXPECT_EQ(c.system->GetSlotCount(), 1u);
        EXPECT_EQ(c.reader.TransactionDepth(), 1u);
    }
    EXPECT_EQ(c.reader.TransactionDepth(), 0u);
}

TEST(CardAccess, TakesItsTransactionAlsoWhenAnotherProgramResetsTheCardAgainAtEachReconnection) {
    ConnectedCard<> c;
    c.reader.ResetByAnotherHandle();
    // Each of the first three reconnections is followed by another reset, so taking the
    // transaction needs several attempts. The last command shows that the login then holds.
    c.reader.ResetAfterReconnections(3);
    const TransactionGuard transaction(c.access);
    EXPECT_EQ(c.access.SendAPDU(kVerifyUser), sw::Ok);
    EXPECT_EQ(c.reader.TransactionDepth(), 1u);
    EXPECT_EQ(c.access.SendAPDU(kAskUser), sw::Ok);
}

// Without its transaction a VERIFY could be reset away before the command that it allows.
TEST(CardAccess, SendsNothingToACardThatAnotherProgramResetsWithoutEnd) {
    ConnectedCard<> c;
    c.reader.ResetByAnotherHandle();
    // More resets than the access has attempts: it gives up with the code for a reset card,
    // 80100068.
    c.reader.ResetAfterReconnections(1000);
    const auto verify = [&] {
        const TransactionGuard transaction(c.access);
        c.access.SendAPDU(kVerifyUser);
    };
    EXPECT_EQ(CardErrorOf(verify), "PCSC driver failed, PCSCAccess::SendCard, 80100068");
    EXPECT_THAT(c.Sent(), IsEmpty());
}

TEST(CardAccess, NeverSendsToACardThatTookItsCardsPlace) {
    ConnectedCard<> c;
    auto& stranger = c.reader.Insert(sim::iso::MakeCard(sim::Protocol::T1));
    const auto verify = [&] {
        const TransactionGuard transaction(c.access);
        c.access.SendAPDU(kVerifyUser);
    };
    EXPECT_EQ(CardErrorOf(verify), kCardRemoved);
    EXPECT_EQ(CardErrorOf([&] { c.access.ResetCard(); }), "reset error, PCSCAccess::ResetCard, 80100069");
    // A reset normally leads to a reconnection. Here it must not, as that would connect to the
    // stranger.
    c.reader.ResetByAnotherHandle();
    EXPECT_EQ(CardErrorOf(verify), kCardRemoved);

    // Historical bytes are part of the ATR, so from here the stranger also answers a reset
    // differently. Neither the restart nor the reinsertion may make it pass for the old card.
    stranger.SetHistoricalBytes({1, 2, 3});
    c.reader.StopService();
    c.reader.StartService();
    c.reader.Reinsert();
    EXPECT_EQ(CardErrorOf(verify), kCardRemoved);
    EXPECT_THAT(stranger.Commands(), IsEmpty());
}

TEST(CardAccess, GivesItsHandleBackAfterTheCardHasGone) {
    ConnectedCard<> c;
    c.reader.Remove();
    c.access.Close();
    EXPECT_EQ(c.reader.OpenConnections(), 0u);

    // A guard on a closed access does not throw; the error comes with the first command.
    const TransactionGuard harmless(c.access);
    EXPECT_EQ(CardErrorOf([&] { c.access.SendAPDU(kAskUser); }), "card not connected, PCSCAccess::SendCard, 0");
    EXPECT_THAT(CardErrorOf([&] { c.access.Open(); }), testing::StartsWith("could not connect to card"));
}

TEST(CardAccess, SendsOnceMoreAfterWhatTheReaderServiceSurvives) {
    using platform::ReaderResult;
    // Codes without a name in ReaderResult. The error texts give them in hex, so 87 appears as 57.
    constexpr ReaderResult kRefusedLe{87}, kLostConnection{1783}, kLacksFunction{1};
    const struct {
        sim::Protocol protocol;
        // The results with which the service refuses the next transmissions, in order; once they
        // are used up, commands pass through to the card.
        std::deque<ReaderResult> transmits;
        const char* error;
        std::vector<std::string> received;
    } cases[] = {
        // Under T=0 a driver may refuse the Le of a command that has data, where the card would ask for it anew.
        {sim::Protocol::T0, {kRefusedLe}, "no error", {"00b00000"}},
        {sim::Protocol::T1, {kRefusedLe}, "PCSC driver failed, PCSCAccess::SendCard, 57", {}},
        {sim::Protocol::T0, {kRefusedLe, kRefusedLe}, "PCSC driver failed, PCSCAccess::SendCard, 57", {}},
        {sim::Protocol::T1, {kLostConnection}, "no error", {"00b0000000"}},
        {sim::Protocol::T1, {ReaderResult::ResetCard}, "no error", {"00b0000000"}},
        {sim::Protocol::T1, {ReaderResult::ServiceStopped}, "no error", {"00b0000000"}},
        {sim::Protocol::T1,
         {kLostConnection, ReaderResult::ResetCard},
         "PCSC driver failed, PCSCAccess::SendCard, 80100068",
         {}},
        {sim::Protocol::T1, {kLacksFunction}, "PCSC driver failed, PCSCAccess::SendCard, 1", {}},
        {sim::Protocol::T1,
         {ReaderResult::InsufficientBuffer},
         "PCSC driver failed, PCSCAccess::SendCard, 80100008",
         {}},
    };
    for (const auto& [protocol, transmits, error, received] : cases) {
        SCOPED_TRACE(error);
        ConnectedCard<> c(protocol);
        TroubledService service(platform::ReaderService::Get());
        PCSCAccess access(*c.system->FindSlotByName(test::SimulatedReader::kName));
        access.Open();
        // Set only after Open, so that the failures meet the command under test.
        service.transmits = transmits;
        EXPECT_EQ(ReaderErrorOf([&] { access.SendAPDU("00b0000000"); }), error);
        EXPECT_EQ(c.Sent(), received);
        // As many refusals as prepared means that the second attempt was made where two are
        // listed. Where one is listed and the error is reported, the empty list of received
        // commands shows that there was no second attempt.
        EXPECT_EQ(service.refused.size(), transmits.size());
    }
}

TEST(CardAccess, ReportsEachFailureToConnectWithItsOwnText) {
    ConnectedCard<> c;
    TroubledService service(platform::ReaderService::Get());
    PCSCAccess access(*c.system->FindSlotByName(test::SimulatedReader::kName));
    const auto open = [&] { access.Open(); };
    const auto begin = [&] { access.BeginTransaction(); };
    const auto end = [&] { access.EndTransaction(CardDisposition::Leave); };
    EXPECT_EQ(ReaderErrorOf(begin), "card not connected, PCSCAccess::BeginTransaction, 0");
    EXPECT_EQ(ReaderErrorOf(end), "card not connected, PCSCAccess::EndTransaction, 0");
    EXPECT_EQ(ReaderErrorOf([&] { access.ResetCard(); }), "card not connected, PCSCAccess::ResetCard, 0");

    service.connects = {platform::ReaderResult::SharingViolation};
    EXPECT_EQ(ReaderErrorOf(open),
              "smartcard cannot be accessed because of other connections outstanding, PCSCAccess::Open, 0");
    service.connects = {platform::ReaderResult::NoSmartcard};
    EXPECT_EQ(ReaderErrorOf(open), "could not connect to card, PCSCAccess::Open, 8010000c");
    // The connection now succeeds but agrees on no protocol. Open must then fail and keep no
    // handle, as the null below shows.
    service.protocol = CardProtocol::Undefined;
    EXPECT_EQ(ReaderErrorOf(open), "protocol undefined, PCSCAccess::Open, 0");
    EXPECT_EQ(access.GetCardHandle(), nullptr);

    // A reconnection that agrees on no protocol leaves the failure that made it; nothing more is sent.
    service.protocol.reset();
    open();
    service.protocol = CardProtocol::Undefined;
    service.transmits = {platform::ReaderResult::ResetCard};
    const auto send = [&] { access.SendAPDU("00b0000000"); };
    EXPECT_EQ(ReaderErrorOf(send), "PCSC driver failed, PCSCAccess::SendCard, 80100068");
    // The access is now left without a protocol, so this attempt fails before anything is
    // transmitted and has a text of its own.
    EXPECT_EQ(ReaderErrorOf(send), "send error: unknown protocol, PCSCAccess::SendCard, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());
}

}  // namespace
}  // namespace tul
