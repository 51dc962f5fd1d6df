// What every PIV card has to do, ours and another maker's, under both protocols.

#include <sstream>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "tests/lib/tokens/piv/piv_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::OpenSslKey;
using test::PivRig;
using testing::ElementsAre;

const Blob kPin(test::kUserPin);
// The PIN that the support code gives the security officer serves as the PUK here: ChangeSOPin()
// and UnlockUserPin() take it.
const Blob kPuk(test::kSoPin);

// Each test runs four times, for two makers under two protocols. The parameters go straight to
// PivRig, so the card is already in the reader and its token open when a test body starts.
class AnyPIVCard : public testing::TestWithParam<std::tuple<PivRig::Maker, sim::Protocol>>, public PivRig {
protected:
    AnyPIVCard() : PivRig(std::get<0>(GetParam()), std::get<1>(GetParam())) {}

    static Blob CertificateFor(const IKey& key, const std::string& name) {
        // One issuer key is generated on first use and shared by all later certificates. Only the
        // subject's public key changes, and by that key the token finds the slot when
        // WriteCertificate() is given no key.
        static const OpenSslKey issuer = OpenSslKey::Rsa(1024);
        return PublicHalf(key).Certificate(name, &issuer);
    }

    /// The usage that the record in the key's container on the card gives.
    uint32_t RecordedUsage(const PIVTokenKey& key) const {
        const Blob container = token->ReadDataObject(token->GetCertObjectForKey(key.GetKeyId()));
        ByteView elements = container;
        // TakeTLV() takes one element off the front of the view on each turn, so `container` has
        // to outlive the loop. A container without element 72 gives 0.
        while (const auto element = TakeTLV(elements)) {
            if (element->tag == 0x72) return CertificateInfoRecord(element->value).usage;
        }
        return 0;
    }

    /// The tags of the elements of the key's container, each with its value where that is short.
    std::vector<std::string> Layout(const PIVTokenKey& key) const {
        const Blob container = token->ReadDataObject(token->GetCertObjectForKey(key.GetKeyId()));
        std::vector<std::string> layout;
        ByteView elements = container;
        while (const auto element = TakeTLV(elements)) {
            std::ostringstream text;
            text << std::hex << element->tag;
            // An empty value gives "fe:" and a value of one byte "71:00"; a longer one leaves the
            // tag alone, as in "7f49".
            if (element->value.size() < 2) text << ':' << blob2hex(element->value);
            layout.push_back(text.str());
        }
        return layout;
    }

    /// The class byte and Lc of each command with this instruction since the commands were last forgotten.
    std::vector<std::string> Pieces(std::string_view instruction) const {
        std::vector<std::string> pieces;
        for (const std::string& command : card.Commands()) {
            // Commands are logged as hex digits: 0 and 1 are the class, 2 and 3 the instruction, 4
            // to 7 P1 and P2, 8 and 9 Lc. So "10db3fff7f..." gives "107f" for instruction "db".
            if (command.substr(2, 2) == instruction) pieces.push_back(command.substr(0, 2) + command.substr(8, 2));
        }
        return pieces;
    }
};

TEST_P(AnyPIVCard, KeepsKeysWithAndWithoutCertificates) {
    // The label chooses the slot: this key goes to 9C although 9A is free. The low byte of its
    // number follows the size, 07 for 2048 bits and 06 for 1024.
    const PIVTokenKey& signing = Generate("My Signature", 2048, "\x47");
    EXPECT_EQ(RecordedUsage(signing), 3u);
    // The public key, "not compressed", the record and an empty error detection code.
    EXPECT_THAT(Layout(signing), ElementsAre("7f49", "71:00", "72", "fe:"));
    // The first certificate is written for a named key, the second for whichever key matches it.
    // The second has to replace the first, so the count stays at one, and element 70 takes the
    // place of the public key in 7f49.
    const Blob certificate = CertificateFor(signing, "second");
    token->WriteCertificate(CertificateFor(signing, "first"), &signing);
    token->WriteCertificate(certificate, nullptr);
    EXPECT_EQ(RecordedUsage(signing), 1u);
    EXPECT_THAT(Layout(signing), ElementsAre("70", "71:00", "72", "fe:"));
    EXPECT_EQ(token->GetCertificate(0).kind, key_usage::Sign);
    EXPECT_EQ(token->GetLastCertificateKey(), &signing);
    EXPECT_EQ(signing.GetCertificate(), certificate);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    // This key gets no certificate, so after Reopen() its public half can come only from what its
    // container keeps. It takes 9A, the first free slot, and is therefore listed before the older
    // key in 9C.
    const OpenSslKey bare = PublicHalf(Generate(""));

    Reopen();
    ASSERT_THAT(Names(), ElementsAre("PIV Authentication Key/9a06", "My Signature/47"));
    EXPECT_EQ(Key(1).GetParam(KeyParam::KeyNumber), 0x9C07);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_TRUE(Works(Key(0), bare));
    EXPECT_TRUE(Works(Key(1), OpenSslKey::FromCertificate(certificate)));

    // The signature key wants its PIN each time, whatever it is called.
    token->WriteKeyInfo(0x9C07, Blob("renamed"), Blob("i"));
    Reopen();
    EXPECT_EQ(Names().back(), "renamed/69");
    EXPECT_TRUE(Works(Key(1), OpenSslKey::FromCertificate(certificate)));
}

TEST_P(AnyPIVCard, ReplacesOneSlotAndTouchesNoOther) {
    std::vector<OpenSslKey> before;
    // Without a label each key takes the next free slot, in the order 9A, 9C, 9D, 9E, so `before`
    // has the same indices as the token's list.
    for (int slot = 0; slot < 4; ++slot) {
        const PIVTokenKey& key = Generate("");
        token->WriteCertificate(CertificateFor(key, std::to_string(slot)), nullptr);
        before.push_back(PublicHalf(key));
    }
    // A name and an identifier of the public key's record stand in for those of the private key's.
    PublicKeyInfoRecord anew;
    anew.label = "Key Management anew";
    anew.id = Blob("\x4b");
    // The label leads to 9D although that slot is taken. The new key pushes out the old one and
    // its certificate: four keys remain but three certificates, at once and not only after
    // Reopen().
    const OpenSslKey fresh = PublicHalf(token->GenerateKeyPair({}, anew, 1024));
    EXPECT_EQ(token->GetTokenKeyCount(), 4u);
    EXPECT_EQ(token->GetCertificateCount(), 3u);

    Reopen();
    EXPECT_THAT(Names(), ElementsAre("PIV Authentication Key/9a06", "Digital Signature Key/9c06",
                                     "Key Management anew/4b", "Card Authentication Key/9e06"));
    EXPECT_EQ(token->GetCertificateCount(), 3u);
    for (size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(Works(Key(slot), slot == 2 ? fresh : before[slot])) << slot;
    // With every slot filled, a key without a label goes back to the first one, 9A.
    EXPECT_EQ(Generate("no slot is free").GetKeyId(), 0x9A06);
}

TEST_P(AnyPIVCard, ChangesNothingWithoutTheRightAdministrationKey) {
    const Blob certificate = CertificateFor(Generate(""), "refused");
    // Taken once the key exists, so that any later difference comes from a call that should have
    // been refused.
    const sim::Bytes before = card.Snapshot();
    // As long as the real key, so SetAdminKey() accepts it and the refusal comes only when it is
    // used. A key of eight bytes is turned down at once.
    const Blob wrong(adminKey.size(), 0x42);
    EXPECT_EQ(ErrorOf([&] { token->SetAdminKey(Blob(8)); }), "wrong TripleDES key");
    token->SetAdminKey(wrong);

    constexpr auto kRefused = "Authentication failed";
    // This label names the slot that is already filled. The check of Names() below shows that the
    // refused attempt has not dropped its key from the list.
    EXPECT_EQ(ErrorOf([&] { Generate("PIV Authentication"); }), kRefused);
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(certificate, nullptr); }), kRefused);
    EXPECT_EQ(ErrorOf([&] { token->WriteKeyInfo(0x9A06, Blob("label"), {}); }), kRefused);
    EXPECT_EQ(ErrorOf([&] { token->WriteDataObjectContent(wrong, piv::object::Security, Blob(3)); }), kRefused);
    // Neither a key of no TripleDES size nor a challenge shorter than a block is answered.
    EXPECT_EQ(ErrorOf([&] { token->WriteDataObjectContent(Blob(8), piv::object::Security, Blob(3)); }),
              "wrong TripleDES key");
    // The reply 7c 06 81 04 holds a challenge of four bytes, and a TripleDES block has eight. The
    // key given here is the right one, so the challenge alone causes the error.
    card.InjectOn("0087", sim::fault::Reply(sim::Hex("7c068104010203049000")));
    EXPECT_EQ(ErrorOf([&] { token->WriteDataObjectContent(adminKey, piv::object::Security, Blob(3)); }),
              "Invalid challenge response");
    EXPECT_EQ(card.Snapshot(), before);
    EXPECT_THAT(Names(), ElementsAre("PIV Authentication Key/9a06"));
    EXPECT_EQ(token->GetCertificateCount(), 0u);
}

TEST_P(AnyPIVCard, KeepsDataObjectsAndHidesPrivateOnesAfterLogout) {
    // Too long for one short command or one short answer, so both writing and reading have to go
    // in pieces.
    const Blob image(1500, 0x5A);
    const Blob discovery(200, 0x11);
    token->WriteDataObjectContent(adminKey, piv::object::FacialImage, image);
    token->WriteDataObjectContent(adminKey, piv::object::Discovery, discovery);
    token->WriteDataObjectContent(adminKey, piv::object::IrisImages, Blob(1));

    Reopen();
    // Identifier 21 is in the list because the iris object was written above; one byte is enough.
    EXPECT_THAT(token->GetDataObjects(), ElementsAre(0x07, 0x02, 0x06, 0x03, 0x09, 0x08, 0x7E, 0x21));
    EXPECT_EQ(token->ReadDataObject(piv::object::Discovery), discovery);
    token->VerifyUserPin(kPin);
    EXPECT_EQ(token->ReadDataObject(piv::object::FacialImage), image);
    token->ResetSecurityState();
    // Without the PIN a protected object reads as empty and no exception is thrown.
    EXPECT_EQ(token->ReadDataObject(piv::object::FacialImage), Blob());
}

TEST_P(AnyPIVCard, ChangesAndUnblocksItsPins) {
    const Blob changed("7654321");
    const Blob newPuk("87654321");
    token->ChangeUserPin(kPin, changed);
    token->ChangeSOPin(kPuk, newPuk);
    token->VerifyUserPin(changed);
    // The successful check just before leaves all tries available. Three wrong PINs then use them
    // up, after which even the right one is refused as locked.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_THROW(token->VerifyUserPin(kPin), InvalidPinException);
    EXPECT_THROW(token->VerifyUserPin(changed), PinLockedException);

    // The old PUK must no longer work. UnlockUserPin() with the new one both frees the PIN and
    // sets it back to kPin.
    EXPECT_THROW(token->UnlockUserPin(kPuk, kPin), InvalidPinException);
    token->UnlockUserPin(newPuk, kPin);
    token->VerifyUserPin(kPin);
}

TEST_P(AnyPIVCard, SendsLongCommandsInPieces) {
    // The object's name takes 5 bytes (5c 03 and three more) and tag 53 with its length 2, 3 or 4.
    // So 120 gives 5+2+120 = 127, one full piece of 7f; 246 gives 5+3+246 = 254, two full pieces;
    // 291 gives 5+4+291 = 300, that is 127+127+46, and 46 is 2e. Class 10 says that more follows,
    // 00 marks the last piece.
    const std::pair<size_t, std::vector<std::string>> kWrites[] = {
        {120, {"007f"}}, {246, {"107f", "007f"}}, {291, {"107f", "107f", "002e"}}};
    for (const auto& [size, pieces] : kWrites) {
        card.ForgetCommands();
        token->WriteDataObjectContent(adminKey, piv::object::Security, Blob(size, 0x06));
        EXPECT_EQ(Pieces("db"), pieces) << size;
        EXPECT_EQ(token->ReadDataObject(piv::object::Security), Blob(size, 0x06));
    }
    // A card that gives nothing to GET RESPONSE under T=0 is asked with instruction D0; under T=1 nothing more.
    card.InjectOn("00cb", sim::fault::Status(0x6104));
    card.InjectOn("00c0", sim::fault::Status(0x6104));
    card.InjectOn("00c0", sim::fault::Status(0x6D00));
    // The four bytes announced by 6104: tag 53, length 02 and the content 0102, which is what the
    // read returns.
    card.InjectOn("00d0", sim::fault::Reply(sim::Hex("530201029000")));
    if (std::get<1>(GetParam()) == sim::Protocol::T0) {
        EXPECT_EQ(token->ReadDataObject(piv::object::Security), hex2blob("0102"));
    } else {
        EXPECT_EQ(ErrorOf([&] { token->ReadDataObject(piv::object::Security); }), "wrong response length");
    }
    // Under T=1 instruction D0 is never sent, so its fault is still waiting and would meet a later
    // command.
    card.ClearFaults();

    const piv::KeyId key = Generate("", 2048).GetKeyId();
    token->VerifyUserPin(kPin);
    card.ForgetCommands();
    // The answer is 7c 82 0104, then 82 82 0100, then 256 bytes: 4+4+256 = 264. The command holds
    // 4+2+4+256 = 266 bytes, sent as 249 (f9) and 17 (11).
    EXPECT_EQ(token->GeneralAuth(key, Blob(256)).size(), 264u);
    EXPECT_THAT(Pieces("87"), ElementsAre("10f9", "0011"));
}

TEST_P(AnyPIVCard, UsesKeysWithNoCommandThatTheCardRefuses) {
    PIVTokenKey& login = Generate("");
    login.SetParam(KeyParam::Pin, kPin);
    Blob cryptogram(128, 0x5A);
    // With a leading zero the 128 bytes and the last 127 of them are the same number, so both must
    // decrypt alike. The shorter one has to reach the card in a form that it takes at the first
    // attempt, hence one command.
    cryptogram[0] = 0x00;
    const Blob plain = login.DecryptData(cryptogram);
    card.ForgetCommands();
    EXPECT_EQ(login.DecryptData(cryptogram.slice(1)), plain);
    EXPECT_EQ(card.CountCommands("0087"), 1u);

    // The signature key is given its PIN before each use, not once the card has refused it.
    PIVTokenKey& signing = Generate("Digital Signature");
    signing.SetParam(KeyParam::Pin, kPin);
    card.ForgetCommands();
    // The leading 01 keeps the number below a modulus of 1024 bits. A refused attempt with a
    // repeat after it would raise the count above two.
    for (int use = 0; use < 2; ++use) signing.SignHash(Blob(128, 0x01));
    EXPECT_EQ(card.CountCommands("0087"), 2u);
}

TEST_P(AnyPIVCard, GivesAsManyRandomBytesAsAskedFor) {
    // A request for nothing must not reach the card.
    EXPECT_EQ(token->GetRandom(0), Blob());
    EXPECT_THAT(card.Commands(), testing::IsEmpty());
    // A challenge brings 8 bytes, so 20 take three of them, 24 bytes cut to size.
    const Blob random = token->GetRandom(20);
    EXPECT_EQ(random.size(), 20u);
    // Another maker's card gives challenges for its administration key alone, and is asked for that key at once once it
    // has refused the first request.
    EXPECT_EQ(card.CountCommands("0087"), std::get<0>(GetParam()) == PivRig::Maker::Another ? 4u : 3u);
    EXPECT_NE(random.slice(0, 8), random.slice(8, 8));
    // A card that stops giving challenges leaves the bytes that it gave, however few.
    card.InjectOn("0087", sim::fault::Reply(sim::Hex("7c0a81080102030405060708"
                                                     "9000")));
    card.InjectOn("0087", sim::fault::Reply(sim::Hex("7c009000")));
    // The first reply gives eight bytes and the second an empty 7c, so the result is shorter than
    // asked for. Callers have to check its size, since no exception tells them.
    EXPECT_EQ(token->GetRandom(20), hex2blob("0102030405060708"));
    card.InjectOn("0087", sim::fault::Status(sw::NoDiagnosis), sim::Card::kForever);
    EXPECT_EQ(token->GetRandom(20), Blob());
}

INSTANTIATE_TEST_SUITE_P(Cards, AnyPIVCard,
                         testing::Combine(testing::Values(PivRig::Maker::Us, PivRig::Maker::Another),
                                          testing::Values(sim::Protocol::T0, sim::Protocol::T1)),
                         [](const auto& row) {
                             // Gives names such as OursT0 and StandardT1, so that a failure shows
                             // its card and protocol.
                             return std::string(std::get<0>(row.param) == PivRig::Maker::Us ? "Ours" : "Standard") +
                                    (std::get<1>(row.param) == sim::Protocol::T0 ? "T0" : "T1");
                         });

}  // namespace
}  // namespace tul
