/*
 * Checks the PIV token on cards that other software has issued, on blank cards with different
 * historical bytes and on our own applet. Many tests queue a fault for commands with a given
 * prefix, make a token call and compare the error text, the key list or the command log with what
 * that answer should lead to. Changes made on the card behind the token's back are followed by
 * Reopen(), so that a new token meets them. Helpers that try several faults clear each one before
 * the next, because an unused or lasting fault would hit a later command.
 */
#include "tests/lib/tokens/piv/piv_fixture.h"
#include "tests/support/card_faults.h"

namespace tul {
namespace {

using sim::fault::Reply;
using sim::fault::Status;
using test::ErrorOf;
using test::OpenSslKey;
using test::PivRig;
using testing::ElementsAre;
using testing::IsEmpty;

// The complete GET DATA command for the container of slot 9A, up to the object's name 5fc105. As a
// prefix it catches reads of this container and lets those of other objects through.
constexpr auto kRead9A = "00cb3fff055c035fc105";

/// Issued by other software.
class IssuedPIVCard : public testing::Test, public PivRig {
protected:
    IssuedPIVCard() : PivRig(Maker::Another) {
        // PivRig has already opened a token on the blank card. Issuing fills the card without that
        // token, so it has to be opened again to find the keys.
        sim::piv::Issue(dynamic_cast<sim::NativeCard&>(card));
        Reopen();
    }

    // Reaches the application inside the card directly, so objects can be read and written without
    // the token. The cast holds for the card that Maker::Another gives; another type would throw
    // std::bad_cast.
    sim::Application& App() { return dynamic_cast<sim::NativeCard&>(card).App(); }
};

TEST_F(IssuedPIVCard, ListsItsCertificatesAndUsesEveryKey) {
    // Opening a token lists the four ordinary slots only; a retired key joins them through this
    // call.
    LoadConfiguredRetiredKeys(*token);
    EXPECT_THAT(Names(),
                ElementsAre("PIV Authentication Key/9a07", "Digital Signature Key/9c07", "Key Management Key/9d07",
                            "Card Authentication Key/9e06", "Retired Key Management Key 1/8206"));
    // 0D is the last byte of the name 5fc10d, the container of retired key 82.
    EXPECT_THAT(token->GetRetiredObjects(), ElementsAre(0x0D));
    EXPECT_THAT(token->GetDataObjects(), ElementsAre(0x07, 0x02, 0x06, 0x03, 0x09, 0x08, 0x7E, 0x0C));
    ASSERT_EQ(token->GetCertificateCount(), 5u);
    for (size_t index = 0; index < 5; ++index) {
        // Certificate and key share an index here because each of the five keys has a certificate.
        EXPECT_TRUE(Works(Key(index), OpenSslKey::FromCertificate(token->GetCertificate(index).value))) << index;
    }
    EXPECT_EQ(token->GetProfileName(), "PIV profile PIV profile");
    EXPECT_EQ(token->GetCardOS().GetTokenProfileType(), TokenProfileType::PIV);

    // With the number set to 0 the same call adds nothing, and the four ordinary keys remain.
    sandbox.Set("PIV_RETIRED_CERT_NUMBER", "0");
    LoadConfiguredRetiredKeys(Reopen());
    EXPECT_EQ(token->GetTokenKeyCount(), 4u);
}

TEST_F(IssuedPIVCard, KeepsACompressedCertificateThroughALabelChange) {
    const Blob certificate = Key(0).GetCertificate();
    const sim::Bytes issued = *sim::piv::ReadObject(App(), sim::piv::kAuthenticationCertificate);
    // A label change writes the whole container again, so it must read it first. If an answer cut
    // short were taken as complete, the certificate would be lost; the call has to fail before it
    // writes.
    card.InjectOn(kRead9A, sim::fault::Cut(200));
    EXPECT_EQ(ErrorOf([&] { token->WriteKeyInfo(0x9A07, Blob("lost"), {}); }), "GET DATA error");
    token->WriteKeyInfo(0x9A07, Blob("Login"), Blob("i"));

    Reopen();
    EXPECT_EQ(Names().front(), "Login/69");
    EXPECT_EQ(Key(0).GetCertificate(), certificate);
    // Other software still finds its elements 70 and 71; only FE has moved.
    const sim::Bytes now = *sim::piv::ReadObject(App(), sim::piv::kAuthenticationCertificate);
    // The issued container ends in the empty element FE, two bytes long. Everything before it must
    // be unchanged at the start of the new container, with the certificate still compressed; the
    // label's record comes after that.
    EXPECT_TRUE(std::equal(issued.begin(), issued.end() - 2, now.begin()));
}

TEST_F(IssuedPIVCard, RefusesWritesThatHaveNoPlace) {
    LoadConfiguredRetiredKeys(*token);
    // Loading the retired key has sent commands. From here on the log must stay empty, which shows
    // that each refusal below is decided without the card.
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(OpenSslKey::Rsa(1024).Certificate("stranger"), nullptr); }),
              "bad key.");
    // The certificate does belong to a key on the card, but to a retired one, and a retired key's
    // container is not written, neither for a certificate nor for a label.
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(Key(4).GetCertificate(), nullptr); }), "bad key.");
    EXPECT_EQ(ErrorOf([&] { token->WriteKeyInfo(Key(4).GetKeyId(), Blob("retired"), {}); }), "bad key.");
    EXPECT_EQ(ErrorOf([&] { Generate("", 1536); }), "Bad key size");
    EXPECT_THAT(card.Commands(), IsEmpty());
}

TEST_F(IssuedPIVCard, PrefersAnEmptySlotToOneThatItCouldNotRead) {
    // Marked as compressed by 71 01 01, but only the first three bytes of a gzip header are there,
    // so no certificate can be had from it. The next container has an element 70 of length zero
    // and counts as empty.
    sim::piv::WriteObject(App(), sim::piv::kSignatureCertificate, sim::Hex("7003 1f8b08 710101 fe00"));
    sim::piv::WriteObject(App(), sim::piv::kKeyManagementCertificate, sim::Hex("7000 710100 fe00"));
    // A card that refuses the container is one that can't be read; one that fails the command is told instead.
    card.InjectOn(kRead9A, Status(sw::SecurityNotSatisfied));
    Reopen();
    EXPECT_THAT(Names(), ElementsAre("Card Authentication Key/9e06"));
    // 9A and 9C come earlier in the order, but each may hold a key that could not be read. 9D is
    // known to be empty, so nothing is overwritten.
    EXPECT_EQ(Generate("").GetKeyId(), 0x9D06);
}

// A retired key's container that the card fails to give (6F00, 6581, a pull) is told: the list would lack a key that
// is on the card. One that the card refuses or lacks is left out, and the other keys stay.
TEST_F(IssuedPIVCard, TellsAFailureOnARetiredKeyAndLeavesOutOneThatTheCardRefuses) {
    constexpr auto kReadRetired = "00cb3fff055c035fc10d";
    const auto loaded = [&](sim::Fault fault) {
        Reopen();
        // Queued after Reopen(), so the opening itself is not disturbed. The fault lasts, so a
        // second read of the same container would meet it too.
        card.InjectOn(kReadRetired, std::move(fault), sim::Card::kForever);
        std::string error = test::DeviceFailureOf([&] { LoadConfiguredRetiredKeys(*token); });
        card.ClearFaults();
        // One string carries either outcome: the number of keys when loading went through, or the
        // error.
        return error == "no error" ? std::to_string(token->GetTokenKeyCount()) + " keys" : error;
    };
    for (const test::Failure& failure : test::Failures()) {
        EXPECT_EQ(loaded(failure.Fault()), "device failure") << failure.name;
    }
    for (const uint16_t refusal : {sw::FileNotFound, sw::SecurityNotSatisfied}) {
        EXPECT_EQ(loaded(Status(refusal)), "4 keys") << refusal;
    }
}

// An optional data object is listed unless the card says that it has none; a card that fails the question (6F00, 6581,
// a pull) has said nothing, and the token does not open.
TEST_F(IssuedPIVCard, ListsAnOptionalDataObjectUnlessTheCardSaysItHasNone) {
    constexpr auto kAskKeyHistory = "00cb3fff055c035fc10c";
    const std::vector<uint8_t> listed = token->GetDataObjects();
    // Without this the comparison at the end would prove nothing, as erasing 0C would leave the
    // list as it was.
    ASSERT_THAT(listed, testing::Contains(0x0C));
    const auto opened = [&](sim::Fault fault) {
        // Queued before Reopen(), since the card is asked about its optional objects while the
        // token opens.
        card.InjectOn(kAskKeyHistory, std::move(fault));
        // A failed opening leaves `token` null, because Reopen() resets it first. The last call of
        // this helper must therefore be one that succeeds, as the token is used after it.
        const std::string error = test::DeviceFailureOf([&] { Reopen(); });
        card.ClearFaults();
        return error;
    };
    for (const test::Failure& failure : test::Failures()) {
        EXPECT_EQ(opened(failure.Fault()), "device failure") << failure.name;
    }
    EXPECT_EQ(opened(Status(sw::FileNotFound)), "no error");
    std::vector<uint8_t> without = listed;
    std::erase(without, 0x0C);
    EXPECT_EQ(token->GetDataObjects(), without);
}

TEST_F(IssuedPIVCard, ForgetsAReplacedKeyEvenIfTheNewOneIsNotAnswered) {
    // The answer with the new public key breaks off after the card has taken the command, so the
    // old key in 9C can no longer be relied on.
    card.InjectOn("0047", sim::fault::Cut(50));
    EXPECT_EQ(ErrorOf([&] { Generate("Signature"); }), "Generate key pair failed");
    const auto names = Names();
    // The old key has left the token's list. The same names after Reopen() show that its container
    // on the card does not bring it back either.
    EXPECT_EQ(names.size(), 3u);
    Reopen();
    EXPECT_EQ(Names(), names);
}

TEST_F(IssuedPIVCard, ReadsASlotsContainerOnceToListItsKey) {
    constexpr auto kRead9C = "00cb3fff055c035fc10a";
    Generate("Signature");
    // Generating writes the container from what the token already knows and does not read it back.
    EXPECT_EQ(card.CountCommands(kRead9C), 0u);
    card.ForgetCommands();
    // A second token on the same card starts with no knowledge of it. One read has to serve for
    // both the key and its label.
    const auto other = test::OpenToken<PIVToken>();
    EXPECT_EQ(other->GetTokenKeyCount(), 4u);
    EXPECT_EQ(card.CountCommands(kRead9C), 1u);
}

// A key that has not yet read its slot's container reads it for its public key: a card that fails the read is told,
// one that has no container gives no key.
TEST_F(IssuedPIVCard, TellsACardThatFailsToGiveTheContainerOfAKeysPublicHalf) {
    constexpr auto kRead9C = "00cb3fff055c035fc10a";
    Generate("Signature");
    const auto publicKeyOf = [&](std::optional<sim::Fault> fault) {
        Reopen();
        // A key made by NewKey() is not one of the listed keys, so it has read no container yet
        // and GetPublicKey() has to fetch it.
        const auto key = token->NewKey(KeyKind::Private);
        key->SetParam(KeyParam::KeyNumber, 0x9C07);
        if (fault) card.InjectOn(kRead9C, std::move(*fault));
        std::string error = test::DeviceFailureOf([&] {
            // Turns a missing public key into an error text, so that the helper can tell three
            // outcomes apart: failure, no key, and a key.
            if (!dynamic_cast<PIVTokenKey&>(*key).GetPublicKey()) throw Exception("no public key", "");
        });
        card.ClearFaults();
        return error;
    };
    for (const test::Failure& failure : test::Failures()) {
        EXPECT_EQ(publicKeyOf(failure.Fault()), "device failure") << failure.name;
    }
    EXPECT_EQ(publicKeyOf(Status(sw::FileNotFound)), "no public key");
    // The run without a fault shows that the slot does give a public key, so the errors above come
    // from the faults.
    EXPECT_EQ(publicKeyOf(std::nullopt), "no error");
}

TEST_F(IssuedPIVCard, SurvivesEveryCutOfAContainer) {
    const sim::Bytes whole = *sim::piv::ReadObject(App(), sim::piv::kAuthenticationCertificate);
    // Tries each beginning of the container, from no bytes to all but the last. The parser may
    // return no certificate or the complete one, but never a part of it, and it must not throw.
    for (size_t size = 0; size < whole.size(); ++size) {
        const Blob certificate = piv::ParseKeyContainer(ByteView(whole).first(size)).certificate;
        EXPECT_TRUE(certificate.empty() || certificate == Key(0).GetCertificate()) << size;
    }
}

TEST_F(IssuedPIVCard, EndsAnswersThatNeverEndOrBreakOff) {
    const auto read = [&](std::string_view eachPiece) {
        card.ClearFaults();
        // 6101 promises one more byte, and each GET RESPONSE then answers with 6101 again. In the
        // first case no piece carries data; in the second each brings one byte, so waiting for an
        // empty piece would not end the loop.
        card.InjectOn("00cb", Status(0x6101));
        card.InjectOn("00c0", Reply(sim::Hex(eachPiece)), sim::Card::kForever);
        return ErrorOf([&] { token->ReadDataObject(piv::object::Security); });
    };
    EXPECT_EQ(read("6101"), "wrong response length");
    EXPECT_EQ(read("006101"), "wrong response length");

    // The lasting fault on 00c0 has to go before the next case.
    card.ClearFaults();
    // The header announces 131 bytes, 82 81 80 and a result of 128, but only two bytes of the
    // result follow.
    card.InjectOn("0087", Reply(sim::Hex("7c8183828180 0102 6180")), 2);
    EXPECT_EQ(ErrorOf([&] { Works(Key(3), PublicHalf(Key(3))); }), "GENERAL AUTHENTICATE failed");
}

TEST(PIVCardOfAnyChip, TakesPinsOfFourDigitsOnlyOnGemaltoChips) {
    // The last entry starts with the same five bytes as the two before it and still needs six
    // digits, so a comparison of those bytes alone would be too wide.
    constexpr std::pair<std::string_view, size_t> kShortestPins[] = {
        {sim::piv::kStandardHistoricalBytes, 6},
        {"80318065b0831140c883009000", 4},
        {"80318065b0831117d683009000", 4},
        {"80318065b0840100c883009000", 6},
    };
    for (const auto& [historicalBytes, shortest] : kShortestPins) {
        const test::Sandbox sandbox;
        sandbox.Set("CARD_TABLES", "piv");
        test::SimulatedReader reader;
        reader.Insert(sim::piv::MakeUnissuedCard(sim::Protocol::T1, historicalBytes));
        const auto token = test::OpenToken<PIVToken>();
        for (const SizeRange lengths : {token->GetUserPinLengths(), token->GetSOPinLengths()}) {
            EXPECT_EQ(lengths.min, shortest) << historicalBytes;
            EXPECT_EQ(lengths.max, 8u) << historicalBytes;
        }
        // Only a Java card's own card OS can tell how many tries are left.
        EXPECT_EQ(token->GetUserPinRetries(), -1);
        EXPECT_EQ(token->GetSOPinRetries(), -1);
    }
}

TEST(PIVCardOfAnyChip, ListsOnlyTheDataObjectsOfTheStandardThatItHasAndTakesRsaKeysOfTwoSizes) {
    const test::Sandbox sandbox;
    sandbox.Set("CARD_TABLES", "piv");
    test::SimulatedReader reader;
    reader.Insert(sim::piv::MakeUnissuedCard(sim::Protocol::T1, sim::piv::kStandardHistoricalBytes));
    const auto token = test::OpenToken<PIVToken>();
    // 0C and 21 are missing because a blank card has neither; they are listed once the card holds
    // them.
    EXPECT_THAT(token->GetDataObjects(), ElementsAre(0x07, 0x02, 0x06, 0x03, 0x09, 0x08, 0x7E));
    const KeyLimits& limits = token->GetKeyLimits();
    ASSERT_TRUE(limits.rsaBits);
    EXPECT_EQ(limits.rsaBits->min, 1024u);
    EXPECT_EQ(limits.rsaBits->max, 2048u);
    // The range alone would also admit sizes such as 1536, which GenerateKeyPair() refuses. The
    // sizes on offer are therefore given one by one.
    EXPECT_THAT(limits.offeredRSABits, ElementsAre(1024u, 2048u));
}

TEST(PIVDataObjects, AreNamedAndOnlyTheCardholdersOwnNeedThePin) {
    // Objects are known by the last byte of their name. The final entry, 0A, is the container of
    // slot 9C (5fc10a) and not a data object, so it has no name and needs no PIN.
    const std::tuple<uint8_t, std::string_view, bool> kObjects[] = {
        {0x02, "Card Holder Unique Identifier", false},
        {0x03, "Card Holder Fingerprint I", true},
        {0x06, "Security Object", false},
        {0x07, "Card Capability Container", false},
        {0x08, "Card Holder Facial Image", true},
        {0x09, "Printed Information", true},
        {0x0C, "Key History Object", false},
        {0x21, "Cardholder Iris Images", true},
        {0x7E, "Discovery Object", false},
        {0x0A, "", false},
    };
    for (const auto& [object, name, needsPin] : kObjects) {
        EXPECT_EQ(PIVToken::GetDataObjectName(object), name);
        EXPECT_EQ(PIVToken::IsPinProtectedObject(object), needsPin) << name;
    }
}

class OurPIVApplet : public testing::Test, public PivRig {
protected:
    OurPIVApplet() : PivRig(Maker::Us) {}
};

TEST_F(OurPIVApplet, TakesNoSlotThatAnotherProgramHasFilledForEmpty) {
    // Two tokens are open on one card, and neither hears of the other's changes. The
    // administration key has to be set here because Reopen() gives it to the rig's own token only.
    const auto other = test::OpenToken<PIVToken>();
    other->SetAdminKey(adminKey);
    EXPECT_EQ(other->GenerateKeyPair({}, {}, 1024).GetKeyId(), 0x9A06);
    // When `token` was opened, 9A was empty. It has to ask the card again before it takes a slot,
    // or it would overwrite the other token's key.
    EXPECT_EQ(Generate("").GetKeyId(), 0x9C06);
    EXPECT_TRUE(other->MayHoldKey(piv::reference::Signature));
    EXPECT_FALSE(other->MayHoldKey(piv::reference::KeyManagement));
}

TEST_F(OurPIVApplet, SendsNoPinThatCannotBeRight) {
    const Blob pin(test::kUserPin);
    // Nine digits, one more than the longest PIN. The length is checked before anything is sent,
    // so such a PIN costs none of the card's tries.
    const Blob tooLong("123456789");
    EXPECT_THROW(token->VerifyUserPin(tooLong), PinLenRangeException);
    EXPECT_THROW(token->ChangeUserPin(tooLong, pin), PinLenRangeException);
    EXPECT_THROW(token->UnlockUserPin(Blob(test::kSoPin), tooLong), PinLenRangeException);
    // Unlocking does not go to the PIN pad: an empty PUK or an empty new PIN is refused as a wrong
    // length.
    EXPECT_THROW(token->UnlockUserPin({}, pin), PinLenRangeException);
    EXPECT_THROW(token->UnlockUserPin(Blob(test::kSoPin), {}), PinLenRangeException);
    EXPECT_THAT(card.Commands(), IsEmpty());
}

TEST_F(OurPIVApplet, TakesEmptyPinsFromThePinPad) {
    // The entries wait in order: the old PIN, the new one and its repetition.
    for (const char* entry : {"123456", "654321", "654321"}) reader.Pad().Type(entry);
    token->ChangeUserPin({}, {});
    token->VerifyUserPin(Blob("654321"));
    reader.Pad().PressCancel();
    EXPECT_THROW(token->VerifyUserPin({}), SmartcardException);
    // The command that the reader was given is VERIFY for reference 80 with eight bytes of FF. The
    // digits typed at the pad take the place of the first of them, so the PIN does not pass
    // through the program.
    EXPECT_THAT(sim::ToHex(reader.Pad().LastStructure()), testing::EndsWith("0020008008ffffffffffffffff"));
}

TEST_F(OurPIVApplet, EnciphersWithASecretKeyThatNoLaterOneReplaces) {
    // The description and the PIN are set before the value, so both are there by the time the key
    // itself arrives.
    const auto store = [&](const Blob& value) {
        BlockCipherKeyInfoRecord record;
        record.cipherName = "DES";
        const auto key = token->NewKey(KeyKind::Secret);
        key->SetParam(KeyParam::KeyInfo, record.Export());
        key->SetParam(KeyParam::Pin, Blob(test::kUserPin));
        key->SetParam(KeyParam::RawKey, value);
    };
    store(hex2blob("0123456789abcdef"));
    // Once the keys are loaded, every identifier of the table counts as taken, and the key goes to reference 00.
    EXPECT_EQ(card.CountCommands("80a600030a0108"), 1u);
    // A second key finds no free place. It must fail rather than replace the first, which the
    // cryptogram below confirms.
    EXPECT_EQ(ErrorOf([&] { store(Blob(8, 0x57)); }), "import secret key error");

    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    IKey& key = token->GetTokenKey(0);
    key.SetParam(KeyParam::Mode, "ECB");
    key.SetParam(KeyParam::Padding, "NOPAD");
    // "Now is t" is exactly one block of eight bytes, so it can do without padding.
    const Blob cryptogram = hex2blob("3fa40e8a984d4815");  // FIPS 81
    EXPECT_EQ(key.CreateAlgorithm(AlgorithmMode::Encrypt)->Process(Blob("Now is t")), cryptogram);
    EXPECT_EQ(key.CreateAlgorithm(AlgorithmMode::Decrypt)->Process(cryptogram), Blob("Now is t"));
    // The shorter prefix counts all such commands, the longer one those that name reference 00.
    // Equal counts mean that none named another key.
    EXPECT_EQ(card.CountCommands("002241b803830100"), card.CountCommands("002241b8"));

    card.InjectOn("0022", Status(sw::InstructionNotSupported), 2);
    // With instruction 0022 refused, the block goes through 0087 instead. The reply 7c 0a 82 08
    // wraps eight bytes, which Encrypt() returns unwrapped.
    card.InjectOn("0087", Reply(sim::Hex("7c0a8208 1122334455667788 9000")));
    EXPECT_EQ(token->Encrypt(0, Blob(8)), hex2blob("1122334455667788"));
    EXPECT_EQ(ErrorOf([&] { token->Decrypt(0, Blob(16)); }), "unsupported function");
}

TEST_F(OurPIVApplet, IsDetectedByASelectThatSucceedsOrHasMoreToSay) {
    const std::pair<StatusWord, bool> kAnswers[] = {{0x9000, true}, {0x9001, true}, {0x6110, true}, {0x6A82, false}};
    for (const auto& [status, detected] : kAnswers) {
        // The prefix contains the complete application identifier of 11 bytes (0b), so only this
        // select gets the prepared status.
        card.InjectOn("00a404000ba000000308000010000100", Status(status));
        EXPECT_EQ(DetectPIVToken(token->GetCardOS()), detected) << std::hex << status;
    }
    // Once detected, the token takes what a select has more to say.
    card.InjectOn("00a404000ba000000308000010000100", Status(0x6110));
    card.ForgetCommands();
    EXPECT_NO_THROW(token->ResetSecurityState());
    // 6110 announces 16 bytes, and GET RESPONSE asks for exactly that many (10).
    EXPECT_THAT(card.Commands(), testing::Contains("00c0000010"));
    // VERIFY with P1 FF and no data ends the PIN's verified state. It has to come after the select
    // and its remaining answer.
    EXPECT_EQ(card.Commands().back(), "0020ff80");
}

TEST_F(OurPIVApplet, IsDetectedByProductionDataOnlyOnceTheyAreSet) {
    // 64 hex digits are 32 bytes, the length 20 in the reply below.
    const std::string product(64, '1');
    std::string answer = product;
    // These differ from chip to chip and from batch to batch.
    answer.replace(0, 8, "aabbccdd");
    // Digits 22 to 31 are bytes 11 to 15. Together with the first four bytes they are left out of
    // the comparison, so this answer still matches `product`.
    answer.replace(22, 10, "aabbccddee");
    card.InjectOn("00a4040007a0000001510000", Reply(sim::Hex("9f7f20" + answer + "9000")), sim::Card::kForever);

    // Without the setting there is nothing to compare with, so even a card that answers is not
    // detected.
    EXPECT_FALSE(DetectPIVTokenByCPLC(token->GetCardOS()));
    sandbox.Set("PIV_CPLC", product);
    EXPECT_TRUE(DetectPIVTokenByCPLC(token->GetCardOS()));
    // Still 64 digits, but the last one differs and lies outside the parts that are left out.
    sandbox.Set("PIV_CPLC", product.substr(1) + "2");
    EXPECT_FALSE(DetectPIVTokenByCPLC(token->GetCardOS()));
}

}  // namespace
}  // namespace tul
