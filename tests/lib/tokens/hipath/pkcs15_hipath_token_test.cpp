/*
 * Runs the HiPath token against a simulated card and compares what it reports with what lies on
 * the chip. HiPathChip owns the sandbox, the reader and the installed card. A test puts objects on
 * it either through a logged-in token or as raw records and files of another writer, for which the
 * free functions build the DER entries. Such raw content is issued before the token under test is
 * opened, and most checks are made on a token opened after another reset, which has to rebuild its
 * lists from the card. The card's command log, injected refusals, snapshots and free memory show
 * which commands went out and what a failed or refused operation left behind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tables/library.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "sim/cardos/issuer.h"
#include "sim/core/tlv.h"
#include "tests/lib/os/cardos/scripted_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The HiPath layout as our installer writes it onto the simulated CardOS V4 chip, opened anew after each reset.

namespace tul {
namespace {

using test::ErrorOf;
using test::Named;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

const Blob kSoPin(test::kSoPin);
const Blob kUserPin(test::kUserPin);
// The installer gets this number and the first test reads it back from the AODF. It differs from
// the 4 that PinObject encodes, so the two sources of a minimum can be told apart.
constexpr size_t kMinUserPinLength = 5;

/// A V4 chip with the HiPath application of our installer, reset, and the full tables.
struct HiPathChip {
    /// Without `withRSA2048` the chip gets no package for keys over 1024 bits.
    explicit HiPathChip(bool withRSA2048 = true)
        : card(static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kV4)))) {
        // The settings and the image files are in place before the library is initialised and the
        // installer runs.
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        sim::cardos::WriteStandInImages(sandbox.Path("images"));
        InitializeLibrary();
        test::OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, {}, kSoPin, kUserPin, {}, 0, withRSA2048 ? 1 : 0, 3,
                                                             kMinUserPinLength);
        // Resetting the card drops the login and the file selection that the installation left, so
        // a test starts from the state a user finds after inserting the card.
        reader.Reinsert();
    }

    /// Appends records to a directory of the application and files to one of its DFs, with the chip's own commands.
    /// The administrator's PIN, which our installer leaves as zeros, opens the AODF.
    void Issue(std::string_view directory, std::initializer_list<sim::Bytes> records) {
        sim::cardos::Issuer issuer(card);
        // The VERIFY comes first, while nothing else has been selected or switched since the
        // caller's last command; the appends below depend on the right it gives.
        issuer.Send("00200073", sim::Bytes(10, 0x00));
        // This command toggles the life cycle phase of the chip. It is sent once before and once
        // after the work, so that the chip ends in the phase in which it began; an extra or a
        // missing one would leave the token under test in the wrong phase.
        issuer.Send("80100000");
        // SELECT with P1 04 takes the application by name, and P1 02 in the next command looks for
        // the directory below the DF just selected, so the order of the two can't be changed.
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        issuer.Send("00a4020c", sim::Hex(directory));
        uint8_t number = 1;
        for (const sim::Bytes& object : records) {
            // A used record is its number, its length and the DER object: a first object of 40
            // bytes becomes 01 28 and the 40 bytes. The length is one byte, so an object must stay
            // below 256 bytes. An empty object stands for a free record, 00 00.
            const sim::Bytes record =
                object.empty() ? sim::Bytes{0x00, 0x00}
                               : sim::Join({sim::Bytes{number, static_cast<uint8_t>(object.size())}, object});
            issuer.Send("00e20000", record);
            // A free record uses up a number too: of three objects with an empty one in the
            // middle, the last gets 03. Counting starts at 1 in each call, even if the directory
            // already has records.
            ++number;
        }
        issuer.Send("80100000");
    }

    // Creates the file below one of the application's DFs, which must exist already, and makes it
    // exactly as large as its content. The test that has such a file erased passes an access
    // string of its own in place of the default.
    void IssueFile(std::string_view df, uint16_t id, const sim::Bytes& content,
                   std::string_view access = "000000ffffff000000") {
        sim::cardos::Issuer issuer(card);
        issuer.Send("80100000");
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        // P1 01 selects a DF below the current one, so the application has to be selected first.
        // The new EF then lands in this DF.
        issuer.Send("00a4010c", sim::Hex(df));
        issuer.CreateWritten(id, content, content.size(), access);
        issuer.Send("80100000");
    }

    /// A CRT key of 1024 bits in key DF 4B01 of DF 5072, as the chip keeps it, beside its record EF 5501.
    void IssueKey(const test::OpenSslKey& key) {
        sim::cardos::Issuer issuer(card);
        issuer.Send("80100000");
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        issuer.Send("00a4010c", sim::Hex("5072"));
        issuer.Create(0x38, 0x4b01, 1024, "000000000000000000");
        // The order of the names is the order of the object numbers: rsa-factor1 goes to object 20
        // and rsa-coefficient1 to 24. Swapping two names would give the chip a wrong CRT number
        // under a valid object number, which shows up only as a bad signature.
        const char* parts[] = {"rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2", "rsa-coefficient1"};
        for (uint8_t i = 0; i < 5; ++i) {
            const Blob part = key.Number(parts[i]);
            issuer.PutObject(static_cast<uint8_t>(0x20 + i), 0x01, i < 4 ? "22000a4fffff0000" : "02000a4fffff0000",
                             "00 0000000000000000", sim::Bytes(part.begin(), part.end()));
        }
        // The EF is made but gets no record here. The test that uses this key compares the results
        // with the OpenSSL key it came from, not with a public key read from the card.
        issuer.Create(0x05, 0x5501, 300, "000000000000000000");
        issuer.Send("80100000");
    }

    /// A new token, with the user logged in.
    std::unique_ptr<PKCS15HiPathToken> Reopen() {
        // The reset comes before the token is opened, so the new token starts with no login and
        // with lists read from the card. In an assignment such as `token = chip.Reopen()` the old
        // token is still alive while the new one is opened, and is destroyed afterwards; its login
        // on the card has ended with the reset.
        reader.Reinsert();
        auto token = test::OpenToken<PKCS15HiPathToken>();
        token->VerifyUserPin(kUserPin);
        return token;
    }

    /// The records of a directory of the application; a file that is not there has none.
    std::vector<Blob> Records(uint16_t directory) {
        // Reads through a card OS object of its own and without a PIN, so the result doesn't
        // depend on the lists that a token under test holds in memory.
        auto os = test::OpenCardOS<CardOS_V4>();
        os->SelectApp(hex2blob(kApplication));
        std::vector<Blob> records;
        os->SelectFile(SelectType::EF, directory);
        // Record numbers start at 1, and the bound keeps the counter from wrapping to 0 on a
        // directory that is full.
        for (uint8_t number = 1; number < UINT8_MAX; ++number) {
            Blob record = os->ReadRecord(number);
            // Past the last record the read gives an empty blob. A free record reads as 00 00,
            // which is not empty, so it is kept in the result and the positions match the record
            // numbers minus one.
            if (record.empty()) break;
            records.push_back(std::move(record));
        }
        return records;
    }

    /// Whether the DF of the application holds that file.
    bool Exists(uint16_t df, uint16_t id) {
        auto os = test::OpenCardOS<CardOS_V4>();
        os->SelectApp(hex2blob(kApplication));
        // This selection stands outside ErrorOf: the DF itself must be there, or the exception
        // ends the test instead of giving false.
        os->SelectFile(SelectType::DF, df);
        // Both kinds are tried because the same id can name either: 4B01 is a key DF below 5072
        // and a plain EF below 5075. Any error of both selections counts as absent, whatever its
        // status.
        return ErrorOf([&] { os->SelectFile(SelectType::EF, id); }) == "no error" ||
               ErrorOf([&] { os->SelectFile(SelectType::DF, id); }) == "no error";
    }

    // The name of a PKCS #15 application: the registered prefix A000000063 followed by the ASCII
    // text PKCS-15.
    static constexpr auto kApplication = "A000000063504B43532D3135";

    // The order of these members matters. The card is a reference to what the reader's Insert
    // returns, so the reader must be constructed before it, and the sandbox, declared first,
    // outlives both.
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::cardos::CardOsCard& card;
};

// Tag 0C is the UTF8String in which PKCS #15 keeps labels.
sim::Bytes Utf8(std::string_view text) {
    return sim::Tlv(0x0c, sim::Ascii(text));
}

/// A certificate object whose value is the EF 4304/id of `size` bytes.
sim::Bytes CertificateObject(std::string_view label, uint8_t iD, uint16_t id, size_t size) {
    // The path names the file, an index of 0 and, under tag 80, the number of bytes: for file 4301
    // with 600 bytes these are 04 04 43 04 43 01, 02 01 00 and 80 02 02 58. The token takes the
    // size of the value from here, so it has to match the file that IssueFile made.
    const sim::Bytes path = sim::Tlv(0x30, {sim::Tlv(0x04, sim::Join({sim::Hex("4304"), sim::BigEndian16(id)})),
                                            sim::Tlv(0x02, sim::Bytes{0x00}), sim::Tlv(0x80, sim::BigEndian16(size))});
    return sim::Tlv(0x30, {sim::Tlv(0x30, Utf8(label)), sim::Tlv(0x30, sim::Tlv(0x04, sim::Bytes{iD})),
                           sim::Tlv(0xa1, sim::Tlv(0x30, path))});
}

/// A private RSA key object in key DF 4B0n of DF 5072, for signing and deciphering, with the modulusLength value
/// given and, unless `referenced` is false, the key reference.
sim::Bytes PrivateKeyObject(std::string_view label, uint8_t iD, uint8_t reference, const sim::Bytes& modulusLength,
                            bool referenced = true) {
    // The flags 07 80 are a bit string with seven unused bits in which bit 0, private, is set. The
    // 01 after it is the identifier of the PIN that guards the object.
    const sim::Bytes common =
        sim::Tlv(0x30, {Utf8(label), sim::Tlv(0x03, sim::Hex("0780")), sim::Tlv(0x04, sim::Bytes{0x01})});
    // The usage 05 60 has five unused bits and sets bits 1 and 2, decrypt and sign. Without a
    // reference the empty bytes add nothing to the sequence, so the field is absent rather than
    // empty.
    const sim::Bytes key = sim::Tlv(0x30, {sim::Tlv(0x04, sim::Bytes{iD}), sim::Tlv(0x03, sim::Hex("0560")),
                                           referenced ? sim::Tlv(0x02, sim::Bytes{reference}) : sim::Bytes{}});
    // Builds the hex text from decimal digits: reference 1 gives 50724b015501. It therefore holds
    // for references 1 to 9; a two-digit one would shift the digits and name other files.
    const sim::Bytes path = sim::Hex("50724b0" + std::to_string(reference) + "550" + std::to_string(reference));
    // The modulus length goes in as raw bytes, so that a test can also give it in an unusual
    // encoding, such as one with three bytes.
    const sim::Bytes attributes = sim::Tlv(0x30, {sim::Tlv(0x30, sim::Tlv(0x04, path)), sim::Tlv(0x02, modulusLength)});
    return sim::Tlv(0x30, {common, key, sim::Tlv(0xa1, attributes)});
}

/// A PIN object of the AODF with that label and pinReference value, of 4 to 16 characters unless `maxLength` is
/// left out, and stored in `storedLength` bytes.
sim::Bytes PinObject(std::string_view label, const sim::Bytes& reference, bool maxLength = true,
                     uint8_t storedLength = 0x00) {
    // An empty element vanishes when the sequence is put together, so the optional maximum is left
    // out altogether and not written as zero.
    const sim::Bytes max = maxLength ? sim::Tlv(0x02, sim::Bytes{0x10}) : sim::Bytes{};
    // Each PIN object made here has the same flags, 99, in which bit 7, the one for a security
    // officer's PIN, is set. If the token went by the flags, all of them would become officer
    // PINs, so the tests can tell that it goes by the label.
    const sim::Bytes attributes = sim::Tlv(
        0x30, {sim::Tlv(0x03, sim::Hex("0099")), sim::Tlv(0x0a, sim::Bytes{0x01}), sim::Tlv(0x02, sim::Bytes{0x04}),
               sim::Tlv(0x02, sim::Bytes{storedLength}), max, sim::Tlv(0x80, reference)});
    return sim::Tlv(0x30, {sim::Tlv(0x30, Utf8(label)), sim::Tlv(0x30, sim::Tlv(0x04, sim::Bytes{0x05})),
                           sim::Tlv(0xa1, attributes)});
}

/// Whether the layout is detected on a card OS of class OS whose card answers every command with `status`, and how
/// many commands went to the card.
template <class OS>
std::pair<bool, size_t> DetectedOn(std::string status) {
    auto access = std::make_unique<test::ScriptedCard>();
    // The reference is taken before the ownership moves into the card OS below. It stays valid as
    // long as `os` lives, which is until the end of this function.
    test::ScriptedCard& card = *access;
    // The card OS's own queries go unanswered.
    card.AnswerAll([status](const std::string& command) { return command.starts_with("00a4") ? status : "6a88"; });
    OS os(std::move(access));
    // Counted after the construction, so the queries that the card OS sends on its own account
    // don't add to the detection's count.
    const size_t before = card.Sent().size();
    const bool detected = DetectPKCS15HiPathToken(os);
    return {detected, card.Sent().size() - before};
}

TEST(PKCS15HiPathToken, OpensAfterAResetAndLogsInWithTheGivenPins) {
    HiPathChip chip;
    auto token = test::OpenToken<PKCS15HiPathToken>();
    EXPECT_EQ(token->GetProfileName(), blob2string(token->GetTokenInfo()->label));
    // Without this check the comparison above would also pass with two empty names.
    EXPECT_FALSE(token->GetProfileName().empty());
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);

    // The AODF is a record file of three PINs: the user's, the security officer's and the secondary one.
    const auto& user = dynamic_cast<SCardPIN&>(token->GetUserPin());
    const auto& so = dynamic_cast<SCardPIN&>(token->GetSOPin());
    // The references 81 and 82 have the high bit set, which marks a PIN that belongs to the
    // selected DF. The application is therefore also the path at which the PIN is verified.
    EXPECT_EQ(user.GetReference(), 0x81);
    EXPECT_EQ(so.GetReference(), 0x82);
    EXPECT_EQ(user.GetPath(), hex2blob("A000000063504B43532D3135"));
    EXPECT_EQ(token->GetUserPinLengths().min, kMinUserPinLength);
    EXPECT_EQ(token->GetUserPinLengths().max, 16u);

    EXPECT_FALSE(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }).empty());
    token->VerifyUserPin(kUserPin);
    // The login of the user is dropped first, so the officer's PIN is checked on a card where
    // nobody is logged in. A refusal throws, and the uncaught exception fails the test.
    token->ResetSecurityState();
    token->GetSOPin().VerifyPin(kSoPin);
}

TEST(PKCS15HiPathToken, ListsTheObjectsOfItsRecordsAndSkipsFreeOnes) {
    HiPathChip chip;
    const auto first = test::OpenSslKey::Rsa(1024);
    const Blob certificate = first.Certificate("first");
    const Blob other = test::OpenSslKey::Rsa(1024).Certificate("second");
    chip.IssueFile("4304", 0x4301, sim::Bytes(certificate.begin(), certificate.end()));
    chip.IssueFile("4304", 0x4302, sim::Bytes(other.begin(), other.end()));
    // The records become 1, free and 3. The token has to go on past the free one, or the second
    // certificate would be missing.
    chip.Issue("4404", {CertificateObject("first", 0x45, 0x4301, certificate.size()),
                        {},
                        CertificateObject("second", 0x46, 0x4302, other.size())});
    // The key has the iD of the first certificate, which is how the token finds the certificate of
    // a key. No key is put on the chip: listing needs the entry alone, and the 2048 bits checked
    // below can come from nowhere else.
    chip.Issue("4400", {PrivateKeyObject("signing", 0x45, 1, sim::BigEndian16(2048))});
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 2u);
    // Index 1 is the object in record 3, since free records take no index.
    EXPECT_EQ(token->GetPKCS15CertObj(1)->label, Blob("second"));
    // The size is the one named in the entry, so no file has to be read for it.
    EXPECT_EQ(token->GetValueSize(*token->GetPKCS15CertObj(0)), certificate.size());
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->GetCertificate(1).value, other);

    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    auto* key = dynamic_cast<PKCS15TokenKey*>(&token->GetTokenKey(0));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetParam(KeyParam::KeySize), 2048);
    EXPECT_EQ(key->GetCertificatePath(), hex2blob("43044301"));
    EXPECT_EQ(key->GetCertificate(), certificate);
    // Written out because both the message and the place of the exception are checked. ADD_FAILURE
    // only records a failure and throws nothing, so it doesn't end up in the handler.
    try {
        token->GetValueSize(*token->GetPKCS15PrKeyObj(0));
        ADD_FAILURE() << "a key has a size";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Wrong object");
        EXPECT_STREQ(error.where(), "PKCS15HiPathToken::GetValueSize");
    }
}

TEST(PKCS15HiPathToken, TakesOnlyPinObjectsWithATwoByteReferenceAndOnlyTheLabelSOPinForTheOfficer) {
    HiPathChip chip;
    const struct {
        const char* label;
        const char* reference;
        // The cases differ from the accepted label by a trailing space or by lower case, and in
        // the fourth row by a reference of one byte, which makes the object unusable as a PIN even
        // with the right label.
        std::optional<PinKind> kind;  // none: no PIN
    } pins[] = {
        {"SO-PIN", "0083", PinKind::SO}, {"SO-PIN ", "0084", PinKind::User}, {"so-pin", "0085", PinKind::User},
        {"SO-PIN", "86", std::nullopt},  {"other", "0187", PinKind::User},
    };
    std::vector<sim::Bytes> objects;
    // Issue takes an initializer list, which can't be made from a vector. The elements are
    // therefore written out in the call below, and a row added to the table has to be added there
    // too.
    for (const auto& pin : pins) objects.push_back(PinObject(pin.label, sim::Hex(pin.reference)));
    // After the three PINs of the installer.
    chip.Issue("4408", {objects[0], objects[1], objects[2], objects[3], objects[4]});
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    // The PINs of the installer have the indexes 0 to 2.
    size_t index = 3;
    for (const auto& pin : pins) {
        SCOPED_TRACE(pin.label + std::string(" ") + pin.reference);
        // A row without a PIN doesn't move the index on. If the token took such an object after
        // all, the following rows would meet the wrong PIN and the final count would be one too
        // high.
        if (!pin.kind) continue;
        ASSERT_LT(index, token->GetPINCount());
        const auto& made = dynamic_cast<SCardPIN&>(token->GetPIN(index++));
        EXPECT_EQ(made.GetKind(), *pin.kind);
        // Only the last byte of the reference reaches the card: 0187 becomes 87, just as 0083
        // becomes 83.
        EXPECT_EQ(made.GetReference(), hex2blob(pin.reference).back());
    }
    EXPECT_EQ(token->GetPINCount(), index);
}

TEST(PKCS15HiPathToken, TakesThePinsStoredLengthAsItsLongestWithoutAMaximumLength) {
    HiPathChip chip;
    // The user PIN of another writer, without maxLength: were its longest length 0, callers would refuse every PIN.
    const sim::Bytes user = PinObject("User PIN", sim::Hex("0081"), false, 0x08);
    // The same steps as in Issue, which can only append. Here the record of the installer's user
    // PIN has to be replaced, so that the token doesn't find two of them.
    sim::cardos::Issuer issuer(chip.card);
    issuer.Send("00200073", sim::Bytes(10, 0x00));
    issuer.Send("80100000");
    issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
    issuer.Send("00a4020c", sim::Hex("4408"));
    // UPDATE RECORD with P1 01 and P2 04 addresses record 1 by its number. The content has the
    // same form as an appended record: number, length, object.
    issuer.Send("00dc0104", sim::Join({sim::Bytes{0x01, static_cast<uint8_t>(user.size())}, user}));
    issuer.Send("80100000");
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    // The minimum is the 4 of the new object instead of the installer's 5, which shows that the
    // replaced record was read. The maximum is the stored length of 8.
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{4, 8}));
    EXPECT_EQ(token->GetSOPinLengths().max, 16u) << "the officer's PIN keeps its own";
}

TEST(PKCS15HiPathToken, IsDetectedOnCardOSM4ItselfThatHasTheApplication) {
    // The application, the DF of its last directory, which its installer makes last, and the MF.
    EXPECT_EQ(DetectedOn<CardOS_M4>("9000"), std::pair(true, size_t{3}));
    // After the first selection has failed, nothing more is asked of a card that doesn't have the
    // application.
    EXPECT_EQ(DetectedOn<CardOS_M4>("6a82"), std::pair(false, size_t{1}));
    // The EC chip's card OS derives from the M4's, but is no card of this layout: nothing is sent to it.
    EXPECT_EQ(DetectedOn<CardOS_M4_ECC>("9000"), std::pair(false, size_t{0}));
}

TEST(PKCS15HiPathToken, SignsWithAKeyOfTheCardThatOpenSslVerifies) {
    HiPathChip chip;
    const auto key = test::OpenSslKey::Rsa(1024);
    const Blob certificate = key.Certificate("signing");
    // Key, certificate file and both entries are issued by hand, so this covers a card that
    // another program filled: the token wrote none of it.
    chip.IssueKey(key);
    chip.IssueFile("4304", 0x4301, sim::Bytes(certificate.begin(), certificate.end()));
    chip.Issue("4404", {CertificateObject("signing", 0x45, 0x4301, certificate.size())});
    // With no key reference the key has the first; a modulusLength of three bytes counts as 1024 bits.
    chip.Issue("4400", {PrivateKeyObject("signing", 0x45, 1, sim::Hex("000800"), /*referenced=*/false)});
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    // The three bytes 00 08 00 would be 2048 as a number. The 1024 thus shows that the length of
    // the field decides here and not its value.
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::KeySize), 1024);
    // The OpenSSL key is the one whose numbers were put on the chip, so a swapped CRT part or a
    // wrong key reference makes the verification fail.
    test::ExpectSignsAndDecrypts(token->GetTokenKey(0), key);
}

TEST(PKCS15HiPathToken, WritesCertificatesIntoFreedRecords) {
    HiPathChip chip;
    const Blob first = test::OpenSslKey::Rsa(1024).Certificate("first");
    const Blob second = test::OpenSslKey::Rsa(1024).Certificate("second");
    const Blob third = test::OpenSslKey::Rsa(1024).Certificate("third");
    {
        auto token = test::OpenToken<PKCS15HiPathToken>();
        token->VerifyUserPin(kUserPin);
        // Written before the list is first counted, it is listed once.
        token->WriteCertificate(first, Blob{0x45}, Blob("first"));
        EXPECT_EQ(token->GetCertificateCount(), 1u);
        token->WriteCertificate(second, Blob{0x46}, Blob("second"));
        // Leaves record 1 free and record 2 in place. The token's own list must follow at once, as
        // the next line counts without reopening.
        token->DeleteCertificate(Blob{0x45});
        EXPECT_EQ(token->GetCertificateCount(), 1u);
        token->WriteCertificate(third, Blob{0x47}, Blob("third"));
    }
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    // The third took the record that the first had left free.
    EXPECT_EQ(token->GetCertificate(0).value, third);
    EXPECT_EQ(token->GetCertificate(1).value, second);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    auto os = test::OpenCardOS<CardOS_V4>();
    os->SelectApp(hex2blob("A000000063504B43532D3135"));
    os->SelectFile(SelectType::EF, 0x4404);
    // A used record starts with its number, so the freed one has got its 01 back in place of the
    // 00.
    EXPECT_EQ(os->ReadRecord(1).slice(0, 1), Blob{0x01});
    // An empty answer means there is no third record: the directory didn't grow for the third
    // certificate.
    EXPECT_EQ(os->ReadRecord(3), Blob());

    // Anyone reads a certificate, but only the user changes it.
    const Blob path = token->GetPKCS15CertObj(0)->valuePath();
    // The value path is two file ids of two bytes each, first the DF and then the EF.
    os->SelectFile(SelectType::DF, path.slice(0, 2));
    EXPECT_EQ(os->ReadBinary(path.slice(2)).slice(0, third.size()), third);
    // The card was reset before this token was opened and no PIN has been given since, so the chip
    // itself must refuse the write.
    EXPECT_THROW(os->UpdateBinary(path.slice(2), Blob(4, 0x00), 0), SmartcardException);
}

TEST(PKCS15HiPathToken, ProbesAFreeFileIdAsADFAndThenAsAnEF) {
    HiPathChip chip;
    auto token = chip.Reopen();
    // Forgetting the log after the login leaves in it just what the write sends.
    chip.card.ForgetCommands();
    token->WriteData(Blob("data"), Blob("application"), Blob("value"), false);
    std::vector<std::string> probes;
    for (const std::string& command : chip.card.Commands()) {
        // Later commands also contain the id 4401, which is now that of the new file, so the
        // search ends where the file is created.
        if (command.substr(0, 4) == "00e0") break;  // The file is made.
        if (command.substr(0, 4) == "00a4" && command.find("4401") != std::string::npos) probes.push_back(command);
    }
    // The same id is tried with P1 01 for a DF and P1 02 for an EF. Neither selection finds the
    // other kind, so one probe alone could take an id that is in use.
    EXPECT_THAT(probes, ElementsAre("00a4010002440100", "00a4020002440100"));
}

TEST(PKCS15HiPathToken, KeepsAPrivateDataObjectBehindTheUserPin) {
    HiPathChip chip;
    const Blob secret("kept behind the PIN");
    {
        auto token = test::OpenToken<PKCS15HiPathToken>();
        token->VerifyUserPin(kUserPin);
        token->WriteData(Blob("public"), Blob("app"), Blob("for anyone"), false);
        token->WriteData(Blob("private"), Blob("app"), secret, true);
    }
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetPKCS15DataObjCount(), 2u);
    const Blob publicPath = token->GetPKCS15DataObj(0)->valuePath();
    const Blob privatePath = token->GetPKCS15DataObj(1)->valuePath();
    // The first data object gets the first id, 4401, in DF 4444. The directory of public keys has
    // the same id but lies in the application itself, so the two don't clash.
    EXPECT_EQ(publicPath, hex2blob("44444401"));
    EXPECT_EQ(token->ReadEF(publicPath), Blob("for anyone"));
    // Without the PIN the read gives an empty blob and no exception. A caller can't tell this
    // apart from an empty file by the result alone.
    EXPECT_EQ(token->ReadEF(privatePath), Blob());
    token->VerifyUserPin(kUserPin);
    EXPECT_EQ(token->ReadEF(privatePath), secret);

    // A data object is named by its path and not by an iD. The user is logged in at this point,
    // which the deletion needs.
    token->DeleteData(publicPath);
    chip.reader.Reinsert();
    auto reopened = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(reopened->GetPKCS15DataObjCount(), 1u);
    EXPECT_EQ(reopened->GetPKCS15DataObj(0)->label, Blob("private"));
}

// What a deletion leaves in a directory. The record stays in the file, so the records after it
// keep their numbers, and a later object can take its place.
const Blob kFreeRecord{0x00, 0x00};

TEST(PKCS15HiPathToken, GeneratesKeysInKeyDFsOfTheirOwnWithThePublicKeysBeside) {
    HiPathChip chip;
    auto token = chip.Reopen();
    // The first list of a pair describes the private key and the second one the public key; the
    // exponent is read from the second.
    AttributeList withExponent = Named("small, public");
    withExponent.SetAttribute(CKA_PUBLIC_EXPONENT, hex2blob("010001"));
    withExponent.SetBoolAttribute(CKA_VERIFY, true);
    // Generated keys have the usual usage, whatever is asked for.
    AttributeList signOnly = Named("small", "s");
    signOnly.SetBoolAttribute(CKA_SIGN, true);
    chip.card.ForgetCommands();
    token->GenerateKeyPair(signOnly, withExponent, 1024);
    // A short command with the exponent encoded; a large key's goes as an extended one.
    EXPECT_THAT(chip.card.Commands(), Contains("004680000d20015501000000180400010001"
                                               "00"));
    // The key DF and, in it, the record EF of the public key, with the layout's control parameters.
    EXPECT_THAT(chip.card.Commands(), Contains("00e0000022"
                                               "62208102040082063821"
                                               "00fe00028302"
                                               "4b01"
                                               "850301446a"
                                               "8609000000ffff01010000"));
    // Tag 80 asks for 0108, which is 264 bytes, and tag 83 names the file 5501 that the private
    // key's path ends with.
    EXPECT_THAT(chip.card.Commands(), Contains("00e0000020"
                                               "621e8002010882060521"
                                               "00fe00028302"
                                               "5501"
                                               "850101"
                                               "8609000101010101010101"));
    AttributeList largePublic = Named("large, public");
    largePublic.SetAttribute(CKA_PUBLIC_EXPONENT, hex2blob("010001"));
    chip.card.ForgetCommands();
    token->GenerateKeyPair(Named("large", "l"), largePublic, 2048);
    // Its exponent goes as it is given.
    EXPECT_THAT(chip.card.Commands(), Contains("00468000"
                                               "00000b"
                                               "2002550200000018"
                                               "010001"
                                               "0000"));
    // A transparent key EF with room for the template, 2 x (256 + 32) bytes, and five placeholders of 128 bytes FF.
    EXPECT_THAT(chip.card.Commands(),
                Contains(testing::AllOf(testing::StartsWith("00e00000"), testing::HasSubstr("80020240"),
                                        testing::HasSubstr("83025502"))));
    // One placeholder is a length byte 80 and 128 bytes FF, written as 256 hex digits. A CRT
    // number of a 2048-bit key has 128 bytes, and there are five such numbers.
    const std::string placeholder = "80" + std::string(2 * 128, 'f');
    EXPECT_EQ(std::count_if(chip.card.Commands().begin(), chip.card.Commands().end(),
                            [&](const std::string& command) {
                                return command.starts_with("00da016e") && command.ends_with(placeholder);
                            }),
              5);

    // The number of the pair runs through all its names: key DF 4B02, file 5502, reference 02 and
    // the public key's file 4B02 in DF 5075. Only the private key's path goes down to an EF inside
    // the key DF.
    const struct {
        const char* iD;
        const char* privatePath;
        uint8_t reference;
        const char* publicPath;
        int32_t bits;
    } keys[] = {{"s", "50724b015501", 0x01, "50754b01", 1024}, {"l", "50724b025502", 0x02, "50754b02", 2048}};
    token = chip.Reopen();
    ASSERT_EQ(token->GetPKCS15PrKeyObjCount(), 2u);
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i].iD);
        const auto privateKey = token->GetPKCS15PrKeyObj(i);
        const auto publicKey = token->GetPKCS15PuKeyObj(i);
        EXPECT_EQ(privateKey->valuePath(), hex2blob(keys[i].privatePath));
        EXPECT_EQ(privateKey->keyReference, Blob{keys[i].reference});
        // Read as bit strings of PKCS #15: 03B8 sets sensitive, always sensitive, never
        // extractable and local. 0264 is decrypt, sign and unwrap, and 018A encrypt, wrap and
        // verify. The pair asked for signing and verifying alone gets the same values as the
        // other.
        EXPECT_EQ(privateKey->accessFlags, hex2blob("03B8"));
        EXPECT_EQ(privateKey->usage, hex2blob("0264"));
        EXPECT_EQ(publicKey->usage, hex2blob("018A"));
        EXPECT_EQ(publicKey->valuePath(), hex2blob(keys[i].publicPath));
        EXPECT_THAT(publicKey->keyReference, IsEmpty());
        EXPECT_EQ(publicKey->iD, Blob(keys[i].iD));
        const PKCS15TokenKey& key = *token->FindTokenKey(Blob(keys[i].iD));
        EXPECT_EQ(key.GetKeySize(), keys[i].bits);
        // A key generated on the card has no copy outside, so the public half comes from the token
        // too. The check then proves that the stored public key belongs to the private one.
        test::ExpectSignsAndDecrypts(key, test::PublicHalfOf(key));
    }
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->label, Blob("small, public"));
}

TEST(PKCS15HiPathToken, ImportsKeysOfUpTo2048BitsThatSignAndDecryptForOpenSsl) {
    HiPathChip chip;
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024), large = test::OpenSslKey::Rsa(2048);
    {
        auto token = chip.Reopen();
        // The next size in whole bytes above the limit of 2048. The count of two keys below also
        // shows that the refused import left no entry.
        const test::OpenSslKey tooLarge = test::OpenSslKey::Rsa(2056);
        EXPECT_EQ(test::CardErrorOf([&] {
                      token->ImportRSAKeyPairCRT({}, {}, tooLarge.Number("rsa-factor1"), tooLarge.Number("rsa-factor2"),
                                                 tooLarge.Number("d"), tooLarge.Number("e"));
                  }),
                  "key size too large, , 0");
        // The caller gives the primes, d and e; the CRT exponents and the coefficient are not
        // handed over.
        for (const auto* key : {&small, &large}) {
            token->ImportRSAKeyPairCRT({}, {}, key->Number("rsa-factor1"), key->Number("rsa-factor2"), key->Number("d"),
                                       key->Number("e"));
        }
    }
    auto token = chip.Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    // An empty iD and label become one UUID.
    const auto first = token->GetPKCS15PrKeyObj(0);
    EXPECT_EQ(first->label, first->iD);
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->iD, first->iD);
    // The comparison is with the imported OpenSSL key, so it fails if any number was changed on
    // the way to the card.
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(first->iD), small);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(token->GetPKCS15PrKeyObj(1)->iD), large);
    EXPECT_EQ(test::PublicHalfOf(*token->FindTokenKey(first->iD)).Number("n"), small.Number("n"));

    // The small key's public part is also the two records of its key EF; the large one's a template there.
    auto os = test::OpenCardOS<CardOS_V4>();
    // The file is reached step by step, as each selection looks below the current DF: application,
    // 5072, key DF, EF.
    os->SelectApp(hex2blob(HiPathChip::kApplication));
    os->SelectFile(SelectType::DF, 0x5072);
    os->SelectFile(SelectType::DF, 0x4b01);
    os->SelectFile(SelectType::EF, 0x5501);
    // The record is 10, the length 82 for 130 bytes, then 81 for 129 bytes: a zero and the 128
    // bytes of the modulus. These lengths are plain bytes even above 127. The second record has
    // the same form: 11, 05, then 04 and 00010001.
    EXPECT_EQ(os->ReadRecord(1).slice(0, 4), hex2blob("10828100"));
    EXPECT_EQ(os->ReadRecord(2), hex2blob("110504000100"
                                          "01"));
}

TEST(PKCS15HiPathToken, RefusesKeysOver1024BitsWithoutThePackageBeforeWriting) {
    HiPathChip chip(/*withRSA2048=*/false);
    auto token = chip.Reopen();
    const test::OpenSslKey key = test::OpenSslKey::Rsa(2048);
    // The commands of opening and login are dropped here, so the loop further down sees only what
    // the refused calls sent.
    chip.card.ForgetCommands();
    // The same text comes from two places: generation is refused in the card OS, an import already
    // in the token.
    EXPECT_EQ(test::CardErrorOf([&] { token->GenerateKeyPair(Named("k", "k"), Named("k"), 2048); }),
              "RSA Key > 1024 bit not supported, CardOS_V4::GenerateRSAKeyPair, 0");
    EXPECT_EQ(test::CardErrorOf([&] {
                  token->ImportRSAKeyPairCRT({}, {}, key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                                             key.Number("d"), key.Number("e"));
              }),
              "RSA Key > 1024 bit not supported, PKCS15HiPathToken::ImportRSAKeyPairCRT, 0");
    // Primes whose lengths differ by more than four bytes, before the package is asked about.
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024);
    EXPECT_EQ(test::CardErrorOf([&] {
                  token->ImportRSAKeyPairCRT({}, {}, key.Number("rsa-factor1"), small.Number("rsa-factor2"),
                                             key.Number("d"), key.Number("e"));
              }),
              "bad key size, , 0");
    // A size that no card of this kind can do is told apart from one that needs the package, so
    // the texts differ for 2056 and 2048 bits.
    EXPECT_EQ(test::CardErrorOf([&] { token->GenerateKeyPair(Named("k", "k"), Named("k"), 2056); }),
              "bad key size, CardOS_V4::GenerateRSAKeyPair, 0");
    // Only the package query went to the card.
    for (const std::string& command : chip.card.Commands()) EXPECT_EQ(command.substr(0, 4), "00ca") << command;
    // The chip still takes a small key afterwards, so the refusals have left neither a half-made
    // file nor a wrong phase.
    token->GenerateKeyPair(Named("k", "k"), Named("k"), 1024);
    EXPECT_EQ(chip.Reopen()->GetTokenKeyCount(), 1u);
}

TEST(PKCS15HiPathToken, DeletesAPairWithItsFilesAndReusesItsRecords) {
    HiPathChip chip;
    auto token = chip.Reopen();
    token->GenerateKeyPair(Named("first", "1"), Named("first"), 1024);
    token->GenerateKeyPair(Named("second", "2"), Named("second"), 1024);
    token->DeleteKeyPair(Blob("1"));
    // The id is the same in both DFs, but below 5072 it is the key DF and below 5075 the EF of the
    // public key. Both have to go with the pair.
    EXPECT_FALSE(chip.Exists(0x5072, 0x4b01));
    EXPECT_FALSE(chip.Exists(0x5075, 0x4b01));
    EXPECT_EQ(chip.Records(0x4400).front(), kFreeRecord);
    EXPECT_EQ(chip.Records(0x4401).front(), kFreeRecord);
    EXPECT_EQ(test::CardErrorOf([&] { token->DeletePuKey(Blob("1")); }),
              "Key iD not found, PKCS15HiPathToken::DeletePrKey, 0");

    // The next pair takes the files after the last one's, and the records that the first left.
    token->GenerateKeyPair(Named("third", "3"), Named("third"), 1024);
    // In the order of the records, as the card lists them too.
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->valuePath(), hex2blob("50724b035503"));
    // Still two records for two keys: freed ones are used before any is appended.
    EXPECT_EQ(chip.Records(0x4400).size(), 2u);
    EXPECT_EQ(chip.Records(0x4401).front()[0], 0x01);
    token = chip.Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    const PKCS15TokenKey& third = *token->FindTokenKey(Blob("3"));
    test::ExpectSignsAndDecrypts(third, test::PublicHalfOf(third));
}

TEST(PKCS15HiPathToken, ReportsAPairWhosePublicKeyCouldNotBeDeleted) {
    HiPathChip chip;
    chip.Reopen()->GenerateKeyPair(Named("k", "k"), Named("k"), 1024);
    // The deletion is run twice from this same state. The first run counts the commands for the
    // private key, and the second one is cut off after exactly that many.
    const sim::Bytes generated = chip.card.Snapshot();
    auto token = chip.Reopen();
    chip.card.ForgetCommands();
    // Deletes the private key alone and so measures the first half of DeleteKeyPair. The measure
    // holds as long as DeleteKeyPair deletes the private key first and with the same commands; if
    // that order changes, the fault hits another place.
    token->DeletePrKey(Blob("k"));
    const size_t privateKeyCommands = chip.card.CountCommands();

    chip.card.Restore(generated);
    token = chip.Reopen();
    chip.card.ForgetCommands();
    // The card is pulled at the first command meant for the public key.
    chip.card.InjectAfter(privateKeyCommands, sim::fault::Pull());
    EXPECT_NE(ErrorOf([&] { token->DeleteKeyPair(Blob("k")); }), "no error");
    chip.card.ClearFaults();
    token = chip.Reopen();
    // The private key is gone for good and the public one is still listed, so the error was no
    // false alarm. What is left can be deleted by itself.
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);
    token->DeletePuKey(Blob("k"));

    // A pair that has lost its public key is deleted all the same.
    token->GenerateKeyPair(Named("j", "j"), Named("j"), 1024);
    token->DeletePuKey(Blob("j"));
    token->DeleteKeyPair(Blob("j"));
    token = chip.Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 0u);
}

TEST(PKCS15HiPathToken, LeavesTheCardOperationalAndAsItWasAfterARefusedCommand) {
    HiPathChip chip;
    const sim::Bytes blank = chip.card.Snapshot();
    const struct {
        const char* command;
        size_t bits;
        const char* error;
        // The two rows for 00e00000 differ in the status alone: lack of memory has a text of its
        // own, any other refusal of the kind shown gets the general one.
        StatusWord status = sw::NotEnoughMemory;
    } refusals[] = {
        {"00468000", 1024, "Generate key pair failed"},
        {"00da016e", 2048, "PUT_DATA_OCI: Prime p"},
        {"00e00000", 1024, "not enough memory."},
        {"00e00000", 1024, "cannot create DF. Perhaps not enough memory.", sw::SecurityNotSatisfied},
        {"00e20000", 1024, "Append record failed"},
        {"00d60000", 2048, "Could not write new EF to token"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.command);
        // The last step of each round leaves a key on the chip, so the next one has to start from
        // the blank card again.
        chip.card.Restore(blank);
        auto token = chip.Reopen();
        // Taken before the fault. Equal memory afterwards means that the files made before the
        // refused command have been deleted again.
        const size_t memory = chip.card.Os().Files().FreeMemory();
        chip.card.InjectOn(refusal.command, sim::fault::Status(refusal.status));
        EXPECT_EQ(ErrorOf([&] { token->GenerateKeyPair(Named("k", "k"), Named("k"), refusal.bits); }), refusal.error);
        chip.card.ClearFaults();
        // Checks that the error path has brought the card back to the operational phase.
        EXPECT_EQ(dynamic_cast<CardOS&>(token->GetCardOS()).CheckPhase(), CardOSLifeCycle::Operational);
        EXPECT_EQ(chip.card.Os().Files().FreeMemory(), memory);
        // Asked of the same token before any reopening, so its list in memory must not hold the
        // failed key either.
        EXPECT_EQ(token->GetTokenKeyCount(), 0u);
        token = chip.Reopen();
        EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 0u);
        // The same generation now succeeds, so neither a file id nor a record is still taken by
        // the failed attempt.
        token->GenerateKeyPair(Named("k", "k"), Named("k"), refusal.bits);
    }
}

TEST(PKCS15HiPathToken, DeletesTheFileOfACertificateWhoseValueTheCardRefusesAndNamesTheRefusal) {
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("certificate");
    const auto writeCertificate = [&](PKCS15HiPathToken& token) {
        token.WriteCertificate(certificate, Blob{0x45}, Blob("c"));
    };
    const auto writeData = [](PKCS15HiPathToken& token) {
        token.WriteData(Blob("d"), Blob("app"), Blob("value"), false);
    };
    struct Case {
        std::function<void(PKCS15HiPathToken&)> write;
        StatusWord status;
        std::string_view error;  ///< Its start; the card's own refusal ends with its status.
    };
    for (const Case& c : {
             Case{writeCertificate, sw::WrongLength, "Could not write new EF to token, PKCS15Token::SecureCreate(), 0"},
             // A card that fails is told as it is, not as a refusal.
             Case{writeCertificate, StatusWord{0x6F00}, ""},
             // A data object's file is made without that rule.
             Case{writeData, sw::WrongLength, ""},
         }) {
        // A new chip for each case, so the memory and the counts don't depend on the cases before.
        HiPathChip chip;
        auto token = chip.Reopen();
        const size_t memory = chip.card.Os().Files().FreeMemory();
        // UPDATE BINARY is the command that writes the value. The file has been created by then,
        // so there is something to clean up.
        chip.card.InjectOn("00d6", sim::fault::Status(c.status));
        const std::string error = test::CardErrorOf([&] { c.write(*token); });
        chip.card.ClearFaults();
        if (c.error.empty()) {
            // The expected end is the injected status in hex, so 6F00 has to appear as ", 6f00".
            // The rest of the text is left open.
            EXPECT_TRUE(error.ends_with(", " + blob2hex(short2blob(c.status)))) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The file goes in all three cases, whether the refusal is renamed or passed on.
        EXPECT_EQ(chip.card.Os().Files().FreeMemory(), memory) << error;
        token = chip.Reopen();
        EXPECT_EQ(token->GetCertificateCount() + token->GetPKCS15DataObjCount(), 0u) << error;
    }
}

TEST(PKCS15HiPathToken, TakesOnlyFileNotFoundForAFileThatIsGoneAlready) {
    HiPathChip chip;
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("certificate");
    {
        auto token = chip.Reopen();
        token->WriteCertificate(certificate, Blob{0x45}, Blob("c"));
        token->WriteData(Blob("d"), Blob("app"), Blob("value"), false);
        token->GenerateKeyPair(Named("k", "k"), Named("k"), 1024);
    }
    // Public keys are left out on purpose: DeletePrKey leaves the public half on the card, and the
    // final count could not be zero if it were added.
    const auto count = [](PKCS15HiPathToken& token) {
        return token.GetPKCS15CertObjCount() + token.GetPKCS15DataObjCount() + token.GetPKCS15PrKeyObjCount();
    };
    const struct {
        const char* kind;
        std::function<void(PKCS15HiPathToken&)> deletion;
    } rows[] = {
        {"certificate", [](PKCS15HiPathToken& token) { token.DeleteCertificate(Blob{0x45}); }},
        {"data", [](PKCS15HiPathToken& token) { token.DeleteData(token.GetPKCS15DataObj(0)->valuePath()); }},
        // Its key EF, then the key DF.
        {"private key", [](PKCS15HiPathToken& token) { token.DeletePrKey(Blob("k")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        auto token = chip.Reopen();
        const size_t objects = count(*token);
        // "Referenced data not found" is no word of this card for a missing file.
        chip.card.InjectOn("00e4", sim::fault::Status(sw::ReferenceNotFound));
        EXPECT_EQ(test::CardErrorOf([&] { row.deletion(*token); }), "error delete EF, SCardOS::DeleteEF, 6a88");
        chip.card.ClearFaults();
        token = chip.Reopen();
        // The entry has outlived the failed deletion, so the object can still be found and the
        // deletion tried again, which the next line does.
        EXPECT_EQ(count(*token), objects);
        row.deletion(*token);
    }
    auto token = chip.Reopen();
    EXPECT_EQ(count(*token), 0u);
}

TEST(PKCS15HiPathToken, KeepsSecretKeysInKeyDFsAndCiphersWithThem) {
    HiPathChip chip;
    auto token = chip.Reopen();
    chip.card.ForgetCommands();
    BlockCipherKeyInfoRecord record;
    record.cipherName = "AES";
    record.keyLength = 16;
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey(record, Blob(16, 0x11)); }), "wrong algorithm id");
    // The cipher's name is checked before anything is sent, so a refused key leaves no empty key
    // DF behind.
    EXPECT_THAT(chip.card.Commands(), IsEmpty());

    record.cipherName = "TripleDES";
    record.label = "triple";
    token->ImportSecretKey(record, hex2blob("0123456789abcdeffedcba9876543210"));
    record.cipherName = "DES";
    record.keyLength = 8;
    record.label = "single";
    token->ImportSecretKey(record, hex2blob("133457799bbcdff1"));
    // Each key has a key DF of 1024 bytes.
    EXPECT_THAT(chip.card.Commands(), Contains(testing::StartsWith("00e000001b62198102040082013883024b01")));
    EXPECT_THAT(chip.card.Commands(), Contains(testing::StartsWith("00e000001b62198102040082013883024b02")));
    token = chip.Reopen();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 2u);
    const auto triple = token->GetPKCS15SecretKeyObj(0);
    // The path ends at the key DF, as the key is an object in it and not a file. The key reference
    // says which object.
    EXPECT_EQ(triple->valuePath(), hex2blob("536b4b01"));
    EXPECT_EQ(triple->keyReference, Blob{0x01});
    EXPECT_EQ(triple->keyType, PKCS15SecretKeyObject::Type::DES3);
    // The length in the entry is in bits: 0080 is 128, for the 16 bytes given.
    EXPECT_EQ(triple->keyLen, hex2blob("0080"));
    EXPECT_EQ(triple->label, Blob("triple"));
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(1)->keyType, PKCS15SecretKeyObject::Type::DES);
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(1)->valuePath(), hex2blob("536b4b02"));

    chip.card.ForgetCommands();
    // The path selects the key DF and the second argument the key in it. The second key has
    // reference 02 in key DF 4B02, which comes back as the last byte of the command checked below.
    const Blob enciphered = token->Encrypt(hex2blob("536b4b02"), 0x02, hex2blob("0123456789abcdef"));
    EXPECT_THAT(chip.card.Commands(), Contains("00220301"));
    EXPECT_THAT(chip.card.Commands(), Contains("0022f1b803830102"));
    // The card puts an indicator before the cryptogram.
    EXPECT_EQ(token->Decrypt(hex2blob("536b4b02"), 0x02, enciphered.slice(1)), hex2blob("0123456789abcdef"));

    // A key is named by its path, as the token manager names it.
    EXPECT_EQ(test::CardErrorOf([&] { token->DeleteSecretKey(Blob{0x01}); }),
              "Wrong path, PKCS15HiPathToken::DeleteData, 0");
    EXPECT_EQ(test::CardErrorOf([&] { token->DeleteSecretKey(hex2blob("536b4b03")); }),
              "Data Object not found, PKCS15HiPathToken::DeleteData, 0");
    token->DeleteSecretKey(hex2blob("536b4b01"));
    EXPECT_FALSE(chip.Exists(0x536b, 0x4b01));
    EXPECT_EQ(chip.Records(0x4403).front(), kFreeRecord);
    EXPECT_EQ(chip.Reopen()->GetPKCS15SecretKeyObjCount(), 1u);
}

TEST(PKCS15HiPathToken, ListsASecretKeyOfAnotherProgramAsTheFirstTripleDESKeyWhereItsEntryDoesNotTell) {
    HiPathChip chip;
    // Issue selects the directory below the application, so only the last file id of the full path
    // is needed.
    const Blob skdf = pkcs15::LastFileId(chip.Reopen()->GetSKDFPath());
    BlockCipherKeyInfoRecord record;
    record.cipherName = "TripleDES";
    record.keyLength = 24;
    // The third 8 bytes repeat the first, so this is a two-key Triple DES key written out to its
    // full 24 bytes.
    chip.Reopen()->ImportSecretKey(record, hex2blob("0123456789abcdeffedcba98765432100123456789abcdef"));
    // Beside the entry written, one of the generic type for the same key, with neither a key reference nor a length.
    PKCS15SecretKeyObject entry;
    // This entry shares the path of the first one but has an iD of its own, 51. The key found by
    // that iD can therefore only come from the bare entry.
    entry.label = Blob("foreign");
    entry.iD = Blob{0x51};
    entry.path().efidOrPath = hex2blob("536b4b01");
    const Blob der = entry.Export();
    chip.Issue(blob2hex(skdf), {sim::Bytes(der.begin(), der.end())});

    const auto token = chip.Reopen();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 2u);
    PKCS15BlockCipherKey* key = token->FindSecretTokenKey(Blob{0x51});
    ASSERT_NE(key, nullptr) << "the key is listed";
    Blob cipher;
    key->GetParam(KeyParam::Cipher, cipher);
    EXPECT_EQ(cipher, Blob("TripleDES"));
    const auto& onCard = dynamic_cast<const OnCardBlockCipher&>(key->GetBlockCipher());
    // The entry names no length, so the 24 bytes and the cipher above are what the token assumes
    // without one.
    EXPECT_EQ(onCard.GetKeyInfo().keyLength, 24u);
    // Its use names key 1 of its key DF to the card.
    token->VerifyUserPin(kUserPin);
    chip.card.ForgetCommands();
    uint8_t block[8] = {};
    onCard.Encrypt(block, block);
    // The last byte is the key's number. It is 01 although the entry has no reference.
    EXPECT_THAT(chip.card.Commands(), Contains("0022f1b803830101"));
}

TEST(PKCS15HiPathToken, RefusesAnObjectBeforeMakingItsFileWhereTheODFNamesNoDirectoryForIt) {
    BlockCipherKeyInfoRecord record;
    record.cipherName = "DES";
    record.keyLength = 8;
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("certificate");
    struct Case {
        std::string_view odfEntry;  ///< Of our installer's ODF, left out.
        // The DF and the first id that the write would use if it got as far as creating the file.
        uint16_t df, firstFile;
        std::function<void(PKCS15HiPathToken&)> write;
        std::string_view error;
    };
    for (const Case& c : {
             Case{"A306300404024403", 0x536b, 0x4b01,
                  [&](PKCS15HiPathToken& token) { token.ImportSecretKey(record, hex2blob("133457799bbcdff1")); },
                  "No EF(SKDF) path in ODF, PKCS15HiPathToken::CreateSecretKeyDFEntry, 0"},
             Case{"A406300404024404", 0x4304, 0x4301,
                  [&](PKCS15HiPathToken& token) { token.WriteCertificate(certificate, Blob{0x45}, Blob("c")); },
                  "No EF(CDF) path in ODF, PKCS15HiPathToken::WriteCertificate, 0"},
             Case{"A706300404024407", 0x4444, 0x4401,
                  [&](PKCS15HiPathToken& token) { token.WriteData(Blob("d"), Blob("app"), Blob("value"), false); },
                  "No EF(DODF) path in ODF, PKCS15HiPathToken::WriteData, 0"},
         }) {
        HiPathChip chip;
        sim::File* odf = chip.card.Os().Files().Find({0x5015, 0x5031});
        ASSERT_NE(odf, nullptr);
        const std::string installed = sim::ToHex(odf->content);
        // Both texts pass through the same conversion, so the search doesn't depend on upper or
        // lower case in the table.
        const size_t at = installed.find(sim::ToHex(sim::Hex(c.odfEntry)));
        ASSERT_NE(at, std::string::npos) << c.odfEntry;
        // Cuts the entry out of the hex text; its size is counted in hex digits there, which is
        // the length of the string in the table.
        sim::Bytes entries = sim::Hex(installed.substr(0, at) + installed.substr(at + c.odfEntry.size()));
        // Fills the end up again, so the file keeps the size with which it was created.
        entries.resize(odf->content.size());
        // Changes the file inside the simulation, without any command and past the access
        // conditions. The token is opened afterwards, since it has to read the shortened ODF.
        odf->content = entries;
        auto token = chip.Reopen();
        const size_t memory = chip.card.Os().Files().FreeMemory();
        EXPECT_EQ(test::CardErrorOf([&] { c.write(*token); }), c.error);
        EXPECT_FALSE(chip.Exists(c.df, c.firstFile)) << c.error;
        // The directory is looked up before the file is created. In the other order a value would
        // stay on the card that no entry names.
        EXPECT_EQ(chip.card.Os().Files().FreeMemory(), memory) << c.error;
    }
}

TEST(PKCS15HiPathToken, UsesTheKeysItWritesOnlyAfterTheUserPin) {
    HiPathChip chip;
    const test::OpenSslKey imported = test::OpenSslKey::Rsa(1024);
    const Blob secretPath = hex2blob("536b4b01"), block = hex2blob("0123456789abcdef");
    {
        auto token = chip.Reopen();
        chip.card.ForgetCommands();
        token->ImportRSAKeyPairCRT(Named("imported", "i"), Named("imported"), imported.Number("rsa-factor1"),
                                   imported.Number("rsa-factor2"), imported.Number("d"), imported.Number("e"));
        token->GenerateKeyPair(Named("large", "l"), Named("large"), 2048);
        BlockCipherKeyInfoRecord record;
        record.cipherName = "DES";
        record.keyLength = 8;
        token->ImportSecretKey(record, hex2blob("133457799bbcdff1"));
    }
    // Every key object: use after the user PIN (01), and 01 in each of the other eight conditions.
    EXPECT_EQ(chip.card.CountCommands("00da016e"), 2 + 5 + 1);
    for (const std::string& command : chip.card.Commands()) {
        if (command.starts_with("00da016e")) {
            EXPECT_THAT(command, testing::HasSubstr("8609010101010101010101"));
        }
    }
    chip.reader.Reinsert();
    // Opened directly and not with Reopen, which would log the user in and so hide a key that
    // works without the PIN.
    auto token = test::OpenToken<PKCS15HiPathToken>();
    for (const char* iD : {"i", "l"}) {
        // The hash is set on a copy, so the token's own key goes into the checks after the login
        // unchanged.
        auto key = token->FindTokenKey(Blob(iD))->Clone();
        key->SetParam(KeyParam::Hash, "SHA256");
        EXPECT_NE(ErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(Blob("to be signed")); }), "no error")
            << iD;
    }
    EXPECT_NE(ErrorOf([&] { token->Encrypt(secretPath, 0x01, block); }), "no error");

    token->VerifyUserPin(kUserPin);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("i")), imported);
    const PKCS15TokenKey& large = *token->FindTokenKey(Blob("l"));
    test::ExpectSignsAndDecrypts(large, test::PublicHalfOf(large));
    EXPECT_FALSE(token->Encrypt(secretPath, 0x01, block).empty());
}

TEST(PKCS15HiPathToken, DeletesAllObjectsAndFreesEveryRecord) {
    HiPathChip chip;
    auto token = chip.Reopen();
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("c");
    token->GenerateKeyPair(Named("key", "k"), Named("key"), 1024);
    // The certificate shares the iD of the key pair, so the erasure also meets objects that are
    // linked through it.
    token->WriteCertificate(certificate, Blob("k"), Blob("certificate"));
    token->WriteData(Blob("data"), {}, Blob("value"), true);
    BlockCipherKeyInfoRecord record;
    record.cipherName = "DES";
    record.keyLength = 8;
    token->ImportSecretKey(record, hex2blob("133457799bbcdff1"));

    token->DeleteAll();
    // One directory for each kind of object written above: private, public and secret keys,
    // certificates and data.
    for (const uint16_t directory : {0x4400, 0x4401, 0x4403, 0x4404, 0x4407}) {
        for (const Blob& entry : chip.Records(directory)) EXPECT_EQ(entry, kFreeRecord) << directory;
    }
    // Files as well as entries have to go. Each pair is a DF and the first id in it, which the
    // object written above got.
    for (const auto& path : {std::pair<uint16_t, uint16_t>{0x5072, 0x4b01},
                             {0x5075, 0x4b01},
                             {0x536b, 0x4b01},
                             {0x4304, 0x4301},
                             {0x4444, 0x4401}}) {
        EXPECT_FALSE(chip.Exists(path.first, path.second)) << path.first;
    }
    token = chip.Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 0u);
    // The PINs stay.
    EXPECT_EQ(chip.Records(0x4408).size(), 3u);
}

TEST(PKCS15HiPathToken, EndsTheErasureAtAValueWhosePathNamesNoDF) {
    const struct {
        bool certificate;
        const char* directory;
        const char* df;
        const char* error;
    } cases[] = {
        {true, "4404", "4304", "Wrong path, PKCS15HiPathToken::DeleteCertificate, 0"},
        {false, "4407", "4444", "Wrong path, PKCS15HiPathToken::DeleteData, 0"},
    };
    for (const auto& row : cases) {
        HiPathChip chip;
        // Made with an access string of zeros, because this file has to be deleted by the token in
        // the course of the test.
        chip.IssueFile(row.df, 0x4301, sim::Ascii("value"), "000000000000000000");
        const Blob whole = test::ValueObjectAt(row.certificate, hex2blob(std::string(row.df) + "4301"));
        // Two bytes are a file id without a DF, so the token can't tell where the file lies.
        const Blob fileOnly = test::ValueObjectAt(row.certificate, hex2blob("4302"));
        chip.Issue(row.directory,
                   {sim::Bytes(whole.begin(), whole.end()), sim::Bytes(fileOnly.begin(), fileOnly.end())});
        auto token = chip.Reopen();
        // The entries are erased in the order of their records: the first one goes completely, and
        // the second one stops the run.
        EXPECT_EQ(test::CardErrorOf([&] { token->DeleteAll(); }), row.error) << row.directory;
        // What was erased before has gone with its entry; the other stays listed.
        EXPECT_FALSE(chip.Exists(blob2short(hex2blob(row.df)), 0x4301)) << row.directory;
        token = chip.Reopen();
        const auto& left =
            row.certificate ? token->GetPKCS15CertObj(0)->valuePath() : token->GetPKCS15DataObj(0)->valuePath();
        EXPECT_EQ(token->GetPKCS15CertObjCount() + token->GetPKCS15DataObjCount(), 1u) << row.directory;
        EXPECT_EQ(left, hex2blob("4302")) << row.directory;
    }

    // A public key whose file has no DF.
    HiPathChip chip;
    // A private key object supplies the DER entry here. It counts as a public key because it is
    // put into directory 4401.
    PKCS15PrivateKeyObject key;
    key.label = Blob("k");
    key.iD = Blob("k");
    key.modulusLength = hex2blob("0400");
    key.path().efidOrPath = hex2blob("4302");
    const Blob der = key.Export();
    chip.Issue("4401", {sim::Bytes(der.begin(), der.end())});
    auto token = chip.Reopen();
    ASSERT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);
    EXPECT_EQ(test::CardErrorOf([&] { token->DeleteAll(); }), "Wrong path, PKCS15HiPathToken::DeletePuKey, 0");
}

TEST(PKCS15HiPathToken, ChangesTheEntryOfACertificateWhosePathNamesNoDFButNotItsFile) {
    HiPathChip chip;
    const Blob der = test::ValueObjectAt(true, hex2blob("4302"));
    chip.Issue("4404", {sim::Bytes(der.begin(), der.end())});
    // The iD is the four characters of the text, not the two bytes 43 02.
    const Blob iD("4302");
    auto token = chip.Reopen();
    // Another program's certificate: its entry is rewritten, while its file can't be found.
    token->UpdateCertificateAttributes(iD, Named("renamed"));
    EXPECT_EQ(test::CardErrorOf([&] { token->UpdateCertificate(Blob("value"), iD, nullptr); }),
              "Wrong path, PKCS15HiPathToken::UpdateCertificate, 0");
    EXPECT_EQ(test::CardErrorOf([&] { token->DeleteCertificate(iD); }),
              "Wrong path, PKCS15HiPathToken::DeleteCertificate, 0");
    // Opened anew to see that the new label reached the card, and that the two refused calls have
    // left the entry and its path alone.
    token = chip.Reopen();
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 1u);
    EXPECT_EQ(token->GetPKCS15CertObj(0)->label, Blob("renamed"));
    EXPECT_EQ(token->GetPKCS15CertObj(0)->valuePath(), hex2blob("4302"));
}

TEST(PKCS15HiPathToken, NormalizesTheAnswerToAGenerationIntoATemplate) {
    // The modulus has 128 bytes: C1 and 127 times AA. Its first byte is above 7F, which is where a
    // leading zero is put in front of a number.
    const std::string modulus = "c1" + std::string(254, 'a');
    // In the first row the modulus field has 81, that is 129, bytes with its zero. Without the
    // zero it has 128, which DER writes as 81 80. The exponent shrinks from four bytes to three.
    // The content is then 3 + 128 + 5 = 136 bytes, so the outer length becomes 81 88.
    const struct {
        std::string answer, expected;
    } cases[] = {
        // Each number after a zero, with lengths of one byte even above 127.
        {"7f49898181"
         "00" +
             modulus +
             "8204"
             "00010001",
         "7f4981888181"
         "80" +
             modulus + "8203010001"},
        {"7f490b8105000102030482040001"
         "0001",
         "7f490b8104010203048203010001"},
        {"0102", "0102"},
        {"7f4903810100", "7f4903810100"},
    };
    // The last two rows must come back unchanged: 0102 is no such template, and a number that
    // consists of a single zero keeps it, since removing it would leave no number.
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(blob2hex(PKCS15HiPathToken::NormalizePublicKeyTemplate(hex2blob(answer))), expected) << answer;
    }
}

}  // namespace
}  // namespace tul
