/*
 * Checks the corporate, two-application and klvd profiles by running their token classes against
 * simulated ACOS cards. For the first two, a fixture installs the layout on a blank card and
 * builds the token on a new connection; the klvd card comes already issued by the simulator. A
 * typical test changes the card through the token, reopens it and looks the key or object up
 * again, so that the result comes from the card and not from what the old token remembered. Along
 * the way the tests read the commands that were sent, as hexadecimal prefixes, and inject failures
 * on chosen ones. References to keys belong to the current token, so they are fetched anew after
 * each reopening.
 */
#include "lib/tokens/zr/acos/acos_zr_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/tables/card_tables.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::AcosReader;
using test::ErrorOf;
using Type = ProfileObjectType;

// The installer, the login in Reopen and the keys from KeyAt and Generated share this value, so it
// must match in all of them. The klvd card is issued with the simulator's own PIN instead.
const Blob kUserPin{"1234"};

/// A blank ACOS card with the profile that our installer makes on it: the corporate one, or that with two
/// applications.
template <class Profile>
struct InstalledCard {
    // Chosen by the type alone: it selects the installer at compile time and turns round the two
    // detection results that Reopen expects.
    static constexpr bool kTwoApplications = std::is_same_v<Profile, ACOSzrECCProfile>;

    // The installation runs on the bare card system of the first connection, before a token
    // exists. The token is first made by Reopen, so it starts from what the installer really
    // wrote.
    explicit InstalledCard(const sim::acos::Chip& chip = {}) : c(sim::acos::MakeBlankCard(chip)) {
        const AcosZrValues values{.serialNumber = {},
                                  .transportPin = hex2blob(sim::acos::kTransportPin),
                                  .soPin = Blob{"87654321"},
                                  .userPin = kUserPin,
                                  .label = {},
                                  .retryCounter = 3};
        if constexpr (kTwoApplications) {
            c.os->Install_zrProfileECC(values);
        } else {
            c.os->Install_zrProfile(values, ACOS::kMainApplication);
        }
        Reopen();
    }

    /// The profile as a new connection finds it, with the user logged in.
    Profile& Reopen() {
        // The token was built on the card system of the old connection, so it has to go before the
        // reader opens a new one. A key reference from KeyAt ends with it.
        token.reset();
        ACOS& os = c.Reopen();
        // Each reopening also checks that the layouts are told apart: of the three detections
        // exactly one may answer yes, the one for this Profile. A change that makes one detection
        // too generous therefore shows up in nearly every test here.
        EXPECT_EQ(DetectACOSzrProfile(os), !kTwoApplications);
        EXPECT_EQ(DetectACOSzrECCProfile(os), kTwoApplications);
        EXPECT_FALSE(DetectACOSklvdProfile(os));
        token = std::make_unique<Profile>(os);
        token->VerifyUserPin(kUserPin);
        return *token;
    }

    /// The key of the list with that index in that application, which holds the user PIN as the module's keys do.
    IKey& KeyAt(size_t index, uint8_t application = 0) {
        // The index is the key's place in its directory, not its position in the token's list,
        // hence the search. On a card with two applications the index alone is ambiguous: an RSA
        // key and an EC key can both have the same one, and the application decides. A key that is
        // no zrProfileKey counts as one of application 0.
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            IKey& key = token->GetTokenKey(i);
            const auto* profileKey = dynamic_cast<const zrProfileKey*>(&key);
            if (key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index) &&
                (profileKey ? profileKey->GetApplication() : 0) == application) {
                key.SetParam(KeyParam::Pin, kUserPin);
                return key;
            }
        }
        // A reference cannot say "not found", so a key that is absent ends the test with an
        // exception that names the index.
        throw std::runtime_error("no key at " + std::to_string(index));
    }

    // Declared before the token, so that it is destroyed after it: the token works on the card
    // system that this reader holds.
    AcosReader c;
    std::unique_ptr<Profile> token;
};
using CorporateCard = InstalledCard<ACOSzrProfile>;
using TwoApplicationCard = InstalledCard<ACOSzrECCProfile>;

/// Generates a key of that kind and size, and returns its index.
size_t Generated(zrProfile& token, KeyKind kind, size_t bits) {
    // Goes through the key object, as the module does, instead of calling the profile's generating
    // methods. Size and PIN must be set before Generate, and the directory index is read after it,
    // when the key has an entry. A refused size comes out as the exception of one of these calls.
    const auto key = token.NewKey(kind);
    key->SetParam(KeyParam::KeySize, static_cast<int32_t>(bits));
    key->SetParam(KeyParam::Pin, kUserPin);
    key->Generate(nullptr);
    return static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex));
}

/// A 2048-bit cryptogram does not fit the card's deciphering command, so only the signature is checked.
void ExpectSigns(const IKey& onCard, const test::OpenSslKey& peer) {
    const Blob message("to be signed");
    // The hash is set on a clone, so the key in the token's list keeps its parameters for later
    // checks.
    const auto key = onCard.Clone();
    key->SetParam(KeyParam::Hash, "SHA256");
    EXPECT_TRUE(peer.Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
}

/// The signing algorithm of an EC key takes the hash; OpenSSL verifies the DER signature.
void ExpectSignsHash(const IKey& key) {
    const auto clone = key.Clone();
    // The card gets the 32-byte digest computed here, while the verifier gets the message and
    // hashes it itself. Giving the message to the card, as ExpectSigns does, would not match what
    // this algorithm takes.
    const Blob message("to be signed");
    Blob hash(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), hash.data());
    EXPECT_TRUE(
        test::PublicHalfOf(*clone).Verifies("SHA256", message, Algorithm(*clone, AlgorithmMode::Sign).Process(hash)));
}

TEST(ACOSzrProfile, GeneratesImportsAndSignsWithKeysThatAReopenedCardStillHas) {
    InitializeLibrary();
    CorporateCard card;
    EXPECT_EQ(card.token->GetPINCount(), 2U);
    EXPECT_EQ(card.token->GetTokenKeyCount(), 0U);

    ACOSzrProfile& token = *card.token;
    // The profile makes RSA keys of 1024 bits alone, and it refuses the public exponent 3. The
    // imports further down use the exponent of SmallKey, which reads back as 010001, that is
    // 65537.
    EXPECT_EQ(ErrorOf([&] { token.GenerateRSAKeyPair({}, {}, 2048); }), "key size too large");
    EXPECT_EQ(ErrorOf([&] {
                  token.ImportRSAKeyPair({}, {}, test::SmallKey().Number("n"), test::SmallKey().Number("d"),
                                         Blob{0x03});
              }),
              "bad public exponent");

    // The result is dropped on purpose: the call empties the record of sent commands, so that the
    // next look at it covers the generation and nothing from the installation or login.
    card.c.Sent();
    // In the expected header 17 is the length of the data, 23 bytes: c3, 15 and the 21 bytes that
    // 15 announces. The two 80 after the key number are 128 bytes each, which is 1024 bits. The
    // number itself is left open in the pattern and checked through the directory below.
    const size_t generated = token.GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("g"),
                                                      test::KeyNamed<PublicKeyInfoRecord>("g"), 1024);
    // The install header: the key's number, its length twice, and the user PIN that guards its use.
    EXPECT_THAT(
        card.c.Sent("80f40000"),
        testing::Contains(testing::MatchesRegex("80f4000017c315[0-9a-f]{2}80808100008080810000fe068100020f5a0f0000")));
    // Puts the generated key into the list that KeyAt searches, so that it can be used before the
    // card is reopened. The imported key is first looked up after the reopening, which builds the
    // list from the directory.
    token.AddProfileKey(key_usage::Sign | key_usage::Decrypt, token.GetDirectoryEntry(generated).valueRecord,
                        generated);
    const size_t imported =
        token.ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("i"), test::KeyNamed<PublicKeyInfoRecord>("i"),
                                  test::SmallKey().Number("rsa-factor1"), test::SmallKey().Number("rsa-factor2"),
                                  test::SmallKey().Number("d"), test::SmallKey().Number("e"));
    // The first key file of an empty profile, and no number that a record has.
    EXPECT_EQ(token.GetDirectoryEntry(generated).valueRecord, 0x83);
    const uint16_t importedNumber = token.GetDirectoryEntry(imported).valueRecord;
    // Key files and info records draw on the same numbers, so all entries are compared, free ones
    // included. A key that took the number of a record would share its file.
    for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
        EXPECT_NE(token.GetDirectoryEntry(index).infoRecord, importedNumber);
    }
    test::ExpectSignsAndDecrypts(card.KeyAt(generated), test::PublicHalfOf(card.KeyAt(generated)));

    ACOSzrProfile& reopened = card.Reopen();
    ASSERT_EQ(reopened.GetTokenKeyCount(), 2U);
    const test::OpenSslKey generatedPublic = test::PublicHalfOf(card.KeyAt(generated));
    test::ExpectSignsAndDecrypts(card.KeyAt(generated), generatedPublic);
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), test::SmallKey());

    // A deleted pair keeps its entry and its key number, and leaves the other key alone.
    reopened.DeleteKeyPair(generated);
    ACOSzrProfile& afterDelete = card.Reopen();
    EXPECT_EQ(afterDelete.GetDirectoryEntry(generated).type, Type::FailedWrite);
    EXPECT_EQ(afterDelete.GetTokenKeyCount(), 1U);
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), test::SmallKey());
    const size_t next = afterDelete.GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("n"),
                                                       test::KeyNamed<PublicKeyInfoRecord>("n"), 1024);
    // 0x83 was the number of the deleted key. Its entry is still there as a failed write and keeps
    // the number taken, so the new key must have moved on to another one.
    EXPECT_NE(afterDelete.GetDirectoryEntry(next).valueRecord, 0x83);
}

// A pair's public key is listed and numbered before its private key, and its modulus, whose top bit a whole key's
// length sets, is read back as a positive INTEGER.
TEST(ACOSzrProfile, ListsAPairsPublicKeyFirstAndGivesItsModulusAsAPositiveNumber) {
    InitializeLibrary();
    CorporateCard card;
    ACOSzrProfile& token = *card.token;
    // The two halves of a pair are matched by the key number in valueRecord, which they share.
    // Their order is then checked twice: by the place in the directory and by the number of the
    // info record.
    const auto expectPublicKeyFirst = [&](size_t privateKey) {
        const ProfileDirectoryEntry privateEntry = token.GetDirectoryEntry(privateKey);
        const std::vector<size_t> publicKeys = token.FindEntries(Type::PublicKey);
        const auto publicKey = std::ranges::find_if(publicKeys, [&](size_t index) {
            return token.GetDirectoryEntry(index).valueRecord == privateEntry.valueRecord;
        });
        // Inside a lambda this assertion leaves the lambda alone, which is enough to keep the
        // iterator from being dereferenced below; the test itself goes on.
        ASSERT_NE(publicKey, publicKeys.end());
        EXPECT_LT(*publicKey, privateKey);
        EXPECT_LT(token.GetDirectoryEntry(*publicKey).infoRecord, privateEntry.infoRecord);
    };
    const size_t generated = Generated(token, KeyKind::Private, 1024);
    expectPublicKeyFirst(generated);
    // The DER adds up as follows: the modulus takes 3 bytes of header, a 00 and 128 bytes, 132 in
    // all, and the exponent takes 5, which gives the 137 bytes that 89 announces. Without the 00 a
    // modulus with its top bit set would read as negative.
    EXPECT_THAT(blob2hex(token.ReadPublicKeyObj(token.GetDirectoryEntry(generated).valueRecord)),
                testing::MatchesRegex("30818902818100[0-9a-f]{256}0203010001"));

    // A modulus given with more zeros in front than its length needs goes to the card as long as the key.
    const Blob n = test::SmallKey().Number("n");
    card.c.Sent();
    // Two zeros in front make the modulus 130 bytes long. The header must still say 80 80, 128
    // bytes, so the length has to come from the number's value and not from the size of the blob.
    const size_t imported =
        token.ImportRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("i"), test::KeyNamed<PublicKeyInfoRecord>("i"),
                               Blob{0x00, 0x00} + n, test::SmallKey().Number("d"), test::SmallKey().Number("e"));
    expectPublicKeyFirst(imported);
    const uint16_t importedNumber = token.GetDirectoryEntry(imported).valueRecord;
    EXPECT_THAT(
        card.c.Sent("80f40000"),
        testing::ElementsAre(testing::StartsWith("80f4000017c315" + blob2hex(Blob{uint8_t(importedNumber)}) + "8080")));
    EXPECT_EQ(blob2hex(card.Reopen().ReadPublicKeyObj(importedNumber)), "30818902818100" + blob2hex(n) + "0203010001");
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), test::SmallKey());
}

TEST(ACOSzrProfile, ImportsOnlyA1024BitKeyAndTakesItsModulusWithOrWithoutALeadingZero) {
    InitializeLibrary();
    CorporateCard card;
    ACOSzrProfile& token = *card.token;
    // 768 is too small and 2048 far too large, while 1032 is the narrow case: its modulus has 129
    // bytes, just as many as a 1024-bit modulus with a leading zero. A check of the byte count
    // alone would confuse the two.
    for (const unsigned bits : {768u, 1032u, 2048u}) {
        SCOPED_TRACE(bits);
        const test::OpenSslKey key = test::OpenSslKey::Rsa(bits);
        card.c.Sent();
        EXPECT_EQ(ErrorOf([&] { token.ImportRSAKeyPair({}, {}, key.Number("n"), key.Number("d"), key.Number("e")); }),
                  bits < 1024 ? "key size too small" : "key size too large");
        // The size is judged before anything goes to the card, so a refused import leaves no file
        // or entry behind.
        EXPECT_THAT(card.c.Sent(), testing::IsEmpty());
    }

    // The modulus and the private exponent in two's complement, as the module's keys give them.
    const test::OpenSslKey& key = test::SmallKey();
    // Guards the test's own premise: without the leading zero the import below would say nothing
    // about taking one.
    ASSERT_EQ(key.SignedNumber("n")[0], 0x00);
    const size_t imported =
        token.ImportRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("i"), test::KeyNamed<PublicKeyInfoRecord>("i"),
                               key.SignedNumber("n"), key.SignedNumber("d"), key.Number("e"));
    // The install header gives the key 128 bytes, as a generated one.
    EXPECT_THAT(
        card.c.Sent("80f40000"),
        testing::Contains(testing::MatchesRegex("80f4000017c315[0-9a-f]{2}80808100008080810000fe068100020f5a0f0000")));
    card.Reopen();
    test::ExpectSignsAndDecrypts(card.KeyAt(imported), key);
    EXPECT_EQ(test::PublicHalfOf(card.KeyAt(imported)).Number("n"), key.Number("n"));
}

TEST(ACOSzrProfile, ReadsAndWritesItsOwnRecordsAfterALogout) {
    InitializeLibrary();
    CorporateCard card;
    const size_t first = card.token->GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("g"),
                                                        test::KeyNamed<PublicKeyInfoRecord>("g"), 1024);
    const uint16_t firstRecord = card.token->GetDirectoryEntry(first).valueRecord;
    const Blob publicKey = card.token->ReadPublicKeyObj(firstRecord);

    // Read anew from the card: the public record needs no PIN.
    ACOSzrProfile& token = card.Reopen();
    // Reopen has logged the user in, so this reset is what makes the following read one without a
    // PIN. As the token is new, the value cannot be left over from the one that generated the key.
    token.ResetSecurityState();
    EXPECT_EQ(token.ReadPublicKeyObj(firstRecord), publicKey);
    // The import needs a login again. Going through a reset and a new login right before it shows
    // that the profile still finds and writes its own records from that state.
    token.ResetSecurityState();
    token.VerifyUserPin(kUserPin);
    const size_t second = token.ImportRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("i"),
                                                 test::KeyNamed<PublicKeyInfoRecord>("i"), test::SmallKey().Number("n"),
                                                 test::SmallKey().Number("d"), test::SmallKey().Number("e"));
    ACOSzrProfile& reopened = card.Reopen();
    test::ExpectSignsAndDecrypts(card.KeyAt(second), test::SmallKey());
    // The second key was added without disturbing the public record of the first.
    EXPECT_EQ(reopened.ReadPublicKeyObj(firstRecord), publicKey);
}

TEST(ACOSzrProfile, GeneratesECKeysOnTheLargestCurveThatTheSizeReachesAndSignsVerifiably) {
    InitializeLibrary();
    // A chip that can make EC keys in any application.
    CorporateCard card({.ecKeys = true});
    EXPECT_TRUE(card.token->SupportsECC());
    // 128 lies below the smallest curve, so there is nothing to round down to.
    EXPECT_EQ(ErrorOf([&] { card.token->GenerateECKeyPair({}, {}, 128); }), "key size too small");
    // A requested size is met by the largest curve that does not exceed it: 224 has no curve on
    // this chip, which offers 160, 192 and 256, so the key gets 192 bits. For 160 the card's key
    // reports 161, the bit length of the order of the secp160r1 curve.
    const struct {
        size_t bits;
        int32_t curveBits;
    } kCases[] = {{160, 161}, {224, 192}, {256, 256}};
    std::vector<size_t> indexes;
    for (const auto& row : kCases) indexes.push_back(Generated(*card.token, KeyKind::PrivateEC, row.bits));
    card.Reopen();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].bits);
        EXPECT_EQ(card.KeyAt(indexes[i]).GetParam(KeyParam::KeySize), kCases[i].curveBits);
        ExpectSignsHash(card.KeyAt(indexes[i]));
    }
}

// Turns the range into a pair that can be compared and printed. An empty result means that the
// token has no keys of that type, which the checks keep apart from any range.
std::optional<std::pair<size_t, size_t>> Ends(const std::optional<SizeRange>& range) {
    if (!range) return std::nullopt;
    return std::make_pair(range->min, range->max);
}

// The module's mechanisms and curves and the manager's key-pair list are read from these, so each is written out here.
TEST(ACOSzrProfile, OffersTheKeysOfItsProfileAndOfTheChip) {
    InitializeLibrary();
    using Range = std::optional<std::pair<size_t, size_t>>;
    using Sizes = std::vector<size_t>;
    using Curves = std::vector<std::pair<std::string, size_t>>;
    // The lists are compared as vectors, so the order of sizes and curves counts as well as their
    // content. An absent range together with an empty list states that this type of key is not
    // offered.
    const auto check = [](const KeyLimits& limits, Range rsa, const Sizes& offeredRSA, Range ec, const Sizes& offeredEC,
                          const Curves& curves, size_t defaultCurve, bool givenHash, bool ecFirst) {
        EXPECT_EQ(Ends(limits.rsaBits), rsa);
        EXPECT_EQ(Sizes(limits.offeredRSABits.begin(), limits.offeredRSABits.end()), offeredRSA);
        EXPECT_EQ(Ends(limits.ecBits), ec);
        EXPECT_EQ(Sizes(limits.offeredECBits.begin(), limits.offeredECBits.end()), offeredEC);
        Curves named;
        for (const TokenCurve& curve : limits.curves) named.emplace_back(curve.name, curve.bits);
        EXPECT_EQ(named, curves);
        EXPECT_EQ(limits.defaultCurveBits, defaultCurve);
        EXPECT_EQ(limits.signsGivenHash, givenHash);
        EXPECT_EQ(limits.offersECFirst, ecFirst);
    };
    {
        SCOPED_TRACE("corporate profile, RSA chip");
        CorporateCard card;
        check(card.token->GetKeyLimits(), Range{{1024, 1024}}, {1024}, std::nullopt, {}, {}, 0, false, false);
    }
    {
        // Only its 256-bit curve to the module, and no RSA keys at all.
        SCOPED_TRACE("corporate profile, EC chip");
        CorporateCard card({.ecKeys = true});
        check(card.token->GetKeyLimits(), std::nullopt, {}, Range{{256, 256}}, {160, 192, 256},
              {{"SECGp160r1", 160}, {"ANSIp192r1", 192}, {"SECGp256k1", 256}}, 256, true, true);
    }
    {
        SCOPED_TRACE("two applications");
        TwoApplicationCard card;
        // The 160-bit curve is named here but lies outside the range and the offered sizes, so
        // keys on it can be described though none is generated. Asking for one is refused with
        // "bad key size" in the test of the two applications.
        check(card.token->GetKeyLimits(), Range{{1024, 2048}}, {1024, 2048}, Range{{192, 256}}, {192, 224, 256},
              {{"SECGp160r1", 160}, {"ANSIp192r1", 192}, {"SECGp224r1", 224}, {"ANSIp256r1", 256}}, 224, false, true);
    }
}

// A card that fails to say whether it holds EC keys, by its version file or by its EC application, is told, and asked
// again by the next reading; one that answers without either holds none (OffersTheKeysOfItsProfileAndOfTheChip).
TEST(ACOSzrProfile, TellsACardThatFailsToSayWhetherItHoldsECKeys) {
    const auto expectTold = [](auto& card, std::string_view asked) {
        using Profile = std::decay_t<decltype(*card.token)>;
        for (const auto& [name, fault] : test::CardFaults()) {
            // Uses the reader's own Reopen, not the fixture's, because that one would already
            // build a profile. The fault has to be set after the connection stands and before the
            // constructor asks the card.
            card.token.reset();
            ACOS& os = card.c.Reopen();
            card.c.card.InjectOn(asked, fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { Profile token(os); }), "device failure") << asked << ", " << name;
            card.c.card.ClearFaults();
        }
    };
    {
        SCOPED_TRACE("corporate profile, EC chip");
        CorporateCard card({.ecKeys = true});
        expectTold(card, iso7816::kReadBinary);
        // With the faults gone, a new reading finds the EC keys again: the failure was not kept as
        // the answer that there are none.
        EXPECT_FALSE(card.Reopen().GetKeyLimits().offeredECBits.empty());
    }
    {
        SCOPED_TRACE("two applications");
        TwoApplicationCard card;
        std::string selectEC;
        // Takes the command from the card's own record, the first one that carries the identifier
        // of the EC application, so that the fault hits exactly what the profile sends to select
        // it.
        for (const std::string& command : card.c.card.Commands()) {
            if (selectEC.empty() && command.find(ACOS::kECApplication) != std::string::npos) selectEC = command;
        }
        ASSERT_FALSE(selectEC.empty());
        expectTold(card, selectEC);
        EXPECT_FALSE(card.Reopen().GetKeyLimits().offeredECBits.empty());
    }
}

TEST(ACOSzrECCProfile, KeepsRSAKeysInTheMainApplicationAndECKeysInTheOtherUnderTheSameNumbers) {
    InitializeLibrary();
    // A chip whose EF 0005 tells of EC keys: the profile still has each PIN and key once, of its own classes.
    TwoApplicationCard card({.ecKeys = true});
    ACOSzrECCProfile& token = *card.token;
    EXPECT_EQ(token.GetPINCount(), 2U);
    // After the login the EC application is the current one. Calls that are meant for the main
    // application must therefore select it first, as the ones below do.
    EXPECT_TRUE(token.IsECCApplicationSelected());
    // Each row misses for its own reason. 160 and 255 are not among the EC sizes offered; 1028
    // lies within 1024 to 2048 but is no whole number of bytes; 1016 and 2056 are whole bytes, one
    // step of 8 bits outside either end of that range.
    const struct {
        KeyKind kind;
        size_t bits;
        const char* error;
    } kRefused[] = {{KeyKind::PrivateEC, 160, "bad key size"},
                    {KeyKind::PrivateEC, 255, "bad key size"},
                    {KeyKind::Private, 1028, "bad key size"},
                    {KeyKind::Private, 1016, "key size too small"},
                    {KeyKind::Private, 2056, "key size too large"}};
    for (const auto& row : kRefused) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(ErrorOf([&] { Generated(token, row.kind, row.bits); }), row.error);
    }

    const size_t rsa = Generated(token, KeyKind::Private, 2048);
    const size_t ec = Generated(token, KeyKind::PrivateEC, 256);
    const size_t deciphering = Generated(token, KeyKind::Private, 1024);
    // The first key file of each application, at the same index of each directory.
    EXPECT_EQ(token.GetApplicationEntry(ACOSzrECCProfile::kMain, rsa).valueRecord, 0x83);
    EXPECT_EQ(token.GetECCDirectoryEntry(ec).valueRecord, 0x83);
    // The later checks depend on this clash: with equal indexes, a mix-up of the applications in
    // reading or deleting hits the wrong key and is noticed.
    EXPECT_EQ(rsa, ec);
    const Blob certificate = test::OpenSslKey::Ec().Certificate("stored for the EC key");
    // The certificate of the EC key is written while the main application is current, and still
    // has to land beside its key. Main is selected again before the next write, so that the
    // stand-alone certificate goes there whatever the first write left current.
    token.SelectMainApplication();
    token.WriteCertificate(certificate, &card.KeyAt(ec, ACOSzrECCProfile::kEC));
    token.SelectMainApplication();
    token.WriteCertificate(Blob{"stand-alone"}, Blob{"id"}, Blob{"main"});

    ACOSzrECCProfile& reopened = card.Reopen();
    ASSERT_EQ(reopened.GetTokenKeyCount(), 3U);
    IKey& rsaKey = card.KeyAt(rsa, ACOSzrECCProfile::kMain);
    EXPECT_EQ(rsaKey.GetParam(KeyParam::KeySize), 2048);
    const test::OpenSslKey rsaPublic = test::PublicHalfOf(rsaKey);
    ExpectSigns(rsaKey, rsaPublic);
    // The main application's deciphering keeps the padding, which is taken off here.
    IKey& decipheringKey = card.KeyAt(deciphering, ACOSzrECCProfile::kMain);
    test::ExpectSignsAndDecrypts(decipheringKey, test::PublicHalfOf(decipheringKey));
    auto& ecKey = dynamic_cast<ACOSzrECCKey&>(card.KeyAt(ec, ACOSzrECCProfile::kEC));
    // A 65-byte point here is the curve of the newer cards.
    EXPECT_EQ(ecKey.GetPublicKey()->GetBlobParam(KeyParam::CurveParameters), ECPGroup("ANSIp256r1")->Export());
    ExpectSignsHash(ecKey);
    // Asks for the certificate with the other application current, so the key must find it in its
    // own and not in the one that happens to be selected.
    reopened.SelectMainApplication();
    EXPECT_EQ(ecKey.GetCertificate(), certificate);
    // Those of the main application first.
    ASSERT_EQ(reopened.GetCertificateCount(), 2U);
    EXPECT_EQ(reopened.GetCertificate(0).value, Blob{"stand-alone"});
    EXPECT_EQ(reopened.GetCertificate(1).value, certificate);

    // Deleting the EC pair leaves the RSA key of the same index in the list and on the card.
    reopened.SelectECCApplication();
    // The call takes an index and no application, and both directories have a key pair at this
    // one. The selection before it is what makes it the EC pair.
    reopened.DeleteKeyPair(ec);
    ASSERT_EQ(reopened.GetTokenKeyCount(), 2U);
    ExpectSigns(card.KeyAt(rsa, ACOSzrECCProfile::kMain), rsaPublic);
    card.Reopen();
    ASSERT_EQ(card.token->GetTokenKeyCount(), 2U);
    EXPECT_EQ(card.token->GetPINCount(), 2U);
    // Both certificates outlive the EC pair, the pair's own included.
    EXPECT_EQ(card.token->GetCertificateCount(), 2U);
    ExpectSigns(card.KeyAt(rsa, ACOSzrECCProfile::kMain), rsaPublic);

    // A deleted certificate leaves the list; the EC application's stays.
    card.token->SelectMainApplication();
    const size_t standAlone = card.token->FindEntries(Type::Certificate).at(0);
    card.token->DeleteObj(standAlone);
    ASSERT_EQ(card.token->GetCertificateCount(), 1U);
    EXPECT_EQ(card.token->GetCertificate(0).value, certificate);
    EXPECT_EQ(card.Reopen().GetCertificateCount(), 1U);
}

TEST(ACOSzrECCProfile, SignsWithAnECKeyOnlyAfterItsPINWithoutASecondTry) {
    InitializeLibrary();
    TwoApplicationCard card;
    const size_t ec = Generated(*card.token, KeyKind::PrivateEC, 192);
    card.Reopen();
    auto& key = dynamic_cast<ACOSzrECCKey&>(card.KeyAt(ec, ACOSzrECCProfile::kEC));
    EXPECT_EQ(key.GetParam(KeyParam::KeySize), 192);
    // Replaces the right PIN that KeyAt has just set on the key.
    key.SetParam(KeyParam::Pin, Blob{"9999"});
    card.c.Sent();
    EXPECT_NE(ErrorOf([&] { key.SignData(Blob(32, 0x11)); }), "no error");
    // The PIN was refused; no security environment was set.
    EXPECT_THAT(card.c.Sent("0022"), testing::IsEmpty());
    EXPECT_EQ(ErrorOf([&] { key.ManageSecurityEnvironment(key_usage::Decrypt); }), "usage not supported");
    // The reset selects the application that was current.
    card.token->SelectMainApplication();
    card.token->ResetSecurityState();
    EXPECT_FALSE(card.token->IsECCApplicationSelected());
}

TEST(ACOSzrECCProfile, TellsAFailureOfTheCardWhereItReadsAnECKeysPublicPoint) {
    InitializeLibrary();
    TwoApplicationCard card;
    const size_t ec = Generated(*card.token, KeyKind::PrivateEC, 192);
    // The point's file is selected, then read.
    for (const char* command : {"00a4000002", "00b0"}) {
        for (const test::NamedFault& failure : test::CardFaults()) {
            SCOPED_TRACE(std::string(command) + " " + failure.name);
            // A new token for each fault, so that no public point read in an earlier round can
            // answer in place of the card. The key is also looked up before the fault is set,
            // which leaves GetPublicKey as the call that meets it.
            card.Reopen();
            auto& key = dynamic_cast<ACOSzrECCKey&>(card.KeyAt(ec, ACOSzrECCProfile::kEC));
            card.c.card.InjectOn(command, failure.fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { key.GetPublicKey(); }), "device failure");
            card.c.card.ClearFaults();
        }
    }
}

TEST(ACOSzrProfile, CiphersWithAStoredSecretKeyOnTheHostAsThePublishedVectorsSay) {
    InitializeLibrary();
    CorporateCard card;
    for (const test::CipherVector& vector : test::CipherVectors()) {
        if (vector.cipher != "DES" && vector.cipher != "TripleDES") continue;
        SCOPED_TRACE(vector.cipher);
        BlockCipherKeyInfoRecord record;
        record.label = vector.cipher;
        record.cipherName = vector.cipher;
        record.keyLength = static_cast<uint32_t>(hex2blob(vector.key).size());
        // No separate import call follows: once the description and the value are set as
        // parameters, the key is stored and has its directory index. The length in the description
        // is in bytes.
        const auto key = card.token->NewKey(KeyKind::Secret);
        key->SetParam(KeyParam::KeyInfo, record.Export());
        key->SetParam(KeyParam::RawKey, hex2blob(vector.key));
        const auto index = static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex));
        // Found at once by its key file, not only after reloading.
        test::ExpectEnciphers(card.KeyAt(index), vector);
        card.Reopen();
        test::ExpectEnciphers(card.KeyAt(index), vector);
    }
    EXPECT_EQ(ErrorOf([&] { card.token->Encrypt(0x83, Blob(8)); }), "wrong key ID");

    // Only DES keys are stored: another cipher is refused before the card is written.
    BlockCipherKeyInfoRecord aes;
    aes.cipherName = "AES";
    aes.keyLength = 16;
    // Empties the record first, so that the empty one below proves that the AES key was refused
    // without a single command.
    card.c.Sent();
    EXPECT_EQ(ErrorOf([&] { card.token->ImportSecretKey(aes, Blob(16, 0x11)); }), "wrong algorithm id");
    EXPECT_THAT(card.c.Sent(), testing::IsEmpty());
}

// The entry of the token information, and a free one, are not the object's to delete: they stay as they are.
TEST(ACOSzrProfile, LeavesTheTokenInformationAndFreeEntriesWhenAskedToDeleteThem) {
    CorporateCard card;
    card.c.Sent();
    // On a newly installed card entry 0 holds the token information and entry 1 is the first free
    // one. Both calls return without an error and send nothing, and the types are then read again
    // from the card.
    card.token->DeleteObj(0);
    card.token->DeleteObj(1);
    EXPECT_THAT(card.c.Sent(), testing::IsEmpty());
    const zrProfile& reopened = card.Reopen();
    EXPECT_EQ(reopened.GetDirectoryEntry(0).type, Type::TokenInfo);
    EXPECT_EQ(reopened.GetDirectoryEntry(1).type, Type::Free);
}

TEST(ACOSzrProfile, KeepsTheFileNumbersOfARefusedKeySoThatTheNextKeyIsMade) {
    InitializeLibrary();
    const test::CipherVector des = [] {
        for (const test::CipherVector& vector : test::CipherVectors()) {
            if (vector.cipher == "DES") return vector;
        }
        throw std::runtime_error("no DES vector");
    }();
    const auto generateRSA = [](ACOSzrProfile& token) { return Generated(token, KeyKind::Private, 1024); };
    const auto generateEC = [](ACOSzrProfile& token) { return Generated(token, KeyKind::PrivateEC, 256); };
    const auto importRSA = [](ACOSzrProfile& token) {
        return token.ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("i"),
                                         test::KeyNamed<PublicKeyInfoRecord>("i"),
                                         test::SmallKey().Number("rsa-factor1"), test::SmallKey().Number("rsa-factor2"),
                                         test::SmallKey().Number("d"), test::SmallKey().Number("e"));
    };
    // The last case refuses the write of 8 bytes at the start of a file, which is the length of
    // the DES key stored here.
    const auto importDES = [&des](ACOSzrProfile& token) {
        BlockCipherKeyInfoRecord record;
        record.label = record.cipherName = des.cipher;
        record.keyLength = static_cast<uint32_t>(hex2blob(des.key).size());
        const auto key = token.NewKey(KeyKind::Secret);
        key->SetParam(KeyParam::KeyInfo, record.Export());
        key->SetParam(KeyParam::RawKey, hex2blob(des.key));
        return static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex));
    };
    // The card deletes no file: what a refused attempt has made stays, and must not be made again.
    const struct {
        const char* refused;
        std::string_view command;  ///< Refused by the card, if it does not refuse the attempt itself.
        // The two differ in the first case alone: the chip cannot make an EC key at all, so an RSA
        // key shows that the profile is still usable. In the others the same operation is
        // repeated.
        std::function<size_t(ACOSzrProfile&)> attempt, next;
        bool secret;
    } kCases[] = {
        {"an EC key on a chip without them", "", generateEC, generateRSA, false},
        {"GENERATE", "00460083", generateRSA, generateRSA, false},
        {"the info record of a generated key", "80e00300110003", generateRSA, generateRSA, false},
        {"the key link of an import", "80f4010007c5", importRSA, importRSA, false},
        {"the value of a secret key", "00d6000008", importDES, importDES, true},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.refused);
        CorporateCard card;
        // An empty command means that the card refuses by itself. Otherwise it answers 6581, a
        // memory failure in ISO 7816, until the faults are cleared, so the second attempt runs
        // undisturbed.
        if (!row.command.empty()) card.c.card.InjectOn(row.command, sim::fault::Status(0x6581));
        EXPECT_NE(ErrorOf([&] { row.attempt(*card.token); }), "no error");
        card.c.card.ClearFaults();
        size_t index = 0;
        EXPECT_EQ(ErrorOf([&] { index = row.next(*card.token); }), "no error");
        // Entry 0 is the token information, so no key has that index: it is still 0 if the second
        // attempt failed, which the line above has already reported.
        if (index == 0) continue;
        // The first key of an empty profile gets 0x83. The refused attempt has used that number
        // up, and its files stay on the card, so the next key must have another.
        EXPECT_NE(card.token->GetDirectoryEntry(index).valueRecord, 0x83);

        card.Reopen();
        // One key, not two: what the refused attempt left behind is not listed.
        ASSERT_EQ(card.token->GetTokenKeyCount(), 1U);
        if (row.secret) {
            test::ExpectEnciphers(card.KeyAt(index), des);
        } else {
            test::ExpectSignsAndDecrypts(card.KeyAt(index), test::PublicHalfOf(card.KeyAt(index)));
        }
    }
}

TEST(ACOSzrProfile, KeepsADataObjectWhoseGrowthTheCardRefuses) {
    InitializeLibrary();
    CorporateCard card;
    DataInfoRecord record;
    record.label = "data";
    const size_t index = card.token->WriteData(record, Blob{"old value"});
    const Blob grown(300, 0x5A);
    // Matches an update at offset 0 whose 127 bytes start with the new content. This refuses the
    // first piece of the grown value and lets the writes of directory and description through.
    card.c.card.InjectOn("00d600007f5a5a5a5a", sim::fault::Status(0x6581));
    EXPECT_NE(ErrorOf([&] { std::ignore = card.token->UpdateData(index, grown, false); }), "no error");
    EXPECT_EQ(card.token->ReadData(index), Blob{"old value"});

    // Neither the card nor the next write has lost it.
    card.Reopen();
    EXPECT_EQ(card.token->ReadData(index), Blob{"old value"});
    // The index returned here is the one to read from, as an object that outgrows its file may get
    // another entry.
    const size_t moved = card.token->UpdateData(index, grown, false);
    EXPECT_EQ(card.Reopen().ReadData(moved), grown);
}

TEST(ACOSklvdProfile, OpensTheIssuedCardAndSignsWithItsKey) {
    InitializeLibrary();
    auto made = sim::acos::MakeBlankCard();
    sim::acos::IssueKlvd(*made);
    AcosReader c(std::move(made));
    EXPECT_FALSE(DetectACOSzrProfile(*c.os));
    ASSERT_TRUE(DetectACOSklvdProfile(*c.os));
    ACOSklvdProfile token(*c.os);
    token.VerifyUserPin(Blob(sim::acos::kUserPin));
    ASSERT_EQ(token.GetTokenKeyCount(), 1U);
    IKey& key = token.GetTokenKey(0);
    EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
    // The certificate is found through the identifier that it shares with the key. Its public key
    // then serves as the peer, so the check also proves that the two belong together.
    const std::optional<size_t> certificate = token.FindCertificate(key.GetBlobParam(KeyParam::Identifier));
    ASSERT_TRUE(certificate);
    test::ExpectSignsAndDecrypts(key, test::OpenSslKey::FromCertificate(token.ReadCertificate(*certificate)));
}

TEST(ACOSzrProfile, IsTheTokenThatTheFullTablesMakeOfEachCardWithItsApplication) {
    const auto tokenOf = [](AcosReader& reader) -> std::string {
        RegisterCardTables("full");
        // Takes the card system out of the reader, so each reader serves for one call. It is
        // declared before the token and thus outlives it.
        std::unique_ptr<ISCardOS> os = std::move(reader.os);
        const std::unique_ptr<IToken> token = TokenFactoryReg::CreateToken(os);
        if (!token) return "none";
        // Through a reference to the interface, typeid gives the class of the object itself, which
        // is what the caller compares.
        const IToken& made = *token;
        return typeid(made).name();
    };
    {
        CorporateCard corporate;
        // The fixture's token still works on the card system that tokenOf is about to take away,
        // so it goes first.
        corporate.token.reset();
        EXPECT_EQ(tokenOf(corporate.c), typeid(ACOSzrProfile).name());
    }
    {
        auto made = sim::acos::MakeBlankCard();
        sim::acos::IssueKlvd(*made);
        AcosReader klvd(std::move(made));
        EXPECT_EQ(tokenOf(klvd), typeid(ACOSklvdProfile).name());
    }
    {
        TwoApplicationCard both;
        both.token.reset();
        EXPECT_EQ(tokenOf(both.c), typeid(ACOSzrECCProfile).name());
    }
    {
        AcosReader blank;
        EXPECT_EQ(tokenOf(blank), "none");
    }
    // The tables are shared by the whole process; this brings back the default ones for the tests
    // that run afterwards.
    RegisterCardTables("default");
}

}  // namespace
}  // namespace tul
