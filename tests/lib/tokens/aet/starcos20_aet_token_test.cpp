// The AET layout on StarCOS SPK 2.x, on the card as its issuer leaves it, opened anew after each change.

#include "lib/tokens/aet/starcos20_aet_token.h"

#include <map>
#include <random>

#include "lib/cards/status_words.h"
#include "lib/pkcs15/object_values.h"
#include "lib/tokens/aet/starcos20_aet_token_key.h"
#include "sim/core/fault.h"
#include "sim/starcos/aet_starcos2.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/aet/shared_files.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::OpenSslKey;

// The fixture logs in with this PIN at each `Reopen`. Its six bytes lie within the limits of 4 to
// 8 that the issued card states for the user.
constexpr auto kUserPin = "123456";
// The fixture does not log in with this one, so a test that needs the security officer's login has
// to verify it itself.
constexpr auto kSoPin = "12345678";

// The label serves as the iD too, so `Key(label)` finds what was written under such a list.
AttributeList Named(const std::string& label) {
    return test::Named(label, label);
}

// Each test gets its own card with the user already logged in. `Reopen` destroys the token before
// it makes the next one, so a reference from `Key` or from an earlier opening must not be used
// after it; take it again from the new token. `Key` dereferences what the lookup finds, so it may
// be asked just for an iD that the token lists.
class StarCOS20AET : public test::IssuedAetCard<PKCS15StarCOS20AETToken> {
protected:
    StarCOS20AET() : IssuedAetCard("starcos2-aet", kUserPin) {}
};

// The figures here are those of the card before any write, and other tests build on them: the demo
// pair and its certificate are entry 0 of their directories, so what a test adds begins at index
// 1.
TEST_F(StarCOS20AET, OpensTheIssuedCard) {
    EXPECT_EQ(token->GetProfileName(), "StarCOS 2.3 AET");
    EXPECT_EQ(token->GetUserPinLengths().min, 4u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    EXPECT_EQ(token->GetSOPinRetries(), 3);
    token->VerifySOPin(Blob(kSoPin));
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);

    PKCS15TokenKey& demo = Key("Demo key");
    const Blob certificate = token->GetCertificate(0).value;
    EXPECT_EQ(demo.GetCertificate(), certificate);
    EXPECT_EQ(demo.GetKeySize(), 1024);
    EXPECT_EQ(demo.GetCertificatePath(), hex2blob("4300"));
    // The public half comes from the certificate, not from the key's own directory entry, so this
    // also shows that the certificate belongs to the private key on the card.
    test::ExpectSignsAndDecrypts(demo, OpenSslKey::FromCertificate(certificate));
}

TEST_F(StarCOS20AET, ForgetsItsLoginsWhenItsSecurityStateIsReset) {
    token->VerifyUserPin(Blob(kUserPin));
    token->VerifySOPin(Blob(kSoPin));
    // Without this check the test would pass on a card that had held no login at all, and the
    // empty list below would prove nothing.
    ASSERT_FALSE(rig.card.HeldLogins().empty());
    token->ResetSecurityState();
    EXPECT_TRUE(rig.card.HeldLogins().empty());
    // The reset ends the logins but keeps the directories that the token has read, so its objects
    // can still be listed.
    EXPECT_EQ(token->GetCertificateCount(), 1u);
}

// A CDF value that is no X.509 certificate is not listed.
TEST_F(StarCOS20AET, ListsOnlyTheCertificatesThatAreX509) {
    token->VerifyUserPin(Blob(kUserPin));
    token->WriteCertificate(Blob("no certificate"), Blob("junk"), {});
    Reopen();
    // The junk keeps its entry in the directory, so two objects are counted here but one
    // certificate below. An index into one list is therefore no index into the other.
    EXPECT_EQ(token->GetPKCS15CertObjCount(), 2u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).value, Key("Demo key").GetCertificate());
}

TEST_F(StarCOS20AET, TakesTheLongestPinFromItsStoredLength) {
    // The return type has to be written out: without it the lambda would return a copy of the
    // token by value instead of a reference to the one the fixture owns.
    const auto reopen = [&]() -> PKCS15Token& { return Reopen(); };
    // The pairs are the user's PIN, then the security officer's. Both maximums stay at 8 although
    // the directory now allows four bytes more than is stored; the minimums 4 and 6 are taken as
    // they stand.
    EXPECT_THAT(test::PinLengthsWithLongerMaximums(rig.card, reopen),
                testing::ElementsAre(std::pair<size_t, size_t>(4, 8), std::pair<size_t, size_t>(6, 8)));
}

// Only the leading objects of the file that may be a TokenInfo are taken, and one that is none leaves it empty.
TEST_F(StarCOS20AET, OpensWhateverItsTokenInfoHolds) {
    // The fallback name is built from the card's operating system, and the token shows it when it
    // gets no name from the TokenInfo. Of the six contents tried, the first two yield a name and
    // the other four end here, without an error.
    const std::string unnamed = token->GetCardOS().GetName() + " PKCS15 profile";
    EXPECT_THAT(test::OpeningsOfTokenInfos(test::ApplicationFile(rig.card, hex2blob("5032")),
                                           [&]() -> PKCS15Token& { return Reopen(); }),
                testing::ElementsAre("Named", "Named", unnamed, unnamed, unnamed, unnamed));
}

TEST_F(StarCOS20AET, IsFoundOnlyByStarcos20Itself) {
    // The subclass inherits everything and changes nothing, so a `dynamic_cast` to the base would
    // accept it as well. The detection has to tell the exact class apart to refuse it.
    struct OtherStarCOS20 : StarCOS20 {
        using StarCOS20::StarCOS20;
    };
    auto& slot = dynamic_cast<PCSCSlot&>(*rig.system->FindSlotByName(test::SimulatedReader::kName));
    // Both objects talk to the same slot and thus to the same card, so the differing results can
    // come from their classes alone.
    StarCOS20 plain(std::make_unique<PCSCAccess>(slot));
    OtherStarCOS20 other(std::make_unique<PCSCAccess>(slot));
    EXPECT_TRUE(DetectPKCS15StarCOS20AETToken(plain));
    EXPECT_FALSE(DetectPKCS15StarCOS20AETToken(other));
}

// The changes run in one session and are checked after a single reopening, so everything below is
// read back from the card and not from what the token remembered.
TEST_F(StarCOS20AET, KeepsWhatIsWrittenAndSignsWithEachKeyAsItself) {
    const OpenSslKey imported = test::SmallKey(1);
    test::ImportNamed(*token, imported, "imported");
    test::GenerateNamed(*token, "generated", 1024);
    token->WriteCertificate(imported.Certificate("imported"), Blob("imported"), {});
    token->WriteData(Blob("open"), Blob("app"), Blob("for all"), false);
    token->WriteData(Blob("closed"), {}, Blob(300, 0x5A), true);
    token->WriteData(Blob("empty"), {}, {}, false);

    // Half of the demo pair goes, and a certificate and a value change.
    token->DeletePuKey(Blob("Demo key"));
    const Blob renewed = imported.Certificate("renewed");
    token->UpdateCertificate(renewed, Blob("imported"), nullptr);
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, Blob("still closed"));
    attributes.SetBoolAttribute(CKA_PRIVATE, true);
    // Index 1 is "closed", the second of the three data objects written. Its value grows from 300
    // to 500 bytes and its label gets longer, which is why it is found at index 2 afterwards.
    token->UpdateDataObject(*token->GetPKCS15DataObj(1), Blob(500, 0x6B), &attributes, true);

    Reopen();
    // Three private keys against two public ones: deleting the public half of the demo pair leaves
    // its private key listed and usable.
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 2u);
    EXPECT_EQ(token->GetCertificateCount(), 2u);
    // The certificate is matched to the key by the iD "imported", so the renewed value has to show
    // up both through the key and in the list.
    EXPECT_EQ(Key("imported").GetCertificate(), renewed);
    EXPECT_EQ(token->GetCertificate(1).value, renewed);
    const auto data = [&](size_t i) { return token->ReadDataObjectValue(*token->GetPKCS15DataObj(i)); };
    // The grown entry has moved behind the others.
    EXPECT_EQ(data(0), Blob("for all"));
    EXPECT_EQ(data(2), Blob(500, 0x6B));
    EXPECT_EQ(token->GetPKCS15DataObj(2)->label, Blob("still closed"));
    EXPECT_TRUE(data(1).empty());

    test::ExpectSignsAndDecrypts(Key("imported"), imported);
    test::ExpectSignsAndDecrypts(Key("generated"), test::PublicHalfOf(Key("generated")));
    // The demo pair has lost its public entry, so the public half for the check comes from its
    // certificate.
    test::ExpectSignsAndDecrypts(Key("Demo key"), OpenSslKey::FromCertificate(Key("Demo key").GetCertificate()));
    // New keys take the next free number in the order they are made: the imported one 0x85, the
    // generated one 0x86. Each has to sign with its own number, or the checks above would fail
    // against the wrong public half.
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->keyReference, Blob({0x00, 0x85}));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x86}));
}

// A value is no more than its area, also where the card answers with more than was asked.
TEST_F(StarCOS20AET, ReadsAValueNoLongerThanItsArea) {
    token->WriteData(Blob("open"), {}, Blob("for all"), false);
    // A new entry is appended, so the object just written is the last one.
    const auto object = Reopen().GetPKCS15DataObj(token->GetPKCS15DataObjCount() - 1);
    // READ BINARY carries the offset in its two parameter bytes, so the prefix matches just the
    // read that starts at this value. An offset of 0x0312, for example, gives "00b00312".
    const std::string read = "00b0" + blob2hex(short2blob(aet::AreaOf(*object).offset));
    // The reply holds 16 bytes before the status 9000, while the area of "for all" has 7. The
    // value must be cut to those 7.
    const Blob longer = Blob("for all and more") + Blob{0x90, 0x00};
    rig.card.InjectOn(read, sim::fault::Reply(sim::Bytes(longer.begin(), longer.end())));
    rig.card.ForgetCommands();
    EXPECT_EQ(pkcs15::ReadValue(*token, *object), Blob("for all"));
    // The count proves that the read met the injected reply; otherwise the right value could have
    // come from the card's own answer.
    EXPECT_EQ(rig.card.CountCommands(read), 1u);

    // Nor does a value that moves to the private file take more with it.
    rig.card.InjectOn(read, sim::fault::Reply(sim::Bytes(longer.begin(), longer.end())));
    rig.card.ForgetCommands();
    AttributeList closed = Named("open");
    closed.SetBoolAttribute(CKA_PRIVATE, true);
    // The empty value with `false` at the end means that the value is kept. The token has to read
    // it from EF 4300 itself to copy it, and that read meets the overlong reply.
    token->UpdateDataObject(*object, {}, &closed, false);
    EXPECT_EQ(rig.card.CountCommands(read), 1u);
    const auto moved = Reopen().GetPKCS15DataObj(token->GetPKCS15DataObjCount() - 1);
    token->VerifyUserPin(Blob(kUserPin));
    EXPECT_EQ(moved->path().efidOrPath, hex2blob("4301"));
    EXPECT_EQ(pkcs15::ReadValue(*token, *moved), Blob("for all"));
}

TEST_F(StarCOS20AET, GivesADeletedKeysNumberToTheNextKey) {
    token->GenerateKeyPairBySize(1024);
    test::GenerateNamed(*token, "second", 1024);
    // This pair was generated without a chosen name, so its iD is taken from its entry, which
    // follows the demo key's at index 0.
    const Blob first = token->GetPKCS15PrKeyObj(1)->iD;
    token->DeleteKeyPair(first);
    // The first pair had number 0x85 and the second has 0x86. The deletion frees 0x85, and the
    // third pair has to take it instead of a new number.
    test::GenerateNamed(*token, "third", 1024);
    Reopen();
    // Entries and numbers run in different orders here: the directory lists demo, second, third,
    // yet the third key has the lower number.
    EXPECT_EQ(token->GetPKCS15PrKeyObj(2)->keyReference, Blob({0x00, 0x85}));
    // The second key is tested as well, since a wrongly chosen number would have overwritten it.
    test::ExpectSignsAndDecrypts(Key("second"), test::PublicHalfOf(Key("second")));
    test::ExpectSignsAndDecrypts(Key("third"), test::PublicHalfOf(Key("third")));
}

// The card has no command that deletes a key: what a refused generation or import has made stays, unlisted, until the
// next key takes its number and replaces it.
TEST(StarCOS20AETRefused, LeavesAKeyThatTheNextKeyReplaces) {
    test::PKCS15Card card(test::AetFamily("StarCOS2AET"));
    const sim::Bytes issued = card.card.Snapshot();
    // The issued card already holds keys, so leftovers are counted relative to this number.
    const size_t keys = card.HeldKeys().size();
    const std::pair<const char*, std::function<void(PKCS15Token&)>> writes[] = {
        {"generate", [](PKCS15Token& token) { test::GenerateNamed(token, "n", 1024); }},
        {"import", [](PKCS15Token& token) { test::ImportNamed(token, test::SmallKey(), "n"); }},
    };
    for (const auto& [name, write] : writes) {
        PKCS15Token* token = &card.Reopen();
        card.card.ForgetCommands();
        // This first run succeeds and serves to count the commands, which gives the loop below its
        // bounds: each of them is then refused once.
        write(*token);
        const size_t commands = card.card.CountCommands();
        size_t leftovers = 0;
        for (size_t command = 0; command < commands; ++command) {
            SCOPED_TRACE(std::string(name) + ", command " + std::to_string(command));
            // Each round starts from the issued state, and the token is opened after the
            // restoration so that it does not work with directories from the round before.
            card.card.Restore(issued);
            token = &card.Reopen();
            card.card.ForgetCommands();
            card.card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure));
            // `write` is a structured binding, which a C++17 lambda cannot capture by name; the
            // initialiser makes a reference that it can.
            const bool failed = ErrorOf([&, &write = write] { write(*token); }) != "no error";
            card.card.ClearFaults();
            // Some refusals do not make the write fail. Its key is then properly listed, and there
            // is no leftover to look at.
            if (!failed) continue;
            const size_t left = card.HeldKeys().size() - keys;
            EXPECT_LE(left, 1u);
            leftovers += left;
            // The same write is repeated without a fault. If the leftover had kept its number, the
            // card would now hold two keys more than at issue instead of one.
            write(card.Reopen());
            EXPECT_EQ(card.HeldKeys().size(), keys + 1);
        }
        // At least one refusal has to leave a key behind, or the check that the next key replaces
        // it would have had nothing to replace.
        EXPECT_GT(leftovers, 0u) << name;
        card.card.Restore(issued);
    }
}

TEST_F(StarCOS20AET, MakesAPairThroughANewKey) {
    const std::unique_ptr<IKey> key = token->NewKey(KeyKind::Private);
    // No attributes are given, so the token picks the name itself: one 36-character iD, which both
    // halves share and which is the label too. A shared iD is what joins the halves into one token
    // key.
    key->Generate(nullptr);
    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    const Blob iD = token->GetPKCS15PrKeyObj(1)->iD;
    EXPECT_EQ(iD.size(), 36u);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->label, iD);
    EXPECT_EQ(token->GetPKCS15PuKeyObj(1)->iD, iD);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(iD), test::PublicHalfOf(*token->FindTokenKey(iD)));
}

TEST_F(StarCOS20AET, DescribesEachHalfOfAGeneratedPairInItsDirectory) {
    // The lists differ in their labels but share the iD "pair". The first describes the private
    // half and the second the public one, so a mix-up would show in the labels.
    token->GenerateKeyPair(test::Named("private", "pair"), test::Named("public", "pair"), 1024);
    Reopen();
    const auto privateKey = token->GetPKCS15PrKeyObj(1);
    const auto publicKey = token->GetPKCS15PuKeyObj(1);
    EXPECT_EQ(privateKey->label, Blob("private"));
    EXPECT_EQ(publicKey->label, Blob("public"));
    for (const auto& key : {privateKey, publicKey}) {
        EXPECT_EQ(key->iD, Blob("pair"));
        EXPECT_EQ(key->authId, Blob{0x82});
        EXPECT_EQ(key->keyReference, Blob({0x00, 0x85}));
        // The length is kept as two big-endian bytes: 0x0400 is 1024.
        EXPECT_EQ(key->modulusLength, hex2blob("0400"));
    }
    // The string begins with the entry's flags, 06c0 for the private half and 0640 for the public
    // one, the same values that private and public data objects carry. The usage follows.
    EXPECT_EQ(blob2hex(privateKey->flags + privateKey->usage), "06c0067400");
    EXPECT_EQ(blob2hex(publicKey->flags + publicKey->usage + publicKey->native + publicKey->accessFlags),
              "0640068b00000308");
}

TEST_F(StarCOS20AET, RefusesWhatTheCardCanNotHoldBeforeAnyCommand) {
    const std::pair<const char*, std::function<void()>> refused[] = {
        {"key size not supported", [&] { test::GenerateNamed(*token, "big", 2048); }},
        {"function not supported.", [&] { token->ImportSecretKey({}, Blob(16, 0x01)); }},
        {"not supported function",
         [&] {
             token->DeleteData(Blob({0x43, 0x00}));
         }},
    };
    for (const auto& [error, action] : refused) {
        // The log is emptied before each action, so an empty log afterwards shows that the refusal
        // was made before the card was asked anything and that nothing can be left half done.
        rig.card.ForgetCommands();
        EXPECT_EQ(ErrorOf(action), error);
        EXPECT_TRUE(rig.card.Commands().empty()) << error;
    }
    // With the key's own exponent the import would fit; this one has five bytes.
    const OpenSslKey key = test::SmallKey(3);
    EXPECT_EQ(ErrorOf([&] {
                  token->ImportRSAKeyPairCRT(Named("e"), Named("e"), key.Number("rsa-factor1"),
                                             key.Number("rsa-factor2"), key.Number("d"), hex2blob("0100000001"));
              }),
              "public exponent size not supported");
}

// The table EF answers for both files; what it refuses, a value that no free area holds, an unknown key and a refused
// generation reach the caller.
TEST_F(StarCOS20AET, ReportsARefusedTableAFullFileAndUnknownKeysWithTheirPlaces) {
    // An expected error reads as message, place and status word. The refused commands end in 6581,
    // the injected status; errors that the library raises by itself end in 0.
    constexpr auto kTable = "PKCS15StarCOS20AETToken::UpdateTableEfAddCert";
    // A case with a command has the card refuse it; one with `nullptr` fails on its own. In the
    // prefixes, parameter byte 0x83 addresses a file by its short identifier, 0x80 plus 3. The
    // sizes 2049 and 4097 are each one byte more than the whole file, 2048 for private and 4096
    // for public values, so no free area could hold them whatever the card contains.
    const struct {
        const char* command;
        std::function<void()> action;
        std::string error;
    } cases[] = {
        {"00b08300", [&] { token->WriteData(Blob("d"), {}, Blob(10, 0x01), false); },
         std::string("Read by SFI failed, ") + kTable + ", 6581"},
        {"00d683", [&] { token->WriteData(Blob("d"), {}, Blob(10, 0x01), true); },
         std::string("Update by SFI failed, ") + kTable + ", 6581"},
        {"00d683", [&] { token->DeleteAll(); }, std::string("Update by SFI failed, ") + kTable + ", 6581"},
        {nullptr, [&] { token->WriteData(Blob("d"), {}, Blob(2049, 0x01), true); },
         "Not enough memory, PKCS15StarCOS20AETToken::WriteData, 0"},
        {nullptr, [&] { token->WriteCertificate(Blob(4097, 0x01), Blob("c"), Blob("c")); },
         "Not enough memory, PKCS15StarCOS20AETToken::WriteCertificate, 0"},
        {nullptr, [&] { token->DeletePrKey(Blob("none")); }, "Key iD not found, PKCS15StarCOS20AETToken::DeleteKey, 0"},
        {nullptr, [&] { token->DeletePuKey(Blob("none")); }, "Key iD not found, PKCS15StarCOS20AETToken::DeleteKey, 0"},
        {nullptr, [&] { test::GenerateNamed(*token, "big", 2048); },
         "key size not supported, PKCS15StarCOS20AETToken::GenerateKeyPair, 0"},
        {"0046", [&] { test::GenerateNamed(*token, "refused", 1024); },
         "Generate Key, StarCOS20Token::GenerateRSAKeyPair, 6581"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error + (c.command ? std::string(" on ") + c.command : std::string()));
        if (c.command) rig.card.InjectOn(c.command, sim::fault::Status(sw::MemoryFailure));
        EXPECT_EQ(test::CardErrorOf(c.action), c.error);
        // All cases share one token and card, so a fault left in place could strike the next case.
        rig.card.ClearFaults();
    }
}

TEST_F(StarCOS20AET, ChoosesTheKeyByItsTemplateAndReportsARefusal) {
    PKCS15TokenKey& demo = Key("Demo key");
    // The directory keeps the reference in two bytes, such as 0x00 0x85, but the command takes the
    // last one alone.
    const std::string reference = blob2hex(Blob{token->GetPKCS15PrKeyObj(0)->keyReference.back()});
    for (const auto& [usage, header] : {std::pair{key_usage::Sign, "002241a406"}, {key_usage::Decrypt, "002241b806"}}) {
        rig.card.ForgetCommands();
        demo.ManageSecurityEnvironment(usage);
        // The data are two objects of three bytes each, 84 01 with the key's number and 80 01 02,
        // which makes the length 06 at the end of the header. The brackets matter to the compiler:
        // they make a `std::string` first, as two plain literals cannot be added.
        EXPECT_EQ(rig.card.Commands().back(), header + ("8401" + reference) + "800102");
    }
    rig.card.InjectOn("0022", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(test::CardErrorOf([&] { demo.ManageSecurityEnvironment(key_usage::Sign); }),
              "MSE failure, StarCOS20::ManageSecurityEnvironment, 6982");
}

// In ISO 7816-4 a VERIFY without data asks for the state of the login and does not present a PIN,
// so its answer could pass for a correct one. The refusal therefore has to come before the card:
// both calls throw, and neither command is counted.
TEST_F(StarCOS20AET, SendsNoEmptyPinToTheCard) {
    rig.card.ForgetCommands();
    EXPECT_THROW(token->VerifyUserPin({}), Exception);
    EXPECT_THROW(token->GetUserPin().ChangePin(Blob(kUserPin), {}), Exception);
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    EXPECT_EQ(rig.card.CountCommands("8024"), 0u);
}

TEST_F(StarCOS20AET, ChangesAValueInItsAreaAndTakesTheAttributesThatAnUpdateNames) {
    // The public one, wherever a change that grows its entry moves it.
    const auto data = [&] {
        // This looks at the first two objects and expects the public one among them, which holds
        // while "d" and "p" are the first entries.
        const bool first = !token->GetPKCS15DataObj(0)->IsPrivate();
        return token->GetPKCS15DataObj(first ? 0 : 1);
    };
    // EF 4300 is free behind the demo certificate, whose size differs from card to card.
    const auto start = static_cast<size_t>(std::stoi(test::FreeAreas(*token).substr(5)));
    const auto at = [&](size_t offset) { return short2blob(static_cast<uint16_t>(start + offset)); };
    // The expected text assumes one free area per file. In EF 4301 the ten bytes of "p" stay in
    // use throughout, leaving 2038 of 2048; in EF 4300 everything behind `start + offset` has to
    // be free.
    const auto freeFrom = [&](size_t offset) {
        return "4300:" + std::to_string(start + offset) + "+" + std::to_string(4096 - start - offset) +
               " 4301:10+2038 ";
    };
    token->WriteData(Blob("d"), Blob("app"), Blob(100, 0x01), false);
    token->WriteData(Blob("p"), {}, Blob(10, 0x02), true);
    Reopen();
    EXPECT_EQ(data()->path().efidOrPath, hex2blob("4300"));
    EXPECT_EQ(data()->path().index, at(0));
    EXPECT_EQ(data()->path().length, hex2blob("0064"));
    EXPECT_EQ(data()->flags, hex2blob("0640"));
    EXPECT_TRUE(data()->authId.empty());
    EXPECT_EQ(data()->applicationName, Blob("app"));
    const auto closed = token->GetPKCS15DataObj(1);
    EXPECT_EQ(closed->path().efidOrPath, hex2blob("4301"));
    EXPECT_EQ(closed->path().index, hex2blob("0000"));
    EXPECT_EQ(closed->flags, hex2blob("06c0"));
    EXPECT_EQ(closed->authId, Blob{0x82});

    // A shorter value stays in place and gives back its tail; a longer one takes the first area that fits once its
    // own is free again, here the same.
    AttributeList application;
    application.SetAttribute(CKA_APPLICATION, Blob("other"));
    // The list names the application alone. The label "d" is not carried over and is empty
    // afterwards, so a caller that wants to keep a label has to name it again.
    token->UpdateDataObject(*data(), Blob(60, 0x03), &application, true);
    Reopen();
    EXPECT_EQ(data()->path().index, at(0));
    EXPECT_EQ(data()->path().length, hex2blob("003c"));
    EXPECT_TRUE(data()->label.empty());
    EXPECT_EQ(data()->applicationName, Blob("other"));
    EXPECT_EQ(test::FreeAreas(*token), freeFrom(60));
    // Without a list the attributes stay as they are. The value goes from 60 to 100 bytes: its own
    // 60 and the free room behind them form one area again, which starts at the same offset.
    token->UpdateDataObject(*data(), Blob(100, 0x04), nullptr, true);
    EXPECT_EQ(data()->path().index, at(0));
    EXPECT_EQ(test::FreeAreas(*token), freeFrom(100));
    // The value has no room behind the certificate. The refusal must leave the old value, its
    // entry and the free areas untouched, which the next lines check after a reopening.
    EXPECT_EQ(test::CardErrorOf([&] { token->UpdateDataObject(*data(), Blob(3700, 0x05), nullptr, true); }),
              "Not enough memory, PKCS15StarCOS20AETToken::WriteData, 0");
    Reopen();
    EXPECT_EQ(token->ReadDataObjectValue(*data()), Blob(100, 0x04));
    EXPECT_EQ(test::FreeAreas(*token), freeFrom(100));
    // A value of the same size keeps its area, though a free one lies before it.
    token->WriteData(Blob("e"), {}, Blob(50, 0x06), false);
    // "d" held the offsets 0 to 99 and "e" has 100 to 149, so this deletion opens a gap before
    // "e". "e" then moves up to index 1, behind "p".
    token->DeleteDataObject(*data());
    token->UpdateDataObject(*token->GetPKCS15DataObj(1), Blob(50, 0x07), nullptr, true);
    EXPECT_EQ(token->GetPKCS15DataObj(1)->path().index, at(100));
    token->DeleteDataObject(*token->GetPKCS15DataObj(1));
    EXPECT_EQ(test::FreeAreas(*token), freeFrom(0));

    // Something that is no certificate is kept too, named by one new UUID, without a serial number.
    token->WriteCertificate(Blob("no certificate"), {}, {});
    Reopen();
    // The value just written is no X.509 certificate and is not in this count, although its object
    // is at index 1.
    const size_t listed = token->GetCertificateCount();
    const auto certificate = [&] { return token->GetPKCS15CertObj(1); };
    EXPECT_EQ(certificate()->iD.size(), 36u);
    EXPECT_EQ(certificate()->label, certificate()->iD);
    EXPECT_TRUE(certificate()->serialNumber.empty());
    EXPECT_EQ(certificate()->flags, hex2blob("0640"));
    EXPECT_TRUE(certificate()->authId.empty());
    EXPECT_EQ(certificate()->path().efidOrPath, hex2blob("4300"));
    EXPECT_EQ(certificate()->path().index, at(0));
    // 0x000e is 14, the length of the text "no certificate".
    EXPECT_EQ(certificate()->path().length, hex2blob("000e"));
    EXPECT_EQ(token->ReadCertificateValue(*certificate()), Blob("no certificate"));
    AttributeList renamed;
    renamed.SetAttribute(CKA_ID, Blob("renamed"));
    renamed.SetBoolAttribute(CKA_PRIVATE, true);
    // An empty value leaves the stored one alone. The private flag adds the PIN's identifier 0x82
    // to the entry, but the certificate stays in EF 4300, unlike a data object, which would move
    // to EF 4301.
    token->UpdateCertificate({}, certificate()->iD, &renamed);
    Reopen();
    EXPECT_EQ(certificate()->iD, Blob("renamed"));
    EXPECT_TRUE(certificate()->label.empty());
    EXPECT_EQ(certificate()->authId, Blob{0x82});
    EXPECT_EQ(certificate()->path().efidOrPath, hex2blob("4300"));
    const std::string table = test::FreeAreas(*token);
    EXPECT_EQ(test::CardErrorOf([&] { token->DeleteCertificate(Blob("none")); }),
              "Cert iD not found, PKCS15StarCOS20AETToken::DeleteCertificate, 0");
    // An unknown iD has to be refused before the table is changed, or room would be given back
    // that is still in use.
    EXPECT_EQ(test::FreeAreas(*token), table);
    token->DeleteCertificate(Blob("renamed"));
    EXPECT_EQ(test::FreeAreas(*token), freeFrom(0));
    token->WriteCertificate(test::SmallKey(1).Certificate("listed"), Blob("listed"), {});
    // There is no reopening before this: the open token has to list a new certificate at once.
    EXPECT_EQ(token->GetCertificateCount(), listed + 1);
}

TEST_F(StarCOS20AET, ChangesAndDeletesACertificateWhosePathNamesTheSharedFileFromTheMF) {
    const Blob cdfPath = token->GetCDFPath();
    // The last two bytes of the directory's path are its file id, looked up below the
    // application's directory 5015. The helper edits that file directly, behind the token's back,
    // and so needs the simulator's object.
    sim::File* cdf = static_cast<sim::NativeCard&>(rig.card).App().Files().Find(
        {0x5015, blob2short(cdfPath.slice(cdfPath.size() - 2))});
    ASSERT_NE(cdf, nullptr);
    test::ChangeAndDeleteACertificateNamedFromTheMF(
        *token, [&]() -> PKCS15Token& { return Reopen(); }, *cdf);
}

// A public data object lies in EF 4300, which anyone reads; a private one in EF 4301, which needs the user PIN.
TEST_F(StarCOS20AET, MovesADataObjectToTheFileOfItsNewFlag) {
    token->WriteData(Blob("closed"), {}, Blob(100, 0x5A), true);
    AttributeList opens;
    opens.SetAttribute(CKA_LABEL, Blob("open"));
    opens.SetBoolAttribute(CKA_PRIVATE, false);
    // The value is not given, so it has to be read from EF 4301 under the user's login and written
    // to EF 4300.
    token->UpdateDataObject(*token->GetPKCS15DataObj(0), {}, &opens, false);

    // `Reopen` logs the user in, so the login is dropped again: reading the value below without a
    // PIN proves that it has become public.
    Reopen().ResetSecurityState();
    const auto object = token->GetPKCS15DataObj(0);
    EXPECT_FALSE(object->IsPrivate());
    EXPECT_EQ(aet::AreaOf(*object).file, aet::kPublicValues);
    EXPECT_EQ(token->ReadDataObjectValue(*object), Blob(100, 0x5A));
    // The old area in the private file has to be given back after the move; the file is free as a
    // whole again.
    EXPECT_NE(test::FreeAreas(*token).find("4301:0+2048"), std::string::npos);

    // A list without CKA_PRIVATE publishes nothing.
    AttributeList renames;
    renames.SetAttribute(CKA_LABEL, Blob("renamed"));
    // The login was dropped above, and writing a private value needs it again.
    token->VerifyUserPin(Blob(kUserPin));
    token->WriteData(Blob("secret"), {}, Blob(10, 0x11), true);
    token->UpdateDataObject(*token->GetPKCS15DataObj(1), {}, &renames, false);
    const auto renamed = Reopen().GetPKCS15DataObj(1);
    EXPECT_EQ(renamed->label, Blob("renamed"));
    EXPECT_TRUE(renamed->IsPrivate());
    EXPECT_EQ(aet::AreaOf(*renamed).file, aet::kPrivateValues);
}

TEST_F(StarCOS20AET, ErasesEverythingButThePinsAndFreesBothFiles) {
    token->WriteData(Blob("closed"), {}, Blob(100, 0x01), true);
    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15DataObjCount(), 0u);
    // Both files are one free area from offset 0, so the room of the issuer's certificate is given
    // back along with that of the test's own value.
    EXPECT_EQ(test::FreeAreas(*token), "4300:0+4096 4301:0+2048 ");
    token->WriteData(Blob("again"), {}, Blob(10, 0x02), true);
    EXPECT_EQ(token->GetPKCS15DataObj(0)->path().index, Blob({0x00, 0x00}));
}

// The layout keeps no secret keys of its own: the SKDF of the issuer's is read and listed, but none becomes a key of
// the token, nothing of ours deletes one, and an erasure leaves them, their SKDF and the PINs' AODF as they are.
TEST_F(StarCOS20AET, ListsTheSecretKeysOfTheSkdfButUsesNoneAndKeepsThemAndThePinsThroughAnErasure) {
    token.reset();
    // The content of a card issued with a secret key replaces that of the rig's card. The token
    // goes first, as it would otherwise describe directories that the card no longer has.
    rig.card.Restore(sim::starcos::IssueStarcos2Aet({.secretKey = true})->Snapshot());
    Reopen();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    EXPECT_EQ(token->FindSecretTokenKey(Blob("Demo secret key")), nullptr);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    // The addresses are compared: the single token key is the demo key itself, so the secret key
    // has not slipped into the list.
    EXPECT_EQ(&token->GetTokenKey(0), &Key("Demo key"));

    // This reads the simulator's file directly, without a command or an access check, so it also
    // shows what the token would not report. A file that is not there gives empty content.
    const auto content = [&](uint16_t id) {
        const sim::File* file = static_cast<sim::NativeCard&>(rig.card).App().Files().Find({0x5015, id});
        return file ? file->content : sim::Bytes();
    };
    const sim::Bytes aodf = content(0x4401);
    const sim::Bytes skdf = content(sim::starcos::kAet2Skdf);
    // An absent SKDF would compare equal before and after the erasure, so it has to be there
    // first.
    ASSERT_FALSE(skdf.empty());
    const Blob reference = token->GetPKCS15SecretKeyObj(0)->keyReference;
    EXPECT_EQ(ErrorOf([&] { token->DeleteSecretKey(reference); }), "function not supported.");
    token->DeleteAll();
    EXPECT_EQ(content(0x4401), aodf);
    EXPECT_EQ(content(sim::starcos::kAet2Skdf), skdf);
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15CertObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    token->VerifyUserPin(Blob(kUserPin));
}

TEST_F(StarCOS20AET, SharedFilesFollowAnIntervalModel) {
    // The sizes are those of EF 4300 and EF 4301, which the model has to cover without a gap.
    test::ExerciseSharedFiles(*token, [&]() -> PKCS15Token& { return Reopen(); }, {4096, 2048});
}

// The card has no command that deletes a key, and an imported key's public exponent is kept only in its entry in EF
// 4601: the entry may lose it only once no object names the key.
TEST_F(StarCOS20AET, KeepsAKeyWhoseDeletionFailsWhole) {
    const OpenSslKey key = test::SmallKey(1);
    test::ImportNamed(*token, key, "kept");
    const sim::Bytes imported = rig.card.Snapshot();
    rig.card.ForgetCommands();
    token->DeletePrKey(Blob("kept"));
    // A deletion without a fault gives the number of commands; each is then refused in turn on a
    // card restored to the state right after the import.
    const size_t commands = rig.card.CountCommands();
    size_t kept = 0;
    for (size_t command = 0; command < commands; ++command) {
        SCOPED_TRACE("refused at command " + std::to_string(command));
        rig.card.Restore(imported);
        Reopen();
        rig.card.ForgetCommands();
        rig.card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure));
        // Whether the refusal reaches the caller does not matter here, so the error is dropped.
        // What counts is the state of the card after it.
        ErrorOf([&] { token->DeletePrKey(Blob("kept")); });
        rig.card.ClearFaults();
        // A key that is no longer listed counts as deleted. One that is still listed has to be
        // whole, so it must sign and decrypt as the imported key.
        if (!Reopen().FindTokenKey(Blob("kept"))) continue;
        ++kept;
        EXPECT_EQ(ErrorOf([&] { test::ExpectSignsAndDecrypts(Key("kept"), key); }), "no error");
    }
    // At least one refusal has to leave the key listed, otherwise the loop would have checked no
    // key.
    EXPECT_GT(kept, 0u);
}

TEST_F(StarCOS20AET, LosesNothingWhenACommandFails) {
    // The helper injects its faults into the card itself, so it gets the card besides the token,
    // and the sizes to check that the areas still cover both files.
    test::FailEachCommandOfAChange(*token, [&]() -> PKCS15Token& { return Reopen(); }, rig.card, {4096, 2048});
}

TEST_F(StarCOS20AET, LosesNoListedValueWhenPulled) {
    // Pulling the card also concerns the reader, so the helper takes the whole rig and not just
    // the card.
    test::PullAtEachCommandOfAChange(
        *token, [&]() -> PKCS15Token& { return Reopen(); }, rig);
}

TEST_F(StarCOS20AET, RefusesATablePastOneCommandAndLosesNothing) {
    test::FragmentSharedFiles(*token, [&]() -> PKCS15Token& { return Reopen(); });
}

}  // namespace
}  // namespace tul
