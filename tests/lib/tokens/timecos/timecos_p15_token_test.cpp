/*
 * Checks a PKCS#15 token on simulated smart cards from three sides: the error texts it gives, the
 * command bytes that the card receives and, in some tests, the files inside the simulated card.
 * The TimeCOSLayout tests run for both card families and choose the expected values with
 * IsTimeCOS, while the other two fixtures are tied to one family. Reopen is the hinge of many
 * tests: what is read after it comes from the card and not from objects left in memory, so tokens
 * and keys are fetched again after it. Several tests write a directory file directly, in the form
 * of a two-byte length and the exported objects, and then reopen the token to see what it makes of
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/directory.h"
#include "lib/tokens/abacos/abacos_p15_token.h"
#include "lib/tokens/feitian/feitian_p15_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "sim/core/fault.h"
#include "sim/timecos/timecos.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/support/errors.h"

// Our PKCS#15 application on the simulated TimeCOS and Feitian cards, as our installers write it, opened anew after
// each reset.

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;
using test::Named;

// The card is made in SetUp, where the family parameter is at hand, so a test starts with a card
// of its own and sees no keys or faults of another test.
class TimeCOSLayout : public testing::TestWithParam<test::CardFamily> {
protected:
    void SetUp() override { rig = std::make_unique<test::PKCS15Card>(GetParam()); }

    // A family of any other name is treated as Feitian throughout these tests, so a third family
    // in the list would need its own expected values.
    bool IsTimeCOS() const { return std::string_view(GetParam().name) == "TimeCOS"; }
    PKCS15Token& Token() { return *rig->token; }
    // Finds a key by its iD, not by its label, and skips token keys of other classes. It throws
    // where nothing matches, so callers can use the reference without a check. The key belongs to
    // the current token: look it up again after Reopen.
    IKey& KeyNamed(std::string_view iD) {
        for (size_t i = 0; i < Token().GetTokenKeyCount(); ++i) {
            auto* key = dynamic_cast<PKCS15TokenKey*>(&Token().GetTokenKey(i));
            if (key && key->GetKeyID() == Blob(iD)) return *key;
        }
        throw std::runtime_error("no such key");
    }

    std::unique_ptr<test::PKCS15Card> rig;
};

TEST_P(TimeCOSLayout, GeneratesKeysOfBothSizesThatOpenSslVerifies) {
    for (const size_t bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        // Distinct iDs, k1024 and k2048, let the second pair be made beside the first and still be
        // found by itself after the reset.
        const std::string iD = "k" + std::to_string(bits);
        Token().GenerateKeyPair(Named(iD, iD), Named(iD, iD), bits);
        rig->Reopen();
        IKey& key = KeyNamed(iD);
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), static_cast<int32_t>(bits));
        test::ExpectSignsAndDecrypts(key, test::PublicHalfOf(key));
    }
}

TEST_P(TimeCOSLayout, RefusesKeySizesThatTheCardHasNoFilesFor) {
    // TimeCOS has key files of 1024 and 2048 bits alone; Feitian's take any size in between.
    const auto number = [](size_t size, uint8_t last) {
        Blob value(size, 0x00);
        value.front() = 0x80;
        value.back() = last;
        return value;
    };
    const auto import = [&](const Blob& p, const Blob& q) {
        return ErrorOf([&] { Token().ImportRSAKeyPairCRT(Named("i", "i"), Named("i", "i"), p, q, {0x03}, {0x03}); });
    };
    // From here to the count of zero below, nothing may reach the card: a size has to be refused
    // before a file is made or a key is sent.
    rig->card.ForgetCommands();
    for (const size_t bits : {512, 1536, 2304}) {
        // Feitian takes 1536 bits, so that size is left out of its refusals and is generated for
        // real at the end of the test.
        if (bits == 1536 && !IsTimeCOS()) continue;
        SCOPED_TRACE(bits);
        EXPECT_EQ(ErrorOf([&] { Token().GenerateKeyPair(Named("k", "k"), Named("k", "k"), bits); }), "bad key size");
    }
    // Primes of more than 4 bytes' difference, and a modulus of more than 2048 bits.
    EXPECT_EQ(import(number(125, 0x01), number(130, 0x03)), "bad key size");
    EXPECT_EQ(import(number(129, 0x01), number(129, 0x03)), "key size too large");
    EXPECT_EQ(rig->card.CountCommands(), 0u);
    if (IsTimeCOS()) return;

    Token().GenerateKeyPair(Named("k", "k"), Named("k", "k"), 1536);
    rig->Reopen();
    EXPECT_EQ(KeyNamed("k").GetParam(KeyParam::KeySize), 1536);
    test::ExpectSignsAndDecrypts(KeyNamed("k"), test::PublicHalfOf(KeyNamed("k")));
}

TEST_P(TimeCOSLayout, GivesEachSecretKeyANumberOfItsOwn) {
    rig->ImportSecretKey("TripleDES", hex2blob("0123456789abcdeffedcba9876543210"), "first");
    rig->ImportSecretKey("AES", hex2blob(test::kAesKey), "second");
    rig->Reopen();
    ASSERT_EQ(Token().GetPKCS15SecretKeyObjCount(), 2u);
    // The numbers are compared after Reopen, so they are those of the card's directory. A number
    // used twice would make two entries stand for one key.
    EXPECT_NE(Token().GetPKCS15SecretKeyObj(0)->keyReference, Token().GetPKCS15SecretKeyObj(1)->keyReference);
    rig->ImportSecretKey("DES", hex2blob("133457799bbcdff1"), "third");
    EXPECT_EQ(Token().GetPKCS15SecretKeyObj(2)->keyReference, Blob{0x06});

    const std::string family = IsTimeCOS() ? "TimeCOSP15Token" : "FeitianP15Token";
    // The card refuses the command that installs the key. The count of 3 checked after it shows
    // that no entry is left in the directory for a key that the card does not hold.
    rig->card.InjectOn("80e30000", sim::fault::Status(0x6A84));
    EXPECT_EQ(CardErrorOf([&] { rig->ImportSecretKey("DES", hex2blob("133457799bbcdff1"), "refused"); }),
              "Install secret key failed, " + family + "::ImportSecretKey, 6a84");
    EXPECT_EQ(Token().GetPKCS15SecretKeyObjCount(), 3u);
    EXPECT_EQ(CardErrorOf([&] { Token().DeleteSecretKey(Blob{0x04}); }),
              "Data Object not found, " + family + "::DeleteSecretKey, 0");
}

TEST_P(TimeCOSLayout, PutsEachNewObjectInTheFirstFreeFileOfItsPlace) {
    const auto pathOf = [](const auto& object) { return blob2hex(object.valuePath()); };
    Token().WriteCertificate(Blob("first certificate"), Blob("c1"), {});
    // Only "file not found" frees an id: a file that answers otherwise may be there.
    rig->card.InjectOn(IsTimeCOS() ? "00a40000024052" : "00a40000024302", sim::fault::Status(0x6982));
    Token().WriteCertificate(Blob("second"), Blob("c2"), {});
    Token().WriteData(Blob("d"), {}, Blob("value"), false);
    if (IsTimeCOS()) {
        // The card has files 0001 to 002F; 0030 is never a key's.
        rig->card.InjectOn("00a400000200", sim::fault::Status(0x9000), 0x2F);
    }
    Token().GenerateKeyPair(Named("k", "k"), Named("k", "k"), 1024);

    ASSERT_EQ(Token().GetPKCS15CertObjCount(), 2u);
    const auto first = Token().GetPKCS15CertObj(0);
    EXPECT_EQ(pathOf(*first), IsTimeCOS() ? "4051" : "43044301");
    EXPECT_EQ(first->path().index, Blob{0x00});
    // The text "first certificate" has 17 bytes, hence 0011; the data object's "value" has five,
    // hence 0005.
    EXPECT_EQ(first->path().length, hex2blob("0011"));
    EXPECT_EQ(pathOf(*Token().GetPKCS15CertObj(1)), IsTimeCOS() ? "4053" : "43044303");
    // From DF 4444 the card finds 4401 all the same: the application's directory file of that id.
    EXPECT_EQ(pathOf(*Token().GetPKCS15DataObj(0)), IsTimeCOS() ? "5061" : "44444402");
    EXPECT_EQ(Token().GetPKCS15DataObj(0)->path().length, hex2blob("0005"));
    ASSERT_EQ(Token().GetPKCS15PrKeyObjCount(), 1u);
    EXPECT_EQ(pathOf(*Token().GetPKCS15PrKeyObj(0)), IsTimeCOS() ? "0031" : "50724f01");
    EXPECT_EQ(Token().GetPKCS15PrKeyObj(0)->keyReference, IsTimeCOS() ? Blob{0x31} : Blob{0x01});
    EXPECT_EQ(pathOf(*Token().GetPKCS15PuKeyObj(0)), IsTimeCOS() ? "0032" : "50724e01");

    // A certificate's file is read by anyone and written by the user.
    const std::string certificateFile = IsTimeCOS() ? "80e0405107280011f0f1ffff" : "6216800200118202150083024301";
    EXPECT_TRUE(std::ranges::any_of(rig->card.Commands(), [&](const std::string& command) {
        return command.find(certificateFile) != std::string::npos;
    }));
    const std::string family = IsTimeCOS() ? "TimeCOSP15Token" : "FeitianP15Token";
    EXPECT_EQ(CardErrorOf([&] { Token().DeletePuKey(Blob("none")); }),
              "Key iD not found, " + family + "::DeletePrKey, 0");

    // A file that a deletion frees is the next one's.
    Token().DeleteCertificate(Blob("c1"));
    Token().WriteCertificate(test::SmallKey().Certificate("third"), Blob("c3"), {});
    // With c1 gone, c2 has moved up to place 0 and c3 stands at 1. It took the file of c1,
    // although higher ids were free as well. It is also a real certificate, unlike the plain text
    // of c2, which is why just this one has a serial number.
    EXPECT_EQ(pathOf(*Token().GetPKCS15CertObj(1)), IsTimeCOS() ? "4051" : "43044301");
    // The serial number of a certificate, where its value is one.
    EXPECT_FALSE(Token().GetPKCS15CertObj(1)->serialNumber.empty());
    EXPECT_TRUE(Token().GetPKCS15CertObj(0)->serialNumber.empty());
    rig->Reopen();
    test::ExpectSignsAndDecrypts(KeyNamed("k"), test::PublicHalfOf(KeyNamed("k")));
}

TEST_P(TimeCOSLayout, IsTakenOnlyByItsOwnFamily) {
    // The detectors are asked about the same open card, and one alone may claim it. If two did,
    // the class of the opened token could depend on which is asked first.
    ISCardOS& os = Token().GetCardOS();
    EXPECT_EQ(DetectTimeCOSP15Token(os), IsTimeCOS());
    EXPECT_EQ(DetectFeitianP15Token(os), !IsTimeCOS());
    EXPECT_FALSE(DetectABACOSP15Token(os));
}

TEST_P(TimeCOSLayout, ErasesOnlyWithTheCardsSecret) {
    // What allows erasing differs by family: the unblock key on TimeCOS, the card PIN on Feitian.
    const Blob secret = IsTimeCOS() ? TimeCOSUnblockKey() : FeitianCardPin();
    const Blob wrong = IsTimeCOS() ? Blob(16, 0x11) : Blob("0000000000");
    // The token is closed first, and the card is then opened as a bare OS object, since erasing is
    // an operation of the OS and not of the token.
    rig->token.reset();
    auto os = test::OpenAnyCardOS();
    EXPECT_NE(ErrorOf([&] { os->Erase_Profile(wrong); }), "no error");
    // The refused attempt must leave the application in place. Without this check, a card erased
    // in spite of the error would go unnoticed, as the last line expects an empty card anyway.
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    os->Erase_Profile(secret);
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Empty);
}

INSTANTIATE_TEST_SUITE_P(Cards, TimeCOSLayout, testing::ValuesIn(test::TimeCOSPKCS15Families()), test::kFamilyName);

class TimeCOSCard : public testing::Test {
protected:
    // Entry 0 has to remain the TimeCOS family: tests of this fixture cast the card to TimecosCard
    // with static_cast, which checks nothing at run time.
    test::PKCS15Card rig{test::TimeCOSPKCS15Families()[0]};
};

TEST_F(TimeCOSCard, UnblocksTheUserPinWithTheEncipheredAndMacedCommand) {
    PKCS15Token& token = *rig.token;
    EXPECT_EQ(ErrorOf([&] { token.UnlockUserPin(Blob(test::kSoPin), Blob("654321")); }), "User PIN is not locked");
    // No PIN pad: the challenge is asked for, nothing is sent after it.
    rig.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token.UnlockUserPin(Blob(test::kSoPin), {}); }), "PINPAD not supported.");
    EXPECT_EQ(rig.card.CountCommands("0084000004"), 1u);
    EXPECT_EQ(rig.card.CountCommands("842c"), 0u);
    // Wrong values are entered until the card reports the lock, so the test does not depend on the
    // number of tries. The loop ends on this exact text alone.
    while (ErrorOf([&] { token.VerifyUserPin(Blob("999999")); }) != "PIN locked") {
    }
    // The key is taken from the environment at the time of the call, so it can be swapped under an
    // open token. With a key that is not the card's, the unlock fails and the PIN stays locked,
    // for the new value too.
    rig.sandbox.Set("TIMECOS_UNBLOCK_KEY", "00112233445566778899aabbccddeeff");
    EXPECT_NE(ErrorOf([&] { token.UnlockUserPin(Blob(test::kSoPin), Blob("654321")); }), "no error");
    EXPECT_EQ(ErrorOf([&] { token.VerifyUserPin(Blob("654321")); }), "PIN locked");

    // The key now fits the card, so the next refusal is due to the wrong SO PIN and to nothing
    // else.
    rig.sandbox.Set("TIMECOS_UNBLOCK_KEY", blob2hex(hex2blob("6B4D52F0A3197C2E85D04BA6F91E3C07")));
    EXPECT_EQ(ErrorOf([&] { token.UnlockUserPin(Blob("87654321"), Blob("654321")); }), "wrong PIN entered");
    // A challenge shorter than asked for is not answered.
    rig.card.InjectOn("0084", sim::fault::Cut(2));
    rig.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token.UnlockUserPin(Blob(test::kSoPin), Blob("654321")); }), "Get Challenge failed");
    EXPECT_EQ(rig.card.CountCommands("842c"), 0u);
    // The shortened challenge was a fault for one command. The same call now goes through, and the
    // new value replaces the old one.
    token.UnlockUserPin(Blob(test::kSoPin), Blob("654321"));
    token.VerifyUserPin(Blob("654321"));
    EXPECT_EQ(ErrorOf([&] { token.VerifyUserPin(Blob(test::kUserPin)); }), "wrong PIN entered");
}

TEST_F(TimeCOSCard, KeepsEachSecretKeyUnderANumberOfItsOwn) {
    const std::map<std::string, std::string> values = {{"first", "0123456789abcdeffedcba9876543210"},
                                                       {"second", std::string(test::kAesKey)},
                                                       {"third", "133457799bbcdff1"}};
    // The map is walked in the order of its labels, so the keys are imported as first, second,
    // third. The third value has eight bytes and goes in as DES, the others as AES.
    for (const auto& [label, value] : values)
        rig.ImportSecretKey(label == "third" ? "DES" : "AES", hex2blob(value), label);

    // Each record of the application's key file: its number, its type and 10 11 10 10 00 00 FF 33 before the value.
    auto& card = static_cast<sim::timecos::TimecosCard&>(rig.card);
    const sim::File* keys =
        card.Os().Files().FindByName(sim::Hex("A000000063504B43532D3135"))->Child(sim::timecos::kKeyFile);
    std::map<std::string, std::string> held;
    for (const sim::Bytes& record : keys->records) {
        // The key file has records of other types too, which are skipped. Number, type and the
        // eight fixed bytes make ten bytes, so the value starts at hex digit 20.
        if (record[1] == sim::timecos::record::SecretKey)
            held[sim::ToHex(record).substr(0, 2)] = sim::ToHex(record).substr(20);
    }
    std::map<std::string, std::string> listed;
    for (size_t i = 0; i < rig.token->GetPKCS15SecretKeyObjCount(); ++i) {
        const auto object = rig.token->GetPKCS15SecretKeyObj(i);
        // The directory gives a number for each label, and the label gives the value that was
        // imported. If both maps are equal, the number in an entry leads to the record with that
        // key's value.
        listed[blob2hex(object->keyReference)] = values.at(std::string(AsText(object->label)));
    }
    EXPECT_EQ(held, listed);
    // Two keys under the same number would fall together in both maps, which could still be equal.
    // The size rules that out.
    EXPECT_EQ(held.size(), 3u);
}

// The card opens as the token once its installer has made the last directory, the SKDF. A directory moves to its
// other file where it outgrows its own: the card holds the token as much as before, and opens as it.
TEST_F(TimeCOSCard, OpensAsTheTokenOnceItsLastDirectoryHasMoved) {
    // Kept from before the move, since the path that the token gives later is that of the new
    // file.
    const Blob made = rig.token->GetSKDFPath();
    // A smaller file than the installer's, which the second key outgrows.
    auto& card = static_cast<sim::timecos::TimecosCard&>(rig.card);
    card.Os()
        .Files()
        .FindByName(sim::Hex("A000000063504B43532D3135"))
        ->Child(blob2short(pkcs15::LastFileId(made)))
        ->content.resize(100);
    // Two labels of 30 characters take 60 of the 100 bytes by themselves, and the rest of the two
    // entries does not fit beside them.
    for (const char label : std::string_view("abc")) {
        rig.ImportSecretKey("AES", hex2blob(test::kAesKey), std::string(30, label));
    }
    ASSERT_EQ(pkcs15::LastFileId(rig.Reopen().GetSKDFPath()), pkcs15::OtherDirectoryFileId(pkcs15::LastFileId(made)));
    EXPECT_EQ(rig.token->GetPKCS15SecretKeyObjCount(), 3u);
}

TEST_F(TimeCOSCard, ChoosesASecretKeyButCiphersNothingWithIt) {
    rig.ImportSecretKey("AES", hex2blob(test::kAesKey), "aes");
    rig.ImportSecretKey("TripleDES", hex2blob("0123456789abcdeffedcba9876543210"), "des");
    // In the expected command, 81 or 41 stands for encrypting or deciphering, the value under tag
    // 80 names the algorithm, and the one under tag 83 is the key's number: 04 for the key
    // imported first, 05 for the second.
    for (const auto& [iD, mode, environment] : {std::tuple{"aes", AlgorithmMode::Encrypt, "002281b806800103830104"},
                                                std::tuple{"des", AlgorithmMode::Decrypt, "002241b806800101830105"}}) {
        SCOPED_TRACE(iD);
        const auto key = rig.token->FindSecretTokenKey(Blob(iD))->Clone();
        key->SetParam(KeyParam::Mode, "ECB");
        key->SetParam(KeyParam::Padding, "NOPAD");
        rig.card.ForgetCommands();
        // The init capture makes an ordinary variable of mode, as not every compiler lets a lambda
        // capture a structured binding by reference.
        EXPECT_EQ(ErrorOf([&, mode = mode] { Algorithm(*key, mode).Process(Blob(16, 0x33)); }),
                  "function not supported.");
        // The environment is the last command sent, so the key was chosen on the card but no data
        // followed.
        EXPECT_EQ(rig.card.Commands().back(), environment);
    }
}

TEST_F(TimeCOSCard, TakesOnlyThePinsAndObjectsThatItsDirectoriesHoldWhole) {
    PKCS15Token& token = *rig.token;
    token.GenerateKeyPair(Named("k", "k"), Named("k", "k"), 1024);
    token.WriteData(Blob("d"), {}, Blob("value"), false);
    auto& card = static_cast<sim::timecos::TimecosCard&>(rig.card);
    sim::File& application = *card.Os().Files().FindByName(sim::Hex("A000000063504B43532D3135"));
    // Gives the content inside the simulated card itself and not a copy, so a write to it changes
    // what the token reads when it is next opened.
    const auto fileOf = [&](const Blob& path) -> sim::Bytes& {
        return application.Child(blob2short(pkcs15::LastFileId(path)))->content;
    };
    // The file keeps its size; what the content does not fill reads as zeros.
    const auto overwrite = [](sim::Bytes& file, const Blob& content) {
        std::fill(std::copy(content.begin(), content.end(), file.begin()), file.end(), 0x00);
    };
    // Taken before the directories are changed, so that the second half of the test can start
    // again from what the token wrote.
    const sim::Bytes written = rig.card.Snapshot();

    // A private key without a key reference still signs: the card finds it by its file.
    PKCS15PrivateKeyObject key = *token.GetPKCS15PrKeyObj(0);
    key.keyReference.clear();
    const Blob keyObject = key.Export();
    overwrite(fileOf(token.GetPrKDFPath()), short2blob(static_cast<uint16_t>(keyObject.size())) + keyObject);
    // A directory whose length says more than its file holds has no objects, not those that can be read.
    sim::Bytes& data = fileOf(token.GetDODFPath());
    // The length counts the bytes after itself, so a file of 100 bytes can hold 98 at most. The
    // value written here is one more than fits, 99 in that case.
    data[0] = static_cast<uint8_t>((data.size() - 1) >> 8);
    data[1] = static_cast<uint8_t>(data.size() - 1);
    // The security officer's PIN is the one labelled exactly "SO-PIN"; one whose reference has one byte is none.
    PKCS15AuthODF pins;
    sim::Bytes& pinFile = fileOf(token.GetAODFPath());
    pins.Import(hex2blob(sim::ToHex(pinFile)));
    for (const auto& pin : pins.GetObjects()) {
        // A space in place of the hyphen is enough: the PIN is still in the directory, but it is
        // no longer found as the SO PIN.
        if (AsText(pin->label) == "SO-PIN") pin->label = Blob("SO PIN");
    }
    overwrite(pinFile, pins.Export());
    PKCS15Token& changed = rig.Reopen();
    ASSERT_EQ(changed.GetTokenKeyCount(), 1u);
    test::ExpectSignsAndDecrypts(changed.GetTokenKey(0), test::PublicHalfOf(changed.GetTokenKey(0)));
    EXPECT_EQ(changed.GetPKCS15DataObjCount(), 0u);
    EXPECT_EQ(ErrorOf([&] { changed.GetSOPinRetries(); }), "so pin not found");

    rig.card.Restore(written);
    // Restore brought back the card, but pins still holds the changed objects. The label is put
    // right again, so that the reference of one byte is what makes the SO PIN unusable this time.
    for (const auto& pin : pins.GetObjects()) {
        if (AsText(pin->label) == "SO PIN") pin->label = Blob("SO-PIN");
        if (pin->GetPinAttributes()) pin->GetPinAttributes()->pinReference = Blob{0x01};
    }
    overwrite(fileOf(rig.token->GetAODFPath()), pins.Export());
    // The old token is closed before the card is reinserted, and the new one reads the PIN
    // directory as it was just written.
    rig.token.reset();
    rig.reader.Reinsert();
    rig.token = test::OpenToken<PKCS15Token>();
    PKCS15Token& pinless = *rig.token;
    EXPECT_EQ(ErrorOf([&] { pinless.GetUserPin(); }), "user pin not found");
    EXPECT_EQ(ErrorOf([&] { pinless.GetSOPinRetries(); }), "so pin not found");
}

TEST_F(TimeCOSCard, ChangesTheEntryOfAValueWhosePathIsNoFileOfTheApplicationButNotItsFile) {
    // Another program's certificate or data object, in a DF of its own.
    const Blob path = hex2blob("50004302");
    const Blob iD(blob2hex(path));
    AttributeList madePrivate = Named("private");
    madePrivate.SetAttribute(CKA_PRIVATE, Blob{0x01});
    // The rows run the same steps for a certificate, which is addressed by its iD, and for a data
    // object, which is addressed by its path. The operation's name completes the method name in
    // the expected errors.
    const struct {
        bool certificate;
        std::function<void(PKCS15Token&, const AttributeList&)> rename;
        std::function<void(PKCS15Token&)> write;
        std::function<void(PKCS15Token&)> remove;
        const char* operation;
    } rows[] = {
        {true, [&](PKCS15Token& token, const AttributeList& names) { token.UpdateCertificateAttributes(iD, names); },
         [&](PKCS15Token& token) { token.UpdateCertificate(Blob("value"), iD, nullptr); },
         [&](PKCS15Token& token) { token.DeleteCertificate(iD); }, "Certificate"},
        {false, [&](PKCS15Token& token, const AttributeList& names) { token.UpdateDataAttributes(path, names); },
         [&](PKCS15Token& token) { token.UpdateData(path, Blob("value"), nullptr, true); },
         [&](PKCS15Token& token) { token.DeleteData(path); }, "Data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.operation);
        Blob body;
        if (row.certificate) {
            PKCS15CertDF certificates;
            certificates.AddObject(test::ValueObjectAt(true, path));
            body = certificates.Export();
        } else {
            PKCS15DODF data;
            data.AddObject(test::ValueObjectAt(false, path));
            body = data.Export();
        }
        // The directory is replaced as a whole, with one entry in it, so object 0 after the
        // reopening is the foreign one.
        const Blob content = short2blob(static_cast<uint16_t>(body.size())) + body;
        auto& card = static_cast<sim::timecos::TimecosCard&>(rig.card);
        sim::File& application = *card.Os().Files().FindByName(sim::Hex("A000000063504B43532D3135"));
        const Blob directory = row.certificate ? rig.token->GetCDFPath() : rig.token->GetDODFPath();
        sim::Bytes& file = application.Child(blob2short(pkcs15::LastFileId(directory)))->content;
        std::fill(std::copy(content.begin(), content.end(), file.begin()), file.end(), 0x00);

        PKCS15Token& token = rig.Reopen();
        // A new label concerns the entry alone and is allowed. Writing or removing the value would
        // touch the foreign file and is refused below.
        row.rename(token, Named("renamed"));
        const std::string wrongPath = std::string("Wrong path, TimeCOSP15Token::") + "Update" + row.operation + ", 0";
        EXPECT_EQ(CardErrorOf([&] { row.write(token); }), wrongPath);
        // A private object's file is made anew as a private one: not this file.
        if (!row.certificate) {
            EXPECT_EQ(CardErrorOf([&] { row.rename(token, madePrivate); }), wrongPath);
        }
        EXPECT_EQ(CardErrorOf([&] { row.remove(token); }),
                  std::string("Wrong path, TimeCOSP15Token::Delete") + row.operation + ", 0");
        PKCS15Token& reopened = rig.Reopen();
        const std::shared_ptr<const PKCS15ValueObject> object =
            row.certificate ? std::shared_ptr<const PKCS15ValueObject>(reopened.GetPKCS15CertObj(0))
                            : reopened.GetPKCS15DataObj(0);
        // The label is still "renamed" and not "private", and the object is still public: the
        // refused changes left nothing behind in the directory, and the refused removal left the
        // entry itself.
        EXPECT_EQ(object->label, Blob("renamed"));
        EXPECT_FALSE(object->IsPrivate());
        EXPECT_EQ(object->valuePath(), path);
    }
}

TEST_F(TimeCOSCard, TakesThePublicKeyOnlyFromAFileThatHoldsBothNumbers) {
    rig.token->GenerateKeyPair(Named("k", "k"), Named("k", "k"), 1024);
    auto& card = static_cast<sim::timecos::TimecosCard&>(rig.card);
    sim::File& application = *card.Os().Files().FindByName(sim::Hex("A000000063504B43532D3135"));
    sim::Bytes& file =
        application.Child(blob2short(pkcs15::LastFileId(rig.token->GetPKCS15PuKeyObj(0)->valuePath())))->content;
    // 6E 80, the 128 bytes of the modulus, 65, the exponent's length and the exponent.
    ASSERT_EQ(file[0], 0x6E);
    // Two bytes of header and 128 of modulus put the exponent's tag at index 130, its length at
    // 131 and its first byte at 132. The cuts below rely on these places: 133 keeps one byte of
    // the exponent, 131 with a zero added gives it a length of none, and 100 ends within the
    // modulus.
    ASSERT_EQ(file[130], 0x65);
    const sim::Bytes whole = file;
    const auto cut = [&](size_t size, sim::Bytes tail = {}) {
        sim::Bytes content(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        content.insert(content.end(), tail.begin(), tail.end());
        return content;
    };
    // Without a certificate, a file that can't be taken leaves the key without a public key.
    for (const auto& [name, content, read] :
         {std::tuple{"whole", whole, true}, std::tuple{"exponent cut", cut(133), false},
          std::tuple{"exponent of no bytes", cut(131, {0x00}), false}, std::tuple{"modulus cut", cut(100), false}}) {
        SCOPED_TRACE(name);
        file = content;
        EXPECT_EQ(dynamic_cast<ITokenKey&>(rig.Reopen().GetTokenKey(0)).GetPublicKey() != nullptr, read);
    }
}

TEST_F(TimeCOSCard, ChangesThePinOnlyOnThePinPadWhereEitherValueIsEmpty) {
    PKCS15Token& token = *rig.token;
    // This reader has no PIN pad: neither value may go to the card filled up with FF.
    for (const auto& [oldPin, newPin] : {std::pair{Blob(test::kUserPin), Blob()}, std::pair{Blob(), Blob("654321")}}) {
        rig.card.ForgetCommands();
        EXPECT_NE(ErrorOf([&] { token.ChangeUserPin(oldPin, newPin); }), "no error");
        // 8024 starts the command that changes the PIN. The error alone would not show that the
        // card never got the padded value.
        EXPECT_EQ(rig.card.CountCommands("8024"), 0u);
    }
    // A typed value is held to the lengths before the reader is asked.
    EXPECT_EQ(ErrorOf([&] { token.ChangeUserPin({}, Blob("123456789")); }), "wrong PIN length");
    rig.Reopen();
    // The old PIN still opens the card, so none of the refused changes took effect.
    rig.token->VerifyUserPin(Blob(test::kUserPin));
}

TEST_F(TimeCOSCard, TakesA6984ToVerifyAsARefusalAndNotAsABlockedPin) {
    PKCS15Token& token = *rig.token;
    // The fault holds for one command. The text expected here differs from "PIN locked", which
    // would tell the user that the tries are used up.
    rig.card.InjectOn("0020", sim::fault::Status(0x6984));
    EXPECT_EQ(CardErrorOf([&] { token.VerifyUserPin(Blob(test::kUserPin)); }),
              "verify pin failure, SCardPIN::VerifyPin, 6984");
    rig.card.InjectOn("8024", sim::fault::Status(0x6984));
    EXPECT_EQ(CardErrorOf([&] { token.ChangeUserPin(Blob(test::kUserPin), Blob("654321")); }),
              "verify pin failure, SCardPIN::VerifyPin, 6984");
    // With both faults spent, the same PIN is accepted, which a blocked PIN would not be.
    token.VerifyUserPin(Blob(test::kUserPin));
}

TEST_F(TimeCOSCard, LeavesTheSOPinToTheCard) {
    PKCS15Token& token = *rig.token;
    rig.card.ForgetCommands();
    // No command is sent, so a return without error says nothing about the value. On this card the
    // SO PIN is put to the test when the user PIN is unlocked, where a wrong one is answered with
    // "wrong PIN entered".
    token.VerifySOPin(Blob("anything"));
    EXPECT_EQ(rig.card.CountCommands(), 0u);
    EXPECT_EQ(token.GetSOPinRetries(), -1);
    EXPECT_EQ(ErrorOf([&] { token.ChangeSOPin(Blob(test::kSoPin), Blob("87654321")); }), "function not supported.");
}

class FeitianToken : public testing::Test {
protected:
    // Entry 1 of the same list has to remain the Feitian family, whose class name the expected
    // errors contain.
    test::PKCS15Card rig{test::TimeCOSPKCS15Families()[1]};
};

TEST_F(FeitianToken, DeletesNoFileThatAKeyNamesOutsideItsDF) {
    rig.token->GenerateKeyPair(Named("k", "k"), Named("k", "k"), 1024);
    sim::File& application = *rig.Application().Files().FindByName(sim::Hex("A000000063504B43532D3135"));
    const Blob publicKeys = pkcs15::LastFileId(rig.token->GetPuKDFPath());
    // Another program's key whose path of two bytes is that of the application's directory of public keys.
    PKCS15PrivateKeyObject theirs = *rig.token->GetPKCS15PrKeyObj(0);
    theirs.iD = Blob("theirs");
    theirs.path().efidOrPath = publicKeys;
    PKCS15PrKDF keys;
    keys.AddObject(rig.token->GetPKCS15PrKeyObj(0)->Export());
    keys.AddObject(theirs.Export());
    const Blob body = keys.Export();
    const Blob content = short2blob(static_cast<uint16_t>(body.size())) + body;
    sim::Bytes& file = application.Child(blob2short(pkcs15::LastFileId(rig.token->GetPrKDFPath())))->content;
    std::fill(std::copy(content.begin(), content.end(), file.begin()), file.end(), 0x00);

    PKCS15Token& token = rig.Reopen();
    EXPECT_EQ(CardErrorOf([&] { token.DeletePrKey(Blob("theirs")); }), "Wrong path, FeitianP15Token::DeletePuKey, 0");
    // The entry that can't be deleted singly does not stop DeleteAll: both private keys leave the
    // directory, while the file that the foreign path names stays.
    token.DeleteAll();
    EXPECT_NE(application.Child(blob2short(publicKeys)), nullptr);
    EXPECT_EQ(token.GetPKCS15PrKeyObjCount(), 0u);
    EXPECT_EQ(rig.Reopen().GetPKCS15PuKeyObjCount(), 0u);
}

TEST_F(FeitianToken, SendsThePrivateExponentWithoutSignByteAndPresentsPinsInTheMF) {
    const test::OpenSslKey& key = test::SmallKey();
    const Blob d = key.Number("d");
    rig.card.ForgetCommands();
    rig.token->ImportRSAKeyPairCRT(Named("i", "i"), Named("i", "i"), key.Number("rsa-factor1"),
                                   key.Number("rsa-factor2"), Blob{0x00} + d, key.Number("e"));
    // The exponent was handed over with a zero byte in front. The search asks for d directly after
    // 4f01, so it fails if that byte was sent too.
    EXPECT_TRUE(std::ranges::any_of(rig.card.Commands(), [&](const std::string& command) {
        return command.starts_with("80e70300") && command.find("4f01" + blob2hex(d)) != std::string::npos;
    }));
    // Signing and deciphering alike name algorithm 84 and the key's file: 80 01 84 81 02 fid.
    ASSERT_EQ(rig.token->GetPKCS15PrKeyObj(0)->iD, Blob("i"));
    // The length 07 covers the three bytes 80 01 84 and the four of tag 81 with the file id.
    const std::string environment =
        "002241b8078001848102" + blob2hex(pkcs15::LastFileId(rig.token->GetPKCS15PrKeyObj(0)->valuePath()));
    rig.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(*rig.token->FindTokenKey(Blob("i")), key);
    const auto environments = std::ranges::count_if(
        rig.card.Commands(), [](const std::string& command) { return command.starts_with("002241b8"); });
    // Signing and deciphering set the environment at least once each. As many commands equal the
    // expected one as there are in all, so none of them names another algorithm or file.
    EXPECT_GE(environments, 2);
    EXPECT_EQ(std::ranges::count(rig.card.Commands(), environment), environments);
    // This fault lasts until ClearFaults, which has to come before the card is used further.
    rig.card.InjectOn("002241b8", sim::fault::Status(sw::WrongData), sim::Card::kForever);
    EXPECT_EQ(CardErrorOf([&] { rig.token->FindTokenKey(Blob("i"))->ManageSecurityEnvironment(key_usage::Decrypt); }),
              "MSE failure (Mode SET), FeitianP15TokenKey::ManageSecurityEnvironment, 6a80");
    rig.card.ClearFaults();

    // The PINs are the card's own, which the MF holds.
    rig.card.ForgetCommands();
    rig.token->VerifyUserPin(Blob(test::kFeitianUserPin));
    const auto& commands = rig.card.Commands();
    const auto verify =
        std::ranges::find_if(commands, [](const std::string& command) { return command.starts_with("0020"); });
    // Both checks must come before the last line: it steps back from the found command, which
    // needs one before it, and nothing may be found at the end.
    ASSERT_NE(verify, commands.begin());
    ASSERT_NE(verify, commands.end());
    // 3f00 is the id of the MF. It has to be selected directly before the PIN is presented, or the
    // card would look for the PIN in the application's DF.
    EXPECT_EQ(*std::prev(verify), "00a40000023f00");
}

}  // namespace
}  // namespace tul
