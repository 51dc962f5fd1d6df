// What every family has to do through the module. A new family adds a row at the end.

#include <openssl/sha.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "lib/os/acos/acos_os.h"
#include "platform/prompts.h"
#include "sim/acos/issued_cards.h"
#include "sim/core/native_card.h"
#include "sim/feitian/feitian.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"
#include "tests/support/pin_places.h"
#include "tests/support/sweep.h"

namespace test {
namespace {

using testing::IsEmpty;
using tul::Blob;

constexpr CK_FLAGS kUserPinFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
constexpr CK_FLAGS kSOPinFlags = CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_LOCKED;

struct Family {
    const char* name;
    const char* kind;  ///< Of scripts/with-card. Its card has a key with a certificate, or see `certifiesKeys`.
    /// Else its card's keys have no certificate, and its first private key is the one checked, against the public key
    /// of the same id.
    bool certifiesKeys = true;
    // What can be put on the card, changed there and deleted.
    bool generatesKeys = true;
    bool importsKeys = true;
    bool listsImportedPublicKey = true;  ///< Else an imported pair shows only its private key.
    /// Else the token gives a public key a new label in memory only, or takes it and keeps none, and a new reading
    /// shows the card's.
    bool writesPublicKeyLabels = true;
    bool storesCertificates = true;
    /// Else a certificate keeps its value, and a new one is refused as read-only.
    bool replacesCertificates = true;
    /// Whether the card takes a certificate only into the slot of the key with its public key, over the one there, and
    /// none for another key: it stores no certificates as such, and one is written for its first key instead.
    bool certifiesOnlyItsKeys = false;
    bool storesData = true;
    bool storesSecretKeys = true;
    bool keepsSecretKeys = true;  ///< Else it makes none, not even in memory.
    bool deletes = true;          ///< Else a destroyed object is back with the card.
    /// Else the card keeps its secret keys, and destroying one fails.
    bool deletesSecretKeys = true;
    bool recordsOrigin = true;        ///< Else a key read from the card says nothing of where it came from.
    bool marksGeneratedPairs = true;  ///< Else a pair that the card generates is not CKA_LOCAL.
    bool reportsPinLengths = true;
    /// Else the token has no SO, and nothing unblocks the user PIN through the module.
    bool hasSO = true;
    /// Else its card unblocks only a blocked user PIN.
    bool unblocksAnyPin = true;
    /// Whether the module blocks the user PIN before it unblocks it, for a card that unblocks only a blocked one.
    bool blocksPinToUnblock = false;
    /// Else a data object that is not private is written without a login.
    bool writesPublicDataLoggedOut = false;
    /// Else a reset of the card ends the login, which needs the user again.
    bool keepsLoginOverReset = true;
    /// Else an unblock that the card refuses for a wrong SO PIN fails as it would for any other reason.
    bool tellsAWrongSOPin = true;
    /// Those of the SO PIN, where the token reads the card's counter; else any wrong one leaves a low count.
    int soPinTries = 3;
    /// Where the card holds the user PIN, if in two places, which a change and an unblock set one after the other: a
    /// pull between them leaves the new value in the first and the old in the second, neither of which then logs in.
    std::optional<AcosPinPlaces> userPinPlaces = std::nullopt;
    /// Those of the user PIN of its card. A count shows low once two are left, so one wrong PIN of more leaves none.
    int userPinTries = 3;
    /// The SO PIN of its card, where it is not kSoPin.
    const char* soPin = nullptr;
    /// For the keys that the module asks the signature PIN for itself.
    const char* signaturePin = nullptr;
    /// Else the key with the certificate only signs.
    bool decrypts = true;
    /// What a card that fails to read a certificate's value makes of the call; a zr token passes the library's failure.
    /// A data object's is CKR_DEVICE_ERROR on every token.
    CK_RV certificateReadError = CKR_DEVICE_ERROR;
    /// Else a key generation that told of a failure is not run again: on zr on STARCOS 2.x the pair that the failure
    /// leaves keeps the last key number that the issuer made ready for a generation, so the write again finds none.
    bool generatesAgain = true;
    /// Whether a change of the user PIN sets the PINs of its keys after it, one after the other: a pull between two
    /// leaves no one value that they all take, and the change is not run again after such a pull.
    bool setsKeyPinsInTurn = false;
    /// Whether a write keeps every other object's entry whichever command the card is pulled at: the card read anew
    /// lists what a healthy write keeps of what was there. Elsewhere a pull may cost a directory the entries of others
    /// (see "What can be lost").
    bool keepsOtherEntries = false;
    /// Whether a pull may cost a directory the entries of others whatever the card's room: its ODF takes no write, so a
    /// directory that changes is made anew or written over in its own file (see "What can be lost").
    bool losesOtherEntries = false;
};

/// The value of each PIN that a card of one application holds, by the place that it keeps it in.
std::map<uint8_t, sim::Bytes> PinValues(sim::Card& card) {
    std::map<uint8_t, sim::Bytes> values;
    for (const auto& [place, pin] : dynamic_cast<sim::NativeCard&>(card).App().PinStore().All())
        values[place] = pin.value;
    return values;
}

/// Whether the PINs that a write changes hold some the value that the whole write gives them, and some the one that
/// they held before it: no one value opens them all.
bool SplitAmong(const std::map<uint8_t, sim::Bytes>& before, const std::map<uint8_t, sim::Bytes>& whole,
                const std::map<uint8_t, sim::Bytes>& held) {
    bool changed = false;
    bool unchanged = false;
    for (const auto& [place, value] : whole) {
        if (before.at(place) == value) continue;
        (held.at(place) == value ? changed : unchanged) = true;
    }
    return changed && unchanged;
}

/// Gives the signature PIN whenever it is asked for one.
struct SignaturePinUser : platform::Prompts {
    explicit SignaturePinUser(const char* pin) : pin_(pin) {}

    PinAnswer AskPin(const std::string&) override {
        if (!pin_) return {};
        return {PinOutcome::Entered, platform::Secret(pin_)};
    }
    std::optional<PinChange> AskPinChange() override { return std::nullopt; }
    void ShowMessage(Icon, const std::string&, const std::string&) override {}

private:
    const char* pin_;
    platform::Replacement<Prompts> installed_{*this};
};

/// Objects that hold what their user gave them, and those that do not.
struct Tally {
    size_t right = 0;
    size_t wrong = 0;
};

/// The mechanisms that encipher one block with a secret key of that type, and that compute its MAC.
struct CipherMechanisms {
    CK_MECHANISM_TYPE ecb;
    CK_MECHANISM_TYPE mac;
    size_t blockSize;
};
CipherMechanisms CipherMechanismsOf(CK_KEY_TYPE type) {
    switch (type) {
        case CKK_DES:
            return {CKM_DES_ECB, CKM_DES_MAC, 8};
        case CKK_DES2:
        case CKK_DES3:
            return {CKM_DES3_ECB, CKM_DES3_MAC, 8};
        case CKK_AES:
            return {CKM_AES_ECB, CKM_AES_MAC, 16};
        default:
            ADD_FAILURE() << "a secret key of type " << type;
            return {CKM_VENDOR_DEFINED, CKM_VENDOR_DEFINED, 8};
    }
}

class FamilyToken : public TokenTest, public testing::WithParamInterface<Family> {
protected:
    FamilyToken() { Open(GetParam().kind); }

    SignaturePinUser user{GetParam().signaturePin};
    const std::string_view soPin = GetParam().soPin ? GetParam().soPin : kSoPin;
    /// Wrong for the SO, and as long as the SO PIN.
    const std::string otherSoPin{soPin.rbegin(), soPin.rend()};

    CK_OBJECT_HANDLE Find(CK_OBJECT_CLASS objectClass, const Blob& id) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_ID, id}});
    }
    CK_OBJECT_HANDLE Labelled(std::string_view label) { return session->Find({{CKA_LABEL, label}}); }
    /// The key that the tests sign with: that of the first certificate.
    CK_OBJECT_HANDLE FirstKey() {
        if (!GetParam().certifiesKeys) return session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
        return Find(CKO_PRIVATE_KEY, session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_ID));
    }
    /// Its public key, in OpenSSL's hands.
    OpenSslKey FirstPublicKey() {
        if (GetParam().certifiesKeys) return CertifiedKey(*session);
        return RsaKeyOf(Find(CKO_PUBLIC_KEY, session->Get(FirstKey(), CKA_ID)));
    }

    /// The SHA-1 digest of the message, and its DigestInfo.
    static Blob Digest() {
        Blob digest(SHA_DIGEST_LENGTH);
        SHA1(kMessage.data(), kMessage.size(), digest.data());
        return digest;
    }
    static Blob DigestInfo() { return tul::hex2blob("3021300906052b0e03021a05000414") + Digest(); }
    /// Whether the key signs the SHA-1 digest of the message so that the public key verifies it: an RSA key its
    /// DigestInfo, which is all that some cards sign, and an EC key the digest itself.
    bool Signs(CK_OBJECT_HANDLE key, const OpenSslKey& publicKey) {
        if (Number(key, CKA_KEY_TYPE) == CKK_EC) {
            const Blob digest = Digest();
            return publicKey.Verifies(nullptr, digest, DerOfPlainSignature(session->Sign({CKM_ECDSA}, key, digest)));
        }
        return publicKey.Verifies("SHA1", kMessage, session->Sign({CKM_RSA_PKCS}, key, DigestInfo()));
    }

    CK_RV SetPin(std::string_view oldPin, std::string_view newPin) {
        return C_SetPIN(*session, Input(oldPin), oldPin.size(), Input(newPin), newPin.size());
    }
    CK_RV TryLogin(std::string_view pin, CK_USER_TYPE user = CKU_USER) {
        return ResultOf([&] { session->Login(pin, user); });
    }
    /// Ends the login of the user or the SO, if there is one.
    void LogOut() {
        if (session->State() != CKS_RW_PUBLIC_SESSION) RequireOk(C_Logout(*session));
    }

    /// The fault strikes the next VERIFY of a PIN, whatever the class byte of the family's: ISO's, with or without
    /// secure messaging, a proprietary one, or either of the Raak card's.
    void InjectOnVerify(const sim::Fault& fault) {
        for (const char* verify : {"0020", "0420", "0c20", "8020", "b020", "d020"}) card->InjectOn(verify, fault);
    }

    /// Runs each write that the family offers, with the card failing in each of these ways once at each command.
    void SweepWrites(std::initializer_list<test::Failure> failures);
};

TEST_P(FamilyToken, SignsWithTheCertifiedKeyOnlyDuringALogin) {
    const auto key = FirstKey();
    const OpenSslKey publicKey = FirstPublicKey();
    EXPECT_TRUE(Signs(key, publicKey));
    reader.ResetByAnotherHandle();
    if (GetParam().keepsLoginOverReset) {
        EXPECT_TRUE(Signs(key, publicKey));
    } else {
        EXPECT_EQ(ResultOf([&] { Signs(key, publicKey); }), CKR_PIN_INCORRECT);
        ASSERT_EQ(TryLogin(userPin), CKR_OK);
    }

    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}), IsEmpty());
    EXPECT_EQ(ResultOf([&] { Signs(key, publicKey); }), CKR_USER_NOT_LOGGED_IN);
}

TEST_P(FamilyToken, ShowsAPrivateObjectOnlyDuringALogin) {
    if (!GetParam().storesData) GTEST_SKIP() << "The card keeps no data objects.";
    session->Create(
        {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_LABEL, "hidden"}, {CKA_VALUE, "secret"}});
    // Before the login the object has not been read: only the card can tell that it is private.
    Reinsert(false);
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "hidden"}}), IsEmpty());
    session->Login(userPin);
    const auto hidden = Labelled("hidden");
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "hidden"}}), IsEmpty());
    EXPECT_EQ(TryGet(hidden, CKA_LABEL), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(TryGet(hidden, CKA_VALUE), CKR_USER_NOT_LOGGED_IN);
}

TEST_P(FamilyToken, ChangesLocksAndUnblocksTheUserPin) {
    // As short as the token allows.
    std::string newPin = "654321";
    newPin.resize(std::max<size_t>(newPin.size(), TokenInfo().ulMinPinLen), '0');
    ASSERT_EQ(SetPin(userPin, newPin), CKR_OK);
    EXPECT_TRUE(Signs(FirstKey(), FirstPublicKey()));
    const CK_FLAGS wrongPin = GetParam().userPinTries > 3 ? 0 : CKF_USER_PIN_COUNT_LOW;
    // Where the card holds the old PIN against the one it has, a wrong one is a try.
    const CK_RV change = SetPin(userPin, newPin);
    EXPECT_EQ(TokenInfo().flags & kUserPinFlags, change == CKR_OK ? 0 : wrongPin);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    ASSERT_EQ(TryLogin(newPin), CKR_OK);

    ASSERT_EQ(C_Logout(*session), CKR_OK);
    // A card that fails has counted nothing.
    card->InjectOn("", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_NE(TryLogin(newPin), CKR_OK);
    card->ClearFaults();
    EXPECT_EQ(TokenInfo().flags & kUserPinFlags, 0u);
    EXPECT_EQ(TryLogin(userPin), CKR_PIN_INCORRECT);
    // The card has counted the wrong PIN, and the token says so until the right one, given in any session.
    EXPECT_EQ(TokenInfo().flags & kUserPinFlags, wrongPin);
    {
        const Pkcs11Session other(Module(), 0);
        other.Login(newPin);
        EXPECT_EQ(TokenInfo().flags & kUserPinFlags, 0u);
        ASSERT_EQ(C_Logout(other), CKR_OK);
    }
    CK_FLAGS beforeTheLast = 0;
    for (int tries = 0; tries < 15 && TryLogin(userPin) == CKR_PIN_INCORRECT; ++tries) {
        const CK_FLAGS flags = TokenInfo().flags & kUserPinFlags;
        if (!(flags & CKF_USER_PIN_LOCKED)) beforeTheLast = flags;
    }
    EXPECT_EQ(beforeTheLast, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
    EXPECT_EQ(TryLogin(newPin), CKR_PIN_LOCKED);
    EXPECT_EQ(TokenInfo().flags & kUserPinFlags, CKF_USER_PIN_LOCKED);
    if (!GetParam().hasSO) {
        // Nothing unblocks it; a login of the SO, who is not there, asks the card nothing.
        card->ForgetCommands();
        EXPECT_NE(TryLogin(soPin, CKU_SO), CKR_OK);
        EXPECT_EQ(card->CountCommands(), 0u);
        return;
    }

    // A wrong SO PIN is refused: at the login, or by the unblock where the login sends nothing, which then says that
    // the SO PIN was wrong. It changes no PIN.
    const CK_FLAGS wrongSOPin = GetParam().soPinTries > 3 ? 0 : CKF_SO_PIN_COUNT_LOW;
    const CK_RV soLogin = TryLogin(otherSoPin, CKU_SO);
    if (soLogin == CKR_OK) {
        const CK_RV refusal = C_InitPIN(*session, Input(newPin), newPin.size());
        if (GetParam().tellsAWrongSOPin) {
            EXPECT_EQ(refusal, CKR_PIN_INCORRECT);
            EXPECT_EQ(TokenInfo().flags & kSOPinFlags, wrongSOPin);
        } else {
            EXPECT_NE(refusal, CKR_OK);
        }
        ASSERT_EQ(C_Logout(*session), CKR_OK);
    } else {
        EXPECT_EQ(soLogin, CKR_PIN_INCORRECT);
        EXPECT_EQ(TokenInfo().flags & kSOPinFlags, wrongSOPin);
    }
    EXPECT_EQ(TryLogin(newPin), CKR_PIN_LOCKED);

    ASSERT_EQ(TryLogin(soPin, CKU_SO), CKR_OK);
    EXPECT_EQ(C_InitPIN(*session, Input(userPin), userPin.size()), CKR_OK);
    EXPECT_EQ(TokenInfo().flags & (kUserPinFlags | kSOPinFlags), 0u);
    Reinsert();
    EXPECT_TRUE(Signs(FirstKey(), FirstPublicKey()));
}

TEST_P(FamilyToken, RefusesAPinTooLongForTheTokenBeforeTheCardSeesIt) {
    if (!GetParam().reportsPinLengths) GTEST_SKIP() << "The token does not say how long its PIN may be.";
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    const std::string tooLong(TokenInfo().ulMaxPinLen + 1, '1');
    card->ForgetCommands();
    EXPECT_EQ(TryLogin(tooLong), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(card->CountCommands(), 0u);
    EXPECT_EQ(TokenInfo().flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED), 0u);
    EXPECT_EQ(TryLogin(userPin), CKR_OK);
}

TEST_P(FamilyToken, RefusesACryptogramNotAsLongAsTheModulus) {
    if (!GetParam().decrypts) GTEST_SKIP() << "The key only signs.";
    const auto key = FirstKey();
    const size_t modulusLength = session->Get(key, CKA_MODULUS).size();
    CK_MECHANISM mechanism{CKM_RSA_PKCS};
    for (const size_t length : {modulusLength - 1, modulusLength + 1, 4 * modulusLength}) {
        SCOPED_TRACE(length);
        const Blob cryptogram(length, 0x01);
        Blob plaintext(cryptogram.size());
        CK_ULONG plaintextLength = plaintext.size();
        ASSERT_EQ(C_DecryptInit(*session, &mechanism, key), CKR_OK);
        EXPECT_EQ(C_Decrypt(*session, Input(cryptogram), cryptogram.size(), plaintext.data(), &plaintextLength),
                  CKR_ENCRYPTED_DATA_LEN_RANGE);
    }
    const OpenSslKey certified = FirstPublicKey();
    EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, key, certified.Encrypt(kMessage)), kMessage);
}

TEST_P(FamilyToken, KeepsASecretKeyAsSecretAsItWasAskedAndSaysWhereItCameFrom) {
    if (!GetParam().storesSecretKeys) GTEST_SKIP() << "The card keeps no secret keys.";
    // Where a key came from is for the token to say, whatever the caller claims.
    const CK_ULONG claimed = CKM_AES_KEY_GEN;
    GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true},
                                     {CKA_SENSITIVE, true},
                                     {CKA_EXTRACTABLE, false},
                                     {CKA_LABEL, "generated"},
                                     {CKA_KEY_GEN_MECHANISM, claimed}});
    session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                     {CKA_KEY_TYPE, CKK_DES3},
                     {CKA_TOKEN, true},
                     {CKA_LABEL, "imported"},
                     {CKA_VALUE, "sixteen bytes..."},
                     {CKA_KEY_GEN_MECHANISM, claimed}});
    const auto flags = [&](CK_OBJECT_HANDLE key) {
        std::vector<bool> read;
        for (const CK_ATTRIBUTE_TYPE type :
             {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_LOCAL, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE}) {
            read.push_back(Flag(key, type));
        }
        return read;
    };
    using testing::ElementsAre;

    for (const bool reinserted : {false, true}) {
        SCOPED_TRACE(reinserted ? "read from the card" : "as made");
        if (reinserted) Reinsert();
        const auto generated = Labelled("generated");
        EXPECT_THAT(flags(generated), ElementsAre(true, false, true, true, true));
        EXPECT_EQ(Number(generated, CKA_KEY_GEN_MECHANISM), CKM_DES3_KEY_GEN);
        EXPECT_EQ(TryGet(generated, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);
        const auto wrapping = session->Create(
            {{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_VALUE, "the key that wraps keys."}});
        CK_MECHANISM ecb{CKM_DES3_ECB};
        CK_ULONG length = 0;
        EXPECT_EQ(C_WrapKey(*session, &ecb, wrapping, generated, nullptr, &length), CKR_KEY_UNEXTRACTABLE);
        EXPECT_THAT(flags(Labelled("imported")), ElementsAre(false, false, false, false, false));
        EXPECT_EQ(Number(Labelled("imported"), CKA_KEY_GEN_MECHANISM), CK_UNAVAILABLE_INFORMATION);
    }
}

TEST_P(FamilyToken, WrapsOnlyAKeyThatReadsExtractable) {
    if (!GetParam().keepsSecretKeys) GTEST_SKIP() << "The token keeps no secret keys.";
    const OpenSslKey& rsa = SampleRsaKey();
    const Blob value("sixteen bytes...");
    const auto expectUnwrappable = [&](CK_OBJECT_HANDLE key) {
        const auto secret = session->Create(
            {{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_VALUE, "the key that wraps keys."}});
        const auto publicKey = session->Create(
            {{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsa.Number("n")}, {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
        EXPECT_FALSE(Flag(key, CKA_EXTRACTABLE));
        EXPECT_EQ(ResultOf([&] { Wrap({CKM_DES3_ECB}, secret, key); }), CKR_KEY_UNEXTRACTABLE);
        EXPECT_EQ(ResultOf([&] { Wrap({CKM_RSA_PKCS}, publicKey, key); }), CKR_KEY_UNEXTRACTABLE);
    };
    const auto expectKeptIn = [&](CK_OBJECT_HANDLE key) {
        expectUnwrappable(key);
        EXPECT_EQ(Set(key, {{CKA_EXTRACTABLE, true}}), CKR_ATTRIBUTE_READ_ONLY);
    };
    for (const CK_OBJECT_HANDLE key : session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}})) {
        SCOPED_TRACE("a key that the card came with");
        expectUnwrappable(key);
    }

    {
        SCOPED_TRACE("session key");
        expectKeptIn(session->Create(
            {{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_VALUE, value}, {CKA_SENSITIVE, true}}));
        const auto open = session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                                           {CKA_KEY_TYPE, CKK_DES3},
                                           {CKA_VALUE, value},
                                           {CKA_SENSITIVE, false},
                                           {CKA_EXTRACTABLE, true}});
        const auto publicKey = session->Create(
            {{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsa.Number("n")}, {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
        EXPECT_EQ(rsa.Decrypt(Wrap({CKM_RSA_PKCS}, publicKey, open)), value);
    }
    if (!GetParam().storesSecretKeys) return;
    // The card keeps the value of its keys, whatever the caller asks.
    SCOPED_TRACE("key on the card");
    GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}, {CKA_SENSITIVE, true}, {CKA_LABEL, "hidden"}});
    GenerateKey({CKM_DES3_KEY_GEN},
                {{CKA_TOKEN, true}, {CKA_SENSITIVE, false}, {CKA_EXTRACTABLE, true}, {CKA_LABEL, "asked"}});
    for (const bool reinserted : {false, true}) {
        SCOPED_TRACE(reinserted ? "read from the card" : "as made");
        if (reinserted) Reinsert();
        expectKeptIn(Labelled("hidden"));
        expectKeptIn(Labelled("asked"));
        EXPECT_EQ(TryGet(Labelled("asked"), CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);
    }
}

TEST_P(FamilyToken, SaysWhetherAPrivateKeyHasAlwaysBeenSecret) {
    const Family& family = GetParam();
    // Some cards name a generated pair themselves.
    Blob generatedId("generated");
    if (family.generatesKeys) {
        const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                       {{CKA_TOKEN, true}, {CKA_ID, generatedId}});
        generatedId = session->Get(pair.privateKey, CKA_ID);
    }
    if (family.importsKeys) ImportPrivateKey(SampleRsaKey(), true);
    const auto flags = [&](const Blob& id) {
        const auto key = Find(CKO_PRIVATE_KEY, id);
        return std::vector<bool>{Flag(key, CKA_SENSITIVE), Flag(key, CKA_EXTRACTABLE), Flag(key, CKA_ALWAYS_SENSITIVE),
                                 Flag(key, CKA_NEVER_EXTRACTABLE)};
    };
    const auto generatedBy = [&](CK_OBJECT_CLASS objectClass, const Blob& id) {
        return Number(Find(objectClass, id), CKA_KEY_GEN_MECHANISM);
    };
    using testing::ElementsAre;

    for (const bool reinserted : {false, true}) {
        SCOPED_TRACE(reinserted ? "read from the card" : "as made");
        if (reinserted) Reinsert();
        if (family.generatesKeys) {
            EXPECT_THAT(flags(generatedId), ElementsAre(true, false, true, true));
            const CK_MECHANISM_TYPE mechanism =
                family.marksGeneratedPairs ? CKM_RSA_PKCS_KEY_PAIR_GEN : CK_UNAVAILABLE_INFORMATION;
            EXPECT_EQ(generatedBy(CKO_PRIVATE_KEY, generatedId), mechanism);
            EXPECT_EQ(generatedBy(CKO_PUBLIC_KEY, generatedId), mechanism);
        }
        if (family.importsKeys && (family.recordsOrigin || !reinserted)) {
            const std::vector<bool> imported = flags(Blob("imported"));
            EXPECT_FALSE(imported[2]);
            EXPECT_FALSE(imported[3]);
            EXPECT_EQ(generatedBy(CKO_PRIVATE_KEY, Blob("imported")), CK_UNAVAILABLE_INFORMATION);
        }
    }
}

TEST_P(FamilyToken, ChangesNoCardObjectWithoutALoginNorForAnEmptyTemplate) {
    const Family& family = GetParam();
    if (!family.storesCertificates && !family.storesData) GTEST_SKIP() << "its objects can't be changed";
    const auto expectGuarded = [&](CK_OBJECT_HANDLE object) {
        card->ForgetCommands();
        CK_ATTRIBUTE none{};
        EXPECT_EQ(C_SetAttributeValue(*session, object, &none, 0), CKR_OK);
        EXPECT_EQ(card->CountCommands(), 0u);
        // Another program's reset ends the card's login, which the token renews before it changes the card.
        if (!family.keepsLoginOverReset) return;
        reader.ResetByAnotherHandle();
        EXPECT_EQ(Set(object, {{CKA_LABEL, "changed"}}), CKR_OK);
        reader.ResetByAnotherHandle();
        EXPECT_EQ(C_DestroyObject(*session, object), CKR_OK);
    };
    if (family.storesData) {
        SCOPED_TRACE("private data");
        expectGuarded(session->Create({{CKA_CLASS, CKO_DATA},
                                       {CKA_TOKEN, true},
                                       {CKA_PRIVATE, true},
                                       {CKA_LABEL, "guarded"},
                                       {CKA_VALUE, "secret"}}));
    }
    if (!family.storesCertificates) return;
    const auto certificate = WriteCertificate(SampleRsaKey().Certificate("someone"), "guarded");
    const Blob label = session->Get(certificate, CKA_LABEL);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_EQ(Set(certificate, {{CKA_LABEL, "changed"}}), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(C_DestroyObject(*session, certificate), CKR_USER_NOT_LOGGED_IN);
    Reinsert();
    const auto kept = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "guarded"}});
    EXPECT_EQ(session->Get(kept, CKA_LABEL), label);
    SCOPED_TRACE("certificate");
    expectGuarded(kept);
}

TEST_P(FamilyToken, WritesNoPublicDataOverACachedPinThatTheCardRefuses) {
    if (!GetParam().writesPublicDataLoggedOut) GTEST_SKIP() << "public data needs the login";
    // Only a login that is missing or has run out lets the write go on without one.
    const struct {
        uint16_t status;
        CK_RV expected;
    } cases[] = {{0x63C2, CKR_PIN_INCORRECT}, {0x6983, CKR_PIN_LOCKED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        card->InjectOn("0020", sim::fault::Status(c.status));
        EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "unseen"}}), c.expected);
        EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
        session->Login(userPin);
    }
    Reinsert();
    EXPECT_TRUE(session->FindAll({{CKA_LABEL, "unseen"}}).empty());
}

TEST_P(FamilyToken, ChangesNoPublicDataOverACachedPinThatTheCardRefuses) {
    if (!GetParam().writesPublicDataLoggedOut) GTEST_SKIP() << "public data needs the login";
    const CK_OBJECT_HANDLE data = session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "kept"}});
    const std::function<CK_RV()> changes[] = {
        [&] {
            return Set(data, {{CKA_LABEL, "unseen"}});
        },
        [&] { return C_DestroyObject(*session, data); },
    };
    for (const auto& change : changes) {
        card->InjectOn("0020", sim::fault::Status(0x63C2));
        EXPECT_EQ(change(), CKR_PIN_INCORRECT);
        EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
        session->Login(userPin);
    }
    Reinsert();
    EXPECT_EQ(session->FindAll({{CKA_LABEL, "kept"}}).size(), 1u);
}

TEST_P(FamilyToken, NeitherWritesNorSignsOnceTheLoginHasRunOut) {
    const Family& family = GetParam();
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    Reinsert();
    const auto key = FirstKey();
    const OpenSslKey publicKey = FirstPublicKey();
    // A secret key of the card's own, which the card uses like its private keys.
    if (family.storesSecretKeys)
        GenerateKey({CKM_DES3_KEY_GEN},
                    {{CKA_TOKEN, true}, {CKA_LABEL, "card's"}, {CKA_ENCRYPT, true}, {CKA_DECRYPT, true}});
    const size_t objectsBefore = session->FindAll({}).size();
    // Each use of a key that the card holds: it works during the login, and asks for the login again once it has run
    // out.
    std::vector<std::pair<std::string, std::function<void()>>> uses;
    if (family.decrypts && Number(key, CKA_KEY_TYPE) == CKK_RSA) {
        uses.emplace_back("decipher", [&] {
            EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, key, publicKey.Encrypt(kMessage)), kMessage);
        });
    }
    for (const CK_OBJECT_HANDLE secret : session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_TOKEN, true}})) {
        const CipherMechanisms mechanisms = CipherMechanismsOf(Number(secret, CKA_KEY_TYPE));
        const Blob block(mechanisms.blockSize, 0x5A);
        const std::string name = std::string(tul::AsText(session->Get(secret, CKA_LABEL))) + ": ";
        if (Flag(secret, CKA_ENCRYPT)) {
            uses.emplace_back(name + "encipher",
                              [&, secret, mechanisms, block] { session->Encrypt({mechanisms.ecb}, secret, block); });
        }
        if (Flag(secret, CKA_DECRYPT)) {
            uses.emplace_back(name + "decipher",
                              [&, secret, mechanisms, block] { session->Decrypt({mechanisms.ecb}, secret, block); });
        }
        if (Flag(secret, CKA_SIGN)) {
            uses.emplace_back(name + "MAC",
                              [&, secret, mechanisms, block] { session->Sign({mechanisms.mac}, secret, block); });
        }
    }
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ResultOf(use), CKR_OK);
        clock.Sleep(std::chrono::seconds(301));
        EXPECT_EQ(ResultOf(use), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
        session->Login(userPin);
    }
    // Whatever the card takes: the login is asked for first.
    std::vector<std::pair<const char*, std::function<void()>>> attempts{
        {"sign", [&] { Signs(key, publicKey); }},
        {"certificate", [&] { WriteCertificate(SampleRsaKey().Certificate("late"), "late"); }},
        {"private data",
         [&] {
             session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_VALUE, "late"}});
         }},
        {"imported key", [&] { ImportPrivateKey(SampleRsaKey(), true, "late"); }},
        {"secret key",
         [&] {
             session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                              {CKA_KEY_TYPE, CKK_DES3},
                              {CKA_TOKEN, true},
                              {CKA_VALUE, "sixteen bytes..."}});
         }},
        {"generated key",
         [&] {
             GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}});
         }},
    };
    // A card that makes no keys hands out one that it has.
    if (family.generatesKeys) {
        attempts.emplace_back("generated pair", [&] {
            GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
        });
    }
    if (!family.writesPublicDataLoggedOut) {
        attempts.emplace_back("public data", [&] { session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}}); });
    }
    for (const auto& [what, attempt] : attempts) {
        SCOPED_TRACE(what);
        clock.Sleep(std::chrono::seconds(301));
        const CK_RV result = ResultOf(attempt);
        EXPECT_THAT(result, testing::AnyOf(CKR_USER_NOT_LOGGED_IN, CKR_FUNCTION_NOT_SUPPORTED));
        if (result != CKR_USER_NOT_LOGGED_IN) continue;
        EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
        session->Login(userPin);
    }
    Reinsert();
    EXPECT_EQ(session->FindAll({}).size(), objectsBefore);
}

/// A fault of the card at the VERIFY of a PIN, and what the caller is told of it.
struct PinFaultRow {
    NamedFault fault;
    CK_RV expected;
};

/// The card's refusal of the PIN; and its failures, a VERIFY that nothing on the card takes (as after a reset that
/// lost the applet's selection), and its going, which refuse nothing.
std::vector<PinFaultRow> PinFaultRows() {
    const auto faults = CardFaults();
    return {{{"63C2", sim::fault::Status(0x63C2)}, CKR_PIN_INCORRECT},
            {faults[0], CKR_DEVICE_ERROR},
            {faults[1], CKR_DEVICE_ERROR},
            {{"6D00", sim::fault::Status(0x6D00)}, CKR_DEVICE_ERROR},
            {faults[2], CKR_DEVICE_REMOVED}};
}

TEST_P(FamilyToken, TellsACardThatFailsTheRenewedLoginFromOneThatRefusesThePin) {
    const Family& family = GetParam();
    if (!family.storesData && !family.storesCertificates && !family.generatesKeys) {
        GTEST_SKIP() << "Nothing can be written to its card.";
    }
    const auto write = [&](const char* label) {
        return ResultOf([&] {
            if (family.storesData) {
                session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_LABEL, label}});
            } else if (family.storesCertificates) {
                WriteCertificate(SampleRsaKey().Certificate(label), label);
            } else {
                GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}, {CKA_LABEL, label}},
                             {{CKA_TOKEN, true}, {CKA_LABEL, label}});
            }
        });
    };
    // A refused PIN ends the login; a card that fails, or goes, has refused nothing.
    const auto rows = PinFaultRows();
    for (const PinFaultRow& row : rows) {
        SCOPED_TRACE(row.fault.name);
        bool struck = false;
        const sim::Fault fault = [&](const auto& execute) {
            struck = true;
            return row.fault.fault(execute);
        };
        // The verification of the cached PIN.
        InjectOnVerify(fault);
        const CK_RV result = write("unseen");
        card->ClearFaults();
        if (!struck) GTEST_SKIP() << "The card is not asked for the PIN again before a write.";
        EXPECT_EQ(result, row.expected);
        if (row.expected == CKR_DEVICE_REMOVED) {
            Reinsert();
            continue;
        }
        EXPECT_EQ(session->State(), row.expected == CKR_PIN_INCORRECT ? CKS_RW_PUBLIC_SESSION : CKS_RW_USER_FUNCTIONS);
        if (row.expected == CKR_PIN_INCORRECT) session->Login(userPin);
        EXPECT_EQ(write("written"), CKR_OK);
    }
    Reinsert();
    EXPECT_TRUE(session->FindAll({{CKA_LABEL, "unseen"}}).empty());
}

TEST_P(FamilyToken, TellsACardThatFailsALoginFromOneThatRefusesThePin) {
    // Only the card's refusal of the PIN is a wrong one; a card that fails, or goes, has refused nothing.
    const auto rows = PinFaultRows();
    bool anyStruck = false;
    const std::pair<CK_USER_TYPE, std::string_view> users[] = {{CKU_USER, userPin}, {CKU_SO, soPin}};
    for (const auto& [user, pin] : users) {
        for (const PinFaultRow& row : rows) {
            SCOPED_TRACE(testing::Message() << (user == CKU_SO ? "SO " : "user ") << row.fault.name);
            LogOut();
            bool struck = false;
            const sim::Fault fault = [&](const auto& execute) {
                struck = true;
                return row.fault.fault(execute);
            };
            InjectOnVerify(fault);
            const CK_RV result = TryLogin(pin, user);
            card->ClearFaults();
            // A login of the SO that only keeps the PIN asks the card nothing.
            if (!struck) break;
            anyStruck = true;
            EXPECT_EQ(result, row.expected);
            if (row.expected == CKR_DEVICE_REMOVED) {
                Reinsert(false);
            } else {
                EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
            }
            EXPECT_EQ(TryLogin(pin, user), CKR_OK);
        }
    }
    EXPECT_TRUE(anyStruck);
}

// A card that fails a PIN's change or unblock, or goes, has refused nothing, and the caller hears it as the card's
// failure.
TEST_P(FamilyToken, TellsACardThatFailsAPinChangeOrUnblock) {
    const Family& family = GetParam();
    std::string newPin = "654321";
    newPin.resize(std::max<size_t>(newPin.size(), TokenInfo().ulMinPinLen), '0');
    const struct {
        const char* name;
        bool offered;
        bool asSO;
        std::function<CK_RV()> run;
    } changes[] = {
        {"change", true, false, [&] { return SetPin(userPin, newPin); }},
        {"unblock", family.hasSO && family.unblocksAnyPin, true,
         [&] { return C_InitPIN(*session, Input(newPin), newPin.size()); }},
    };
    for (const auto& change : changes) {
        if (!change.offered) continue;
        for (const test::Failure& failure : test::Failures()) {
            SCOPED_TRACE(testing::Message() << change.name << " " << failure.name);
            Reinsert(!change.asSO);
            if (change.asSO) {
                ASSERT_EQ(TryLogin(soPin, CKU_SO), CKR_OK);
            }
            card->InjectOn("", failure.Fault(), sim::Card::kForever);
            const CK_RV result = change.run();
            card->ClearFaults();
            EXPECT_EQ(result, failure.pulls ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR);
        }
    }
    // The card kept the PIN that it had.
    Reinsert(false);
    EXPECT_EQ(TryLogin(userPin), CKR_OK);
}

// Whichever command of a secret key's generation on the card fails, the caller hears it as the card's failure.
TEST_P(FamilyToken, TellsACardThatFailsTheGenerationOfASecretKey) {
    if (!GetParam().storesSecretKeys) GTEST_SKIP() << "The card keeps no secret keys.";
    const sim::Bytes start = card->Snapshot();
    for (const test::Failure& failure : test::Failures()) {
        CK_RV result = CKR_OK;
        test::FailAtEveryCommand(
            *card, failure,
            [&] {
                card->Restore(start);
                Reinsert();
            },
            [&] {
                result = ResultOf([&] { GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}}); });
                RequireOk(result);
            },
            [&](bool succeeded, const std::string&) {
                if (!succeeded) {
                    EXPECT_EQ(result, failure.pulls ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR);
                }
            });
    }
}

TEST_P(FamilyToken, LogsNobodyInWhoOnlyChangedOrUnblockedTheUserPin) {
    const Family& family = GetParam();
    if (!family.storesCertificates && !family.storesData) GTEST_SKIP() << "Nothing can be written to its card.";
    const auto tryWrite = [&] {
        return family.storesCertificates ? ResultOf([&] { WriteCertificate(SampleRsaKey().Certificate("x"), "x"); })
                                         : TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}});
    };
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    if (family.hasSO && family.unblocksAnyPin) {
        ASSERT_EQ(TryLogin(soPin, CKU_SO), CKR_OK);
        ASSERT_EQ(C_InitPIN(*session, Input(userPin), userPin.size()), CKR_OK);
        EXPECT_EQ(tryWrite(), CKR_USER_NOT_LOGGED_IN);
        ASSERT_EQ(C_Logout(*session), CKR_OK);
    }
    std::string newPin = "654321";
    newPin.resize(std::max<size_t>(newPin.size(), TokenInfo().ulMinPinLen), '0');
    ASSERT_EQ(SetPin(userPin, newPin), CKR_OK);
    EXPECT_EQ(tryWrite(), CKR_USER_NOT_LOGGED_IN);
}

TEST_P(FamilyToken, PassesOnAValueThatTheCardFailsToRead) {
    const Family& family = GetParam();
    if (family.storesData) {
        session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "read"}, {CKA_VALUE, "a value"}});
    }
    const auto find = [&](bool certificate) {
        if (!certificate) return Labelled("read");
        // Read before the template is built: a card without a certificate throws here, and a template left half built
        // by a throw is destroyed wrongly by some compilers.
        const Blob id = session->Get(FirstKey(), CKA_ID);
        return session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, id}});
    };
    for (const bool certificate : {true, false}) {
        if (certificate ? !family.certifiesKeys : !family.storesData) continue;
        const std::pair<sim::Fault, CK_RV> cases[] = {
            {sim::fault::Status(0x6F00), certificate ? family.certificateReadError : CKR_DEVICE_ERROR},
            {sim::fault::Pull(), CKR_DEVICE_REMOVED},
        };
        for (const auto& [fault, expected] : cases) {
            SCOPED_TRACE(certificate ? "certificate" : "data");
            SCOPED_TRACE(expected);
            Reinsert();
            const auto object = find(certificate);
            card->InjectOn("", fault, sim::Card::kForever);
            Blob value;
            const CK_RV failed = ResultOf([&] { value = session->Get(object, CKA_VALUE); });
            card->ClearFaults();
            // A token that read the value before the card failed may show it.
            EXPECT_TRUE(failed != CKR_OK || !value.empty()) << failed;
            if (failed != CKR_OK) {
                EXPECT_EQ(failed, expected);
            }
            Reinsert();
            EXPECT_THAT(session->Get(find(certificate), CKA_VALUE), testing::Not(IsEmpty()));
        }
    }
}

TEST_P(FamilyToken, KeepsChangesAndDeletesWhatItIsGiven) {
    const Family& family = GetParam();
    const size_t objectsBefore = session->FindAll({}).size();
    const Blob importedId("imported"), value(300, 0x5A), block(16, 0x33);
    Blob generatedId("generated");
    const Blob certificate = SampleRsaKey().Certificate("someone");
    std::optional<OpenSslKey> generated;
    Blob ciphertext;

    if (family.generatesKeys) {
        const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                       {{CKA_TOKEN, true}, {CKA_ID, generatedId}});
        generated = RsaKeyOf(pair.publicKey);
        generatedId = session->Get(pair.privateKey, CKA_ID);
        EXPECT_TRUE(Signs(pair.privateKey, *generated));
        EXPECT_EQ(Set(pair.privateKey, {{CKA_LABEL, "key"}}), CKR_OK);
    }
    if (family.importsKeys) ImportPrivateKey(SampleRsaKey(), true);
    if (family.storesCertificates) {
        EXPECT_EQ(Set(WriteCertificate(certificate, "imported"), {{CKA_LABEL, "certificate"}}), CKR_OK);
    }
    if (family.storesData)
        session->Create(
            {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_LABEL, "old"}, {CKA_VALUE, value}});
    if (family.storesSecretKeys) {
        const auto key = GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}});
        ciphertext = session->Encrypt({CKM_DES3_ECB}, key, block);
        EXPECT_EQ(Set(key, {{CKA_LABEL, "secret"}}), CKR_OK);
    }

    Reinsert();
    // Its value has not been read since.
    if (family.storesData) {
        EXPECT_EQ(Set(Labelled("old"), {{CKA_LABEL, "data"}}), CKR_OK);
    }

    Reinsert();
    std::vector<CK_OBJECT_HANDLE> added;
    if (family.generatesKeys) {
        EXPECT_TRUE(
            Signs(added.emplace_back(session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "key"}})), *generated));
        added.push_back(Find(CKO_PUBLIC_KEY, generatedId));
    }
    if (family.importsKeys) {
        EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, added.emplace_back(Find(CKO_PRIVATE_KEY, importedId)),
                                   SampleRsaKey().Encrypt(kMessage)),
                  kMessage);
        if (family.listsImportedPublicKey) added.push_back(Find(CKO_PUBLIC_KEY, importedId));
    }
    if (family.storesCertificates) {
        EXPECT_EQ(session->Get(added.emplace_back(Labelled("certificate")), CKA_VALUE), certificate);
    }
    if (family.storesData) {
        EXPECT_EQ(session->Get(added.emplace_back(Labelled("data")), CKA_VALUE), value);
        EXPECT_TRUE(Flag(added.back(), CKA_PRIVATE));
    }
    std::optional<CK_OBJECT_HANDLE> keptSecretKey;
    if (family.storesSecretKeys) {
        EXPECT_EQ(session->Decrypt({CKM_DES3_ECB}, added.emplace_back(Labelled("secret")), ciphertext), block);
        if (!family.deletesSecretKeys) keptSecretKey = added.back();
    }

    // Each private key goes before its public key, which has to stay readable unless the card deleted it with its
    // private key: then the session shows it no more either. A card that keeps what is destroyed deletes neither.
    std::set<CK_OBJECT_HANDLE> publicKeys;
    for (const CK_OBJECT_HANDLE object : added) {
        if (Number(object, CKA_CLASS) == CKO_PUBLIC_KEY) publicKeys.insert(object);
    }
    for (const CK_OBJECT_HANDLE object : added) {
        const CK_RV read = TryGet(object, CKA_LABEL);
        if (family.deletes && read == CKR_OBJECT_HANDLE_INVALID && publicKeys.contains(object)) continue;
        EXPECT_EQ(read, CKR_OK);
        EXPECT_EQ(C_DestroyObject(*session, object), object == keptSecretKey ? CKR_DEVICE_ERROR : CKR_OK);
    }
    // The session shows what the card holds, its own keys too, where the card deletes what is destroyed.
    const size_t shown = session->FindAll({}).size();
    Reinsert();
    const size_t fresh = session->FindAll({}).size();
    EXPECT_EQ(fresh, objectsBefore + (family.deletes ? (keptSecretKey ? 1 : 0) : added.size()));
    if (family.deletes) {
        EXPECT_EQ(shown, fresh);
    }
    EXPECT_TRUE(Signs(FirstKey(), FirstPublicKey()));
}

// A value written over a longer one may leave the longer one's end in its file, after the length that its entry
// records.
TEST_P(FamilyToken, ReadsAValueWrittenOverALongerOneAsItWasWritten) {
    const Family& family = GetParam();
    if (!family.storesCertificates && !family.storesData) GTEST_SKIP() << "The card keeps no values of the caller's.";
    std::vector<std::pair<std::string, Blob>> written;
    if (family.storesCertificates) {
        const Blob longer = SampleRsaKey().Certificate(std::string(60, 'l'));
        const Blob shorter = SampleRsaKey().Certificate("short");
        const CK_OBJECT_HANDLE certificate = WriteCertificate(longer, "c");
        RequireOk(Set(certificate, {{CKA_LABEL, "certificate"}}));
        EXPECT_EQ(Set(certificate, {{CKA_VALUE, shorter}}),
                  family.replacesCertificates ? CKR_OK : CKR_ATTRIBUTE_READ_ONLY);
        written.emplace_back("certificate", family.replacesCertificates ? shorter : longer);
        EXPECT_EQ(session->Get(certificate, CKA_VALUE), written.back().second);
    }
    if (family.storesData) {
        const Blob shorter(40, 0x5B);
        const CK_OBJECT_HANDLE data = session->Create(
            {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "data"}, {CKA_VALUE, Blob(300, 0x5A)}});
        EXPECT_EQ(Set(data, {{CKA_VALUE, shorter}}), CKR_OK);
        written.emplace_back("data", shorter);
    }

    Reinsert();
    for (const auto& [label, value] : written) EXPECT_EQ(session->Get(Labelled(label), CKA_VALUE), value) << label;
}

// A public key that the card deletes with its private key goes from every session, as it goes from the card, and a
// verification that another session has begun with it ends as it would have.
TEST_P(FamilyToken, DropsAPublicKeyFromEverySessionWithoutEndingItsVerification) {
    if (!GetParam().generatesKeys) GTEST_SKIP() << "the token generates no keys";
    const Pair pair =
        GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
    const Blob id = session->Get(pair.publicKey, CKA_ID);
    Blob block = DigestInfo();
    Blob signature = session->Sign({CKM_RSA_PKCS}, pair.privateKey, block);
    bool shownInOther = false;
    {
        const Pkcs11Session other(Module());
        CK_MECHANISM rsa{CKM_RSA_PKCS};
        ASSERT_EQ(C_VerifyInit(other, &rsa, pair.publicKey), CKR_OK);

        ASSERT_EQ(C_DestroyObject(*session, pair.privateKey), CKR_OK);
        CK_ATTRIBUTE label{CKA_LABEL, nullptr, 0};
        shownInOther = C_GetAttributeValue(other, pair.publicKey, &label, 1) == CKR_OK;
        EXPECT_EQ(other.FindAll({}), session->FindAll({}));
        EXPECT_EQ(C_Verify(other, block.data(), block.size(), signature.data(), signature.size()), CKR_OK);
    }
    Reinsert();
    EXPECT_EQ(shownInOther, !session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}}).empty());
}

// A token without flags is one to initialise and to use without a login: a card that holds keys is never shown so,
// whichever command of its first reading it goes or fails at.
TEST_P(FamilyToken, NeverShowsACardThatGoesOrFailsWhileItIsReadAsATokenWithoutFlags) {
    const CK_TOKEN_INFO whole = TokenInfo();
    session.reset();
    const auto firstInfo = [&](size_t commands, sim::Fault fault, CK_TOKEN_INFO& info) -> std::optional<CK_RV> {
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
        card->ForgetCommands();
        card->InjectAfter(commands, std::move(fault));
        const CK_RV result = C_GetTokenInfo(kSlot, &info);
        card->ClearFaults();
        if (card->Commands().size() <= commands) return std::nullopt;
        return result;
    };
    CK_TOKEN_INFO info;
    for (size_t commands = 0; const auto result = firstInfo(commands, sim::fault::Pull(), info); ++commands) {
        EXPECT_EQ(*result, CKR_DEVICE_REMOVED) << commands;
    }
    for (size_t commands = 0; const auto result = firstInfo(commands, sim::fault::Status(0x6F00), info); ++commands) {
        if (*result == CKR_OK) {
            EXPECT_EQ(info.flags, whole.flags) << commands;
        } else {
            EXPECT_EQ(*result, CKR_DEVICE_ERROR) << commands;
        }
    }
}

/// Each write that the family offers, with the card failing once at each of its commands in turn. The caller is told,
/// or the write is whole; the session shows what a new reading of the card shows; no object that was there before has
/// gone unless the caller was told; the old PIN or the new one logs in; and a card that fails ends no login. The
/// card's own state after each kind of failure is the library's sweep (tests/lib/tokens/life_cycle_test.cpp); here the
/// card answers the other commands.
TEST_P(FamilyToken, TellsOfAWriteThatTheCardFailsOrKeepsItWhole) {
    // A card that fails for no reason that it gives: it refused no PIN.
    SweepWrites({test::kCardError});
}

// The same with a card whose memory fails, which refused no PIN either: a row of its own, so that no row runs long.
TEST_P(FamilyToken, TellsOfAWriteThatTheCardsMemoryFailsOrKeepsItWhole) {
    SweepWrites({test::kMemoryFailure});
}

// The same with the card pulled, which ends the session: the caller hears that it has gone, and the card, read anew,
// opens with the PIN it holds. What it keeps of the write is the library's sweep.
TEST_P(FamilyToken, TellsOfAWriteThatThePulledCardCutShort) {
    SweepWrites({test::kPull});
}

// The same with a card that keeps failing from one command of a key write, a deletion or a change of attributes on, so
// that the token can't take back what the write has done either: the session lists what the card holds, as a new
// reading does, once the card answers.
TEST_P(FamilyToken, ListsWhatAWriteLeavesOnACardThatKeepsFailing) {
    SweepWrites({test::kCardErrorFromThenOn});
}

void FamilyToken::SweepWrites(std::initializer_list<test::Failure> failures) {
    const Family& family = GetParam();
    static constexpr const char* kKeptValue = "a value";
    std::string newPin = "654321";
    newPin.resize(std::max<size_t>(newPin.size(), TokenInfo().ulMinPinLen), '0');
    // The card's own key pair, found by its id, and its public key in OpenSSL's hands.
    const Blob keyId = session->Get(FirstKey(), CKA_ID);
    const OpenSslKey signer = FirstPublicKey();
    const auto ownKey = [&] { return Find(CKO_PRIVATE_KEY, keyId); };
    const auto ownPublicKey = [&] { return Find(CKO_PUBLIC_KEY, keyId); };
    // A certificate and a data object to change and to delete.
    if (family.storesCertificates) WriteCertificate(SampleRsaKey().Certificate("kept"), "kept");
    if (family.storesData) {
        session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "kept"}, {CKA_VALUE, kKeptValue}});
    }
    // Where a pull must cost no other object its entry, data objects enough that a new one outgrows the directory's
    // file, which has room for a few.
    if (family.keepsOtherEntries && family.storesData) {
        for (const char* label : {"filler of the directory 1", "filler of the directory 2", "filler of the directory 3",
                                  "filler of the directory 4", "filler of the directory 5"}) {
            session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, label}, {CKA_VALUE, kKeptValue}});
        }
    }
    Reinsert();
    const sim::Bytes start = card->Snapshot();

    // One line for each object: its class and label.
    const auto lineOf = [&](CK_OBJECT_HANDLE object) {
        return std::to_string(Number(object, CKA_CLASS)) + " " + tul::blob2hex(session->Get(object, CKA_LABEL));
    };
    const auto listing = [&] {
        std::multiset<std::string> lines;
        for (const CK_OBJECT_HANDLE object : session->FindAll({})) lines.insert(lineOf(object));
        return lines;
    };
    const auto keptCertificate = [&] { return session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "kept"}}); };
    const auto kept = [&] { return family.storesData ? session->Find({{CKA_LABEL, "kept"}}) : keptCertificate(); };
    /// A write into the slot of the card's first key, on a card that certifies only its keys. Read anew, the slot holds
    /// what it held or what the write leaves there, that once the write has reported success, and nothing only where
    /// the card was pulled on the way; the card's other certificates are as they were, a session that the card has not
    /// left shows the values that it holds, and the key signs.
    struct OwnSlot {
        std::map<Blob, Blob> before;  ///< The card's certificates, by CKA_ID.
        Blob after;                   ///< Empty for none.
    };
    struct Write {
        const char* name;
        std::function<CK_RV()> run;
        bool deletes = false;
        bool changesPin = false;
        bool changesSoPin = false;
        /// Run by the SO, who is logged in before it; the user logs in again after it.
        bool asSO = false;
        /// The card that it starts from, if not `start`; the user logs in to it, unless its PIN is blocked.
        const sim::Bytes* from = nullptr;
        /// The object whose label the write changes, and its new label: a card that fails may hold either label. A key
        /// pair still signs afterwards; any other object keeps its value.
        std::function<CK_OBJECT_HANDLE()> relabels = {};
        const char* newLabel = nullptr;
        /// An imported private key whose public half the card keeps too, which may show only once the card is read
        /// anew.
        bool addsPublicKey = false;
        /// The new value of the data object that the write changes: the card holds the old value or this one, and
        /// this one once the write has reported success.
        const char* newValue = nullptr;
        /// Where the write goes into the slot of the card's first key.
        const OwnSlot* ownSlot = nullptr;
        /// Else it is not run again after a failure that it told (see `Family::generatesAgain`).
        bool runsAgain = true;
        /// A key generation or import.
        bool writesKey = false;
        /// Tells of the objects that bear the label or the id that the user gave to what the write adds, on the card
        /// read anew, how many hold the values given and how many do not.
        std::function<Tally()> adds = {};
    };
    // Of the objects that the search finds, how many the judge takes.
    const auto tally = [&](Attributes search, const std::function<bool(CK_OBJECT_HANDLE)>& judge) {
        Tally counted;
        for (const CK_OBJECT_HANDLE object : session->FindAll(std::move(search))) {
            bool right = false;
            // A key that a failure left in part may not sign.
            const CK_RV judged = ResultOf([&] { right = judge(object); });
            ++(judged == CKR_OK && right ? counted.right : counted.wrong);
        }
        return counted;
    };
    // A private key whose public key, one of its id (a second copy has the same), verifies what it signs; and the key
    // given, where there is one.
    const auto pairs = [&](CK_OBJECT_HANDLE privateKey, const OpenSslKey* given) {
        const auto publicKeys =
            session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, session->Get(privateKey, CKA_ID)}});
        return std::ranges::any_of(publicKeys,
                                   [&](CK_OBJECT_HANDLE key) { return Signs(privateKey, RsaKeyOf(key)); }) &&
               (!given || Signs(privateKey, *given));
    };
    const auto holds = [&](const Blob& value) {
        return [&, value](CK_OBJECT_HANDLE object) { return session->Get(object, CKA_VALUE) == value; };
    };
    static constexpr const char* kNewLabel = "changed";
    const Blob newCertificate = family.storesCertificates ? SampleRsaKey().Certificate("new") : Blob();
    std::vector<Write> writes;
    if (family.generatesKeys) {
        writes.push_back({.name = "key pair",
                          .run =
                              [&] {
                                  return ResultOf([&] {
                                      GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                                   {{CKA_TOKEN, true}, {CKA_LABEL, "new"}});
                                  });
                              },
                          .runsAgain = family.generatesAgain,
                          .writesKey = true,
                          .adds =
                              [&] {
                                  return tally({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "new"}},
                                               [&](CK_OBJECT_HANDLE key) { return pairs(key, nullptr); });
                              }});
    }
    if (family.importsKeys) {
        writes.push_back({.name = "imported key",
                          .run = [&] { return ResultOf([&] { ImportPrivateKey(SampleRsaKey(), true); }); },
                          .addsPublicKey = family.listsImportedPublicKey,
                          .writesKey = true,
                          .adds =
                              [&] {
                                  return tally({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "imported"}},
                                               [&](CK_OBJECT_HANDLE key) {
                                                   return family.listsImportedPublicKey ? pairs(key, &SampleRsaKey())
                                                                                        : Signs(key, SampleRsaKey());
                                               });
                              }});
    }
    if (family.storesCertificates) {
        writes.push_back({.name = "certificate",
                          .run = [&] { return ResultOf([&] { WriteCertificate(newCertificate, "new"); }); },
                          .adds =
                              [&] {
                                  return tally({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "new"}}, holds(newCertificate));
                              }});
        writes.push_back({.name = "certificate label",
                          .run =
                              [&] {
                                  return Set(keptCertificate(), {{CKA_LABEL, kNewLabel}});
                              },
                          .relabels = keptCertificate,
                          .newLabel = kNewLabel});
    }
    // A new label for the object: where the token takes it on a card that does not fail, it is on the card and swept.
    // Else the token refuses it with an answer of its own and leaves the card as it was, or, for a public key where
    // the family says so, keeps it in memory only.
    const auto offerRelabelling = [&](const char* name, const std::function<CK_OBJECT_HANDLE()>& object,
                                      bool inMemoryOnly = false) {
        SCOPED_TRACE(name);
        card->Restore(start);
        Reinsert();
        const CK_RV result = Set(object(), {{CKA_LABEL, kNewLabel}});
        const bool written = card->Snapshot() != start;
        const Blob shown = session->Get(object(), CKA_LABEL);
        Reinsert();
        const Blob fresh = session->Get(object(), CKA_LABEL);
        card->Restore(start);
        if (result == CKR_OK && fresh == Blob(kNewLabel)) {
            EXPECT_FALSE(inMemoryOnly);
            writes.push_back({.name = name,
                              .run =
                                  [&, object] {
                                      return Set(object(), {{CKA_LABEL, kNewLabel}});
                                  },
                              .relabels = object,
                              .newLabel = kNewLabel});
            return;
        }
        EXPECT_FALSE(written) << result;
        if (result == CKR_OK) {
            EXPECT_TRUE(inMemoryOnly) << "a new label that a new reading of the card does not show";
        } else {
            EXPECT_NE(shown, Blob(kNewLabel));
            EXPECT_THAT(result,
                        testing::Not(testing::AnyOf(CKR_DEVICE_ERROR, CKR_DEVICE_REMOVED, CKR_FUNCTION_FAILED)));
        }
    };
    offerRelabelling("key label", ownKey);
    offerRelabelling("public key label", ownPublicKey, !family.writesPublicKeyLabels);
    // A certificate for the card's first key, over the one in its slot or into the empty slot; and its destruction,
    // from a card whose slot holds one.
    OwnSlot certifying, uncertifying;
    sim::Bytes certified;
    if (family.certifiesOnlyItsKeys) {
        certifying = {Certificates(), signer.Certificate("own key", &SampleRsaKey())};
        if (!certifying.before.contains(keyId)) {
            WriteCertificate(certifying.after, tul::AsText(keyId));
            certified = card->Snapshot();
            Reinsert();
        }
        uncertifying = {Certificates(), {}};
        card->Restore(start);
        Reinsert();
        writes.push_back(
            {.name = "certificate of its key",
             .run = [&] { return ResultOf([&] { WriteCertificate(certifying.after, tul::AsText(keyId)); }); },
             .ownSlot = &certifying});
        writes.push_back({.name = "deletion of its key's certificate",
                          .run = [&] { return C_DestroyObject(*session, Find(CKO_CERTIFICATE, keyId)); },
                          .from = certified.empty() ? nullptr : &certified,
                          .ownSlot = &uncertifying});
    }
    if (family.storesData) {
        writes.push_back(
            {.name = "data",
             .run =
                 [&] {
                     return TryCreate(
                         {{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "new"}, {CKA_VALUE, "new"}});
                 },
             .adds =
                 [&] {
                     return tally({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "new"}}, holds(Blob("new")));
                 }});
        static constexpr const char* kNewValue = "a longer value than the one it replaces";
        writes.push_back({.name = "data value",
                          .run =
                              [&] {
                                  return Set(kept(), {{CKA_VALUE, kNewValue}});
                              },
                          .newValue = kNewValue});
        // Found by its label, either of them, which the token holds in memory: a search by value would read the card.
        offerRelabelling("data label", [&] {
            const auto keptData = session->FindAll({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "kept"}});
            return keptData.empty() ? session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, kNewLabel}}) : keptData.front();
        });
    }
    if (family.storesCertificates || family.storesData) {
        writes.push_back(
            {.name = "deletion", .run = [&] { return C_DestroyObject(*session, kept()); }, .deletes = true});
    }
    // The card's own private key, where a healthy card lets the token destroy it: a CNS card keeps its authentication
    // key. Some cards delete its public key with it, which the session then shows no more either. A token that keeps
    // the key refuses with an answer of its own, and leaves the card and the key as they were.
    if (family.deletes && (family.generatesKeys || family.importsKeys)) {
        const auto destroyKey = [&] { return C_DestroyObject(*session, ownKey()); };
        Reinsert();
        const sim::Bytes held = card->Snapshot();
        const auto before = listing();
        const CK_RV result = destroyKey();
        const auto shown = listing();
        Reinsert();
        EXPECT_EQ(shown, listing()) << result;
        if (result == CKR_OK) {
            writes.push_back({.name = "key deletion", .run = destroyKey, .deletes = true});
        } else {
            EXPECT_EQ(shown, before);
            EXPECT_TRUE(card->Snapshot() == held) << result;
            EXPECT_THAT(result,
                        testing::Not(testing::AnyOf(CKR_DEVICE_ERROR, CKR_DEVICE_REMOVED, CKR_FUNCTION_FAILED)));
        }
        card->Restore(start);
    }
    if (family.storesSecretKeys) {
        writes.push_back({"secret key", [&] {
                              return ResultOf([&] { GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}}); });
                          }});
        writes.push_back({"imported secret key", [&] {
                              return TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                                                {CKA_KEY_TYPE, CKK_DES3},
                                                {CKA_TOKEN, true},
                                                {CKA_VALUE, "sixteen bytes..."}});
                          }});
    }
    writes.push_back({.name = "PIN change", .run = [&] { return SetPin(userPin, newPin); }, .changesPin = true});
    // The SO's own PIN, where the token changes it.
    const auto logInSO = [&] { return session->State() == CKS_RW_SO_FUNCTIONS ? CKR_OK : TryLogin(soPin, CKU_SO); };
    const auto changeSoPin = [&] {
        const CK_RV login = logInSO();
        return login == CKR_OK ? SetPin(soPin, otherSoPin) : login;
    };
    Reinsert(false);
    if (changeSoPin() == CKR_OK) {
        writes.push_back({.name = "SO PIN change", .run = changeSoPin, .changesSoPin = true, .asSO = true});
    }
    card->Restore(start);
    // A card that unblocks only a blocked user PIN has it blocked first.
    sim::Bytes blocked;
    if (family.hasSO && !family.unblocksAnyPin) {
        Reinsert(false);
        const std::string wrong(newPin.size(), '9');
        for (int tries = 0; tries < 15 && TryLogin(wrong) != CKR_PIN_LOCKED; ++tries) {
        }
        ASSERT_EQ(TryLogin(userPin), CKR_PIN_LOCKED);
        blocked = card->Snapshot();
    }
    const Write unblock{.name = "PIN unblock",
                        .run =
                            [&] {
                                // The SO's login is swept too: the card's failure of it is no wrong PIN.
                                const CK_RV login = logInSO();
                                return login == CKR_OK ? C_InitPIN(*session, Input(newPin), newPin.size()) : login;
                            },
                        .changesPin = true,
                        .asSO = true,
                        .from = family.unblocksAnyPin ? nullptr : &blocked};
    if (family.hasSO) writes.push_back(unblock);
    // A card that kept failing can't take back what the write did in the slot either, as a pulled one can't.
    const auto checkOwnSlot = [&](const OwnSlot& slot, const std::map<Blob, Blob>& shown, bool succeeded, bool pulled,
                                  bool keptFailing = false) {
        std::map<Blob, Blob> held = Certificates();
        if (!pulled) {
            EXPECT_EQ(shown, held) << "the certificates of the session";
        }
        std::map<Blob, Blob> others = slot.before;
        const auto now = held.extract(keyId);
        const auto was = others.extract(keyId);
        EXPECT_EQ(held, others) << "the card's other certificates";
        const Blob inSlot = now ? now.mapped() : Blob();
        if (succeeded) {
            EXPECT_EQ(inSlot, slot.after);
        } else {
            EXPECT_TRUE(inSlot == (was ? was.mapped() : Blob()) ||
                        ((pulled || keptFailing) && (inSlot == slot.after || inSlot.empty())))
                << tul::blob2hex(inSlot);
        }
        EXPECT_TRUE(Signs(ownKey(), signer));
    };
    // Swept with a card that keeps failing too: a key generation or import, a deletion, and a change of attributes.
    const auto sweptKeepingFailing = [&](const Write& write) {
        return write.writesKey || write.deletes || write.relabels || write.newValue || write.ownSlot == &uncertifying;
    };
    for (const test::Failure& failure : failures) {
        for (const Write& write : writes) {
            if (failure.keeps && !sweptKeepingFailing(write)) continue;
            SCOPED_TRACE(write.name);
            std::multiset<std::string> before;
            std::string relabelled;
            Blob relabelledValue;
            bool relabelsKey = false;
            CK_RV result = CKR_OK;
            const auto begin = [&] {
                card->Restore(write.from ? *write.from : start);
                Reinsert(write.from != &blocked);
                before = listing();
                if (write.relabels) {
                    relabelled = lineOf(write.relabels());
                    const CK_ULONG relabelledClass = Number(write.relabels(), CKA_CLASS);
                    relabelsKey = relabelledClass == CKO_PRIVATE_KEY || relabelledClass == CKO_PUBLIC_KEY;
                    if (!relabelsKey) relabelledValue = session->Get(write.relabels(), CKA_VALUE);
                }
                if (write.asSO) LogOut();
            };
            // The places of a user PIN that a pull may split: before the write, and as the whole write leaves them.
            const auto* const places =
                failure.pulls && write.changesPin && family.userPinPlaces ? &*family.userPinPlaces : nullptr;
            HeldPins pinsBefore;
            HeldPins pinsAfter;
            if (places) {
                begin();
                RequireOk(write.run());
                pinsAfter = PinsAt(*card, *places);
            }
            // The values of the user's PINs that a pull may split among them: before the write, and as the whole write
            // leaves them.
            const bool splitsKeyPins = failure.pulls && write.changesPin && !write.asSO && family.setsKeyPinsInTurn;
            std::map<uint8_t, sim::Bytes> keyPinsBefore;
            std::map<uint8_t, sim::Bytes> keyPinsAfter;
            if (splitsKeyPins) {
                begin();
                keyPinsBefore = PinValues(*card);
                RequireOk(write.run());
                keyPinsAfter = PinValues(*card);
            }
            // What a healthy write keeps of what the card lists, which a pull keeps too where the family says so.
            std::multiset<std::string> keptByAHealthyWrite;
            if (family.keepsOtherEntries && (failure.pulls || failure.keeps) && !write.changesPin && !write.asSO) {
                begin();
                const std::multiset<std::string> listed = before;
                RequireOk(write.run());
                // As a new reading lists the card: a GDO key pair has one label, which the relabel of either half sets.
                Reinsert();
                const std::multiset<std::string> after = listing();
                std::ranges::set_intersection(listed, after,
                                              std::inserter(keptByAHealthyWrite, keptByAHealthyWrite.end()));
            }
            const auto check = [&](bool succeeded, const std::string& lastDone) {
                // A pull between the two places of the user PIN, which neither the old value nor the new one then
                // opens; read before any login spends a try.
                const bool split = places && !succeeded && SplitBetween(pinsBefore, pinsAfter, PinsAt(*card, *places));
                // The card refused a command, not the PIN.
                EXPECT_THAT(result, testing::Not(testing::AnyOf(CKR_PIN_INCORRECT, CKR_PIN_LOCKED))) << result;
                // The PIN that the card holds logs in.
                const auto logIn = [&] {
                    const std::string held(write.changesPin && succeeded ? std::string_view(newPin) : userPin);
                    CK_RV login = TryLogin(held);
                    if (write.changesPin && !succeeded && login == CKR_PIN_INCORRECT) login = TryLogin(newPin);
                    // A PIN blocked before an unblock that failed stays so, as does one that the unblock blocks first
                    // on a card that unblocks only a blocked PIN; and one that the card holds in two places holds the
                    // new value in the first only, whichever the login tries, where a pull came between them (a place
                    // that the card fails once is set again). Each takes the unblock again.
                    if (write.asSO && write.changesPin && !succeeded &&
                        ((login == CKR_PIN_LOCKED && (!family.unblocksAnyPin || family.blocksPinToUnblock)) || split)) {
                        if (login == CKR_OK) LogOut();
                        RequireOk(write.run());
                        LogOut();
                        login = TryLogin(newPin);
                    }
                    return login;
                };
                // The SO PIN that the card holds logs the SO in.
                const auto logInSOAgain = [&] {
                    if (!write.changesSoPin) return;
                    LogOut();
                    CK_RV login = TryLogin(succeeded ? otherSoPin : soPin, CKU_SO);
                    if (!succeeded && login == CKR_PIN_INCORRECT) login = TryLogin(otherSoPin, CKU_SO);
                    EXPECT_EQ(login, CKR_OK);
                    LogOut();
                };
                // Under either label, the card holds the object as it was: a key pair still signs.
                const auto expectHeldAsBefore = [&] {
                    if (relabelsKey) {
                        EXPECT_TRUE(Signs(ownKey(), signer)) << result;
                    } else {
                        EXPECT_EQ(session->Get(write.relabels(), CKA_VALUE), relabelledValue) << result;
                    }
                };
                // What a write that the card can't take back keeps: the entries that a healthy write keeps, where the
                // family keeps other entries, and a key that signs. Such a write may have torn the key's entry: it then
                // has another id (the CNS applet's info record), or, on a family that loses other entries, the
                // directory that lists the keys is gone.
                const auto expectKeptAsAfterAPull = [&](const std::string& lastDone) {
                    const std::multiset<std::string> listed = listing();
                    for (const std::string& line : keptByAHealthyWrite) {
                        EXPECT_GE(listed.count(line), keptByAHealthyWrite.count(line)) << line << " has gone";
                    }
                    if (relabelsKey && !session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, keyId}}).empty()) {
                        expectHeldAsBefore();
                    } else if (relabelsKey) {
                        const auto signs = [&](CK_OBJECT_HANDLE key) {
                            bool verified = false;
                            return ResultOf([&] { verified = Signs(key, signer); }) == CKR_OK && verified;
                        };
                        const auto keys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}});
                        EXPECT_TRUE((family.losesOtherEntries && keys.empty()) || std::ranges::any_of(keys, signs))
                            << lastDone;
                    }
                };
                if (failure.pulls) {
                    if (!succeeded) {
                        EXPECT_EQ(result, CKR_DEVICE_REMOVED);
                    }
                    Reinsert(false);
                    CK_RV login = logIn();
                    // A card pulled between the two places of a PIN change holds the new value in the first and the
                    // old in the second, whichever the login takes: the SO's unblock sets both.
                    if (split && !write.asSO && (login != CKR_OK || ResultOf(listing) != CKR_OK)) {
                        LogOut();
                        RequireOk(unblock.run());
                        LogOut();
                        login = TryLogin(newPin);
                    }
                    EXPECT_EQ(login, CKR_OK);
                    expectKeptAsAfterAPull(lastDone);
                    logInSOAgain();
                    return;
                }
                if (write.asSO) {
                    LogOut();
                    ASSERT_EQ(logIn(), CKR_OK);
                } else {
                    // A card that fails ends no login of the user, which the token renews before a write.
                    EXPECT_EQ(session->State(), CKS_RW_USER_FUNCTIONS) << result;
                }
                const auto shown = listing();
                Reinsert(false);
                ASSERT_EQ(logIn(), CKR_OK);
                const auto fresh = listing();
                logInSOAgain();
                // A change that reports success is whole on the card, even where the card refused a command on the
                // way (one that the token gave again).
                if (succeeded && write.relabels) {
                    EXPECT_EQ(session->Get(write.relabels(), CKA_LABEL), tul::Blob(write.newLabel));
                }
                auto freshOfSession = fresh;
                // A new public key that the card holds may be missing from the session, never the other way round.
                if (write.addsPublicKey) {
                    std::erase_if(freshOfSession, [&](const std::string& line) {
                        return line.starts_with(std::to_string(CKO_PUBLIC_KEY) + " ") && !before.contains(line) &&
                               !shown.contains(line);
                    });
                }
                // A failure of the card or reader has the card read anew at the next listing.
                EXPECT_EQ(shown, freshOfSession) << "result " << result;
                // A card that keeps failing can't take back what a change or a deletion has done, as a pulled one
                // can't; what that may cost is judged as after a pull.
                if (failure.keeps && !succeeded && !write.writesKey) {
                    expectKeptAsAfterAPull(lastDone);
                    return;
                }
                if (write.newValue) {
                    const Blob held = session->Get(kept(), CKA_VALUE);
                    EXPECT_TRUE(held == Blob(write.newValue) || (!succeeded && held == Blob(kKeptValue)))
                        << tul::blob2hex(held) << " " << result;
                }
                if (write.relabels) expectHeldAsBefore();
                // A card that keeps failing can't take back what a write has done, as a pulled one can't: where a
                // write remakes a directory, that may cost other objects their entries (see "What can be lost").
                if (succeeded || write.deletes || (failure.keeps && !family.keepsOtherEntries)) return;
                auto onCard = fresh;
                if (write.newLabel) {
                    const std::string withNewLabel =
                        relabelled.substr(0, relabelled.find(' ') + 1) + tul::blob2hex(tul::Blob(write.newLabel));
                    if (onCard.count(withNewLabel) > before.count(withNewLabel)) {
                        onCard.erase(onCard.find(withNewLabel));
                        onCard.insert(relabelled);
                    }
                }
                for (const std::string& line : before)
                    EXPECT_EQ(onCard.count(line), before.count(line)) << line << " " << result;
            };
            // After a failure that the write told, the same write once more on the card as the failure left it, read
            // anew by its user, while what it acts on shows (see `test::RunAgain`). A change of a PIN is run again with
            // the value that its user finds the card to hold: the old one where the change did not take, else the new.
            const bool runsAgain = write.runsAgain;
            const bool writesPin = write.changesPin || write.changesSoPin;
            std::multiset<std::string> healthy;
            if (runsAgain && !writesPin) {
                begin();
                RequireOk(write.run());
                Reinsert();
                healthy = listing();
            }
            // The card as the last told failure left it, and the states of the card that the write has been run
            // again on: only the first told failure that leaves each state of the card is, for the write again on a
            // card of the same state starts from a new reading of it and does the same. Two failures after the same
            // last command, or after commands alike, may leave the card in different states.
            sim::Bytes left;
            size_t leftState = 0;
            std::set<size_t> ranAgainOn;
            std::multiset<std::string> found;
            Tally leftAdded;
            const auto without = [](std::multiset<std::string> lines, const std::multiset<std::string>& others) {
                for (const std::string& line : others) {
                    if (const auto at = lines.find(line); at != lines.end()) lines.erase(at);
                }
                return lines;
            };
            const auto shows = [&](const CK_ATTRIBUTE_TYPE objectClass, const Blob& id) {
                return !session->FindAll({{CKA_CLASS, objectClass}, {CKA_ID, id}}).empty();
            };
            // What a deletion deletes: the card's own key, or the kept object.
            const auto deletedShows = [&] {
                return std::string_view(write.name) == "key deletion" ? shows(CKO_PRIVATE_KEY, keyId)
                                                                      : ResultOf(kept) == CKR_OK;
            };
            // The PIN that the write changes, before it and after it, and whose it is.
            const std::string_view oldPin = write.changesSoPin ? soPin : userPin;
            const std::string_view changedPin = write.changesSoPin ? std::string_view(otherSoPin) : newPin;
            const CK_USER_TYPE pinUser = write.changesSoPin ? CKU_SO : CKU_USER;
            // Whether the card takes the value, logged out after: where the SO's login sends nothing, a change of the
            // PIN to the same value asks the card.
            const auto takes = [&](std::string_view pin) {
                CK_RV taken = TryLogin(pin, pinUser);
                if (taken == CKR_OK && write.changesSoPin) taken = SetPin(pin, pin);
                LogOut();
                return taken;
            };
            const auto checkAgain = [&] {
                if (writesPin) {
                    // Each PIN that the change sets holds the new value, and no other changes.
                    if (splitsKeyPins) {
                        EXPECT_EQ(PinValues(*card), keyPinsAfter);
                    }
                    // The new value taken, and the old refused: as a wrong PIN where the token tells one.
                    Reinsert(false);
                    const CK_RV refusal = takes(oldPin);
                    if (write.changesSoPin && !family.tellsAWrongSOPin) {
                        EXPECT_NE(refusal, CKR_OK);
                    } else {
                        EXPECT_EQ(refusal, CKR_PIN_INCORRECT);
                    }
                    EXPECT_EQ(takes(changedPin), CKR_OK);
                    return;
                }
                const auto shownBySession = write.ownSlot ? Certificates() : std::map<Blob, Blob>();
                Reinsert();
                const auto written = listing();
                const auto told = [&] {
                    return "after the failure: " + testing::PrintToString(found) +
                           "\nafter the write again: " + testing::PrintToString(written);
                };
                if (write.ownSlot) {
                    checkOwnSlot(*write.ownSlot, shownBySession, true, false);
                } else if (write.relabels || write.newValue) {
                    // A change leaves the others as they show: it changes no more than on the filled card (a key's
                    // label may name its pair and certificate too).
                    EXPECT_EQ(written.size(), found.size()) << told();
                    EXPECT_LE(without(found, written).size(), without(before, healthy).size()) << told();
                    if (write.relabels) {
                        EXPECT_EQ(session->Get(write.relabels(), CKA_LABEL), Blob(write.newLabel));
                    } else {
                        EXPECT_EQ(session->Get(kept(), CKA_VALUE), Blob(write.newValue));
                    }
                } else if (write.deletes) {
                    // Nothing is left of what it deletes, and nothing more goes than a healthy deletion takes.
                    EXPECT_THAT(without(written, found), testing::IsEmpty()) << told();
                    EXPECT_LE(without(found, written).size(), without(before, healthy).size()) << told();
                    EXPECT_FALSE(deletedShows()) << told();
                } else {
                    // An adding write adds what a healthy one adds, or takes over what the failure left shown. A new
                    // object is known by its class: the label that the token makes up for a key differs each time.
                    const auto classes = [](const std::multiset<std::string>& lines) {
                        std::multiset<std::string> kinds;
                        for (const std::string& line : lines) kinds.insert(line.substr(0, line.find(' ')));
                        return kinds;
                    };
                    const auto added = classes(without(healthy, before));
                    const auto shown = classes(without(found, before));
                    const auto gone = without(found, written);
                    const auto made = classes(without(written, found));
                    EXPECT_THAT(without(gone, without(found, before)), testing::IsEmpty()) << told();
                    EXPECT_THAT(without(made, added), testing::IsEmpty()) << told();
                    EXPECT_LE(written.size(), found.size() + added.size()) << told();
                    EXPECT_GE(written.size() + shown.size(), found.size() + added.size()) << told();
                    // Each holds the values that its user gave: one at least, and none more than the failure left
                    // that does not (an object that a pull left in part may stay, see "What can be lost").
                    if (write.adds) {
                        const Tally held = write.adds();
                        EXPECT_GE(held.right, std::max<size_t>(1, leftAdded.right)) << told();
                        EXPECT_LE(held.wrong, leftAdded.wrong) << told();
                    }
                }
            };
            const auto again = [&] {
                if (left.empty()) return test::RunAgain();
                // A card left as one that the write has been run again on.
                if (ranAgainOn.contains(leftState)) return test::RunAgain{.ranAlready = true};
                card->Restore(left);
                // A PIN that a pull split between its two places, which no value opens, takes the SO's unblock.
                if (places && !write.asSO && SplitBetween(pinsBefore, pinsAfter, PinsAt(*card, *places))) {
                    return test::RunAgain();
                }
                // Nor does a user PIN whose change a pull cut short between the PINs of its keys, which keep the old
                // value in some and the new in others (see "What can be lost").
                if (splitsKeyPins && SplitAmong(keyPinsBefore, keyPinsAfter, PinValues(*card))) return test::RunAgain();
                RequireOk(ResultOf([&] { Reinsert(!writesPin); }));
                if (write.asSO && !write.changesSoPin) {
                    ranAgainOn.insert(leftState);
                    return test::RunAgain{[&] { RequireOk(write.run()); }, checkAgain};
                }
                if (writesPin) {
                    ranAgainOn.insert(leftState);
                    const std::string_view held = takes(oldPin) == CKR_OK ? oldPin : changedPin;
                    RequireOk(TryLogin(held, pinUser));
                    return test::RunAgain{[&, held] { RequireOk(SetPin(held, changedPin)); }, checkAgain};
                }
                found = listing();
                if (write.adds) leftAdded = write.adds();
                const bool acted = write.relabels   ? ResultOf(write.relabels) == CKR_OK
                                   : write.newValue ? ResultOf(kept) == CKR_OK
                                   : write.ownSlot  ? !write.ownSlot->after.empty() || shows(CKO_CERTIFICATE, keyId)
                                   : write.deletes  ? deletedShows()
                                                    : true;
                if (!acted) return test::RunAgain();
                ranAgainOn.insert(leftState);
                return test::RunAgain{[&] { RequireOk(write.run()); }, checkAgain};
            };
            const bool swept = test::FailAtEveryCommand(
                *card, failure,
                [&] {
                    begin();
                    if (places) pinsBefore = PinsAt(*card, *places);
                },
                [&] { RequireOk(result = write.run()); },
                [&](bool succeeded, const std::string& lastDone) {
                    const sim::Bytes torn = card->Snapshot();
                    const size_t state = std::hash<std::string_view>()(
                        std::string_view(reinterpret_cast<const char*>(torn.data()), torn.size()));
                    left = succeeded ? sim::Bytes() : torn;
                    leftState = state;
                    EXPECT_EQ(ErrorOf<std::exception>([&] {
                                  // As the session shows them, before the card is read anew.
                                  const auto shown =
                                      write.ownSlot && !failure.pulls ? Certificates() : std::map<Blob, Blob>();
                                  check(succeeded, lastDone);
                                  if (write.ownSlot && !test::Sweep::HasFatalFailure()) {
                                      checkOwnSlot(*write.ownSlot, shown, succeeded, failure.pulls, failure.keeps);
                                  }
                              }),
                              "no error");
                },
                [&](const std::string& /*lastDone*/) {
                    std::string view;
                    // What the session shows: its state, and each object's class and label, and the value of a public
                    // one, or the code with which the module refuses them. A value that the module has not read yet
                    // it reads from the card, which fails no more, and keeps; no check reads a value of this session.
                    // A private value is left alone, for its reading might present the PIN again.
                    CK_STATE state = 0;
                    std::vector<CK_OBJECT_HANDLE> objects;
                    const CK_RV open = ResultOf([&] {
                        state = session->State();
                        objects = session->FindAll({});
                    });
                    view += " " + std::to_string(open) + " " + std::to_string(state);
                    for (const CK_OBJECT_HANDLE object : objects) {
                        const auto read = [&](CK_ATTRIBUTE_TYPE type) {
                            tul::Blob value;
                            const CK_RV refused = ResultOf([&] { value = session->Get(object, type); });
                            return refused == CKR_OK ? tul::blob2hex(value) : std::to_string(refused);
                        };
                        const std::string isPrivate = read(CKA_PRIVATE);
                        view += ' ' + read(CKA_CLASS) + ' ' + read(CKA_LABEL) + ' ' + isPrivate;
                        if (isPrivate != tul::blob2hex(tul::Blob{true})) view += ' ' + read(CKA_VALUE);
                    }
                    return view;
                },
                runsAgain ? std::function<test::RunAgain()>(again) : nullptr);
            if (write.ownSlot && swept) {
                // A run that a failure cuts short never succeeds: the slot after the whole write.
                SCOPED_TRACE("whole");
                begin();
                RequireOk(result = write.run());
                const auto shown = Certificates();
                Reinsert();
                checkOwnSlot(*write.ownSlot, shown, true, false);
            }
        }
    }
}

/// The family without the objects and keys that it is given: only the PINs of its card are written.
constexpr Family OnlyPins(Family family) {
    family.generatesKeys = false;
    family.importsKeys = false;
    family.storesCertificates = false;
    family.storesData = false;
    family.storesSecretKeys = false;
    family.keepsSecretKeys = false;
    family.deletes = false;
    return family;
}

/// The EDU.CARD's two private-key PINs, which both hold the user PIN.
constexpr AcosPinPlaces kEduUserPinPlaces{{{sim::acos::edu::kDirectory, sim::acos::edu::kFirstUserPin},
                                           {sim::acos::edu::kDirectory, sim::acos::edu::kSecondUserPin}}};

/// The EDU.CARD, whose keys are the issuer's: its PINs are written, and a certificate for a key of its own, which goes
/// into that key's slot and is destroyed there.
constexpr Family EduCard(Family family) {
    family = OnlyPins(family);
    family.certifiesOnlyItsKeys = true;
    family.deletes = true;
    family.userPinPlaces = kEduUserPinPlaces;
    return family;
}

constexpr Family kFamilies[] = {
    {.name = "JavaPKCS15", .kind = "pkcs15", .soPinTries = 10, .keepsOtherEntries = true},
    {.name = "PIV",
     .kind = "piv",
     .importsKeys = false,
     .writesPublicKeyLabels = false,
     .storesCertificates = false,
     .storesData = false,
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .deletes = false},
    {.name = "JavaZr", .kind = "zr", .soPinTries = 10, .certificateReadError = CKR_FUNCTION_FAILED},
    // Its card writes no local flag for the pairs that it generates.
    {.name = "IAS", .kind = "ias", .marksGeneratedPairs = false, .soPinTries = 10, .keepsOtherEntries = true},
    {.name = "FinEID",
     .kind = "fineid",
     .generatesKeys = false,
     .importsKeys = false,
     .writesPublicKeyLabels = false,
     .storesCertificates = false,
     .storesSecretKeys = false,
     .soPinTries = 10,
     .losesOtherEntries = true},
    {.name = "GDO",
     .kind = "gdo",
     .replacesCertificates = false,
     .storesData = false,
     .storesSecretKeys = false,
     .recordsOrigin = false,
     .keepsOtherEntries = true},
    // The ACOS zr profiles could take DES keys, but the module offers and makes none on them.
    {.name = "AcosZr",
     .kind = "acos-zr",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "AcosZrECC",
     .kind = "acos-zr-ecc",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     // Each of its two applications holds the user PIN: the main one, DF 2000, first, then the EC application, which is
     // registered after it.
     .userPinPlaces = AcosPinPlaces{{{sim::acos::kZrDirectory, tul::ACOS::kZrUserPin},
                                     {sim::acos::kZrDirectory + 1, tul::ACOS::kZrUserPin}}},
     .certificateReadError = CKR_FUNCTION_FAILED},
    // A certificate goes to its key's slot; the card has no room for others.
    EduCard({.name = "AcosEdu", .kind = "acos-edu"}),
    {.name = "CardOSCNS", .kind = "cardos-v4-cns", .writesPublicKeyLabels = false, .signaturePin = "75296048"},
    // The Siemens layout takes no objects or keys; only the files of its tree are written, as the card allows.
    {.name = "SiemensCNS",
     .kind = "cns-siemens",
     .generatesKeys = false,
     .importsKeys = false,
     .writesPublicKeyLabels = false,
     .storesCertificates = false,
     .storesData = false,
     .storesSecretKeys = false,
     .deletes = false},
    // The applet's token imports no key that the card can use yet, for it writes no public-key file, and a private data
    // object that it writes cannot be read back after a new login.
    {.name = "GemaltoCNS",
     .kind = "gemalto-cns",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .unblocksAnyPin = false,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "TarnCNS",
     .kind = "tarn-cns",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .unblocksAnyPin = false,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "ABACOS", .kind = "abacos", .storesSecretKeys = false, .soPinTries = 10, .losesOtherEntries = true},
    // TimeCOS keeps secret keys, but its card OS refuses to cipher with them.
    {.name = "TimeCOS",
     .kind = "timecos-pkcs15",
     .storesSecretKeys = false,
     .unblocksAnyPin = false,
     .keepsOtherEntries = true},
    {.name = "Feitian",
     .kind = "feitian-pkcs15",
     .deletesSecretKeys = false,
     .soPinTries = 5,
     .keepsOtherEntries = true},
    // Every finger matches on these devices, which are in three-factor mode: the user PIN counts only after a finger
    // in the same session of the card. The unblock reports a refused SO PIN as a failure of its own.
    {.name = "PlusIdZr",
     .kind = "plusid",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .reportsPinLengths = false,
     .keepsLoginOverReset = false,
     .tellsAWrongSOPin = false,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "PlusIdPKCS15",
     .kind = "plusid-pkcs15",
     .storesSecretKeys = false,
     .reportsPinLengths = false,
     .keepsLoginOverReset = false,
     .tellsAWrongSOPin = false,
     .losesOtherEntries = true},
    // The StarCOS cards keep no secret keys.
    {.name = "StarCOS3",
     .kind = "starcos3",
     .storesSecretKeys = false,
     .blocksPinToUnblock = true,
     .writesPublicDataLoggedOut = true},
    {.name = "StarCOS3Zr",
     .kind = "starcos3-zr",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .blocksPinToUnblock = true,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "StarCOS2Zr",
     .kind = "starcos2-zr",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .certificateReadError = CKR_FUNCTION_FAILED,
     .generatesAgain = false},
    {.name = "StarCOS3AET", .kind = "starcos3-aet", .storesSecretKeys = false, .keepsOtherEntries = true},
    {.name = "StarCOS2AET", .kind = "starcos2-aet", .storesSecretKeys = false, .keepsOtherEntries = true},
    {.name = "JavaAET",
     .kind = "java-aet",
     .listsImportedPublicKey = false,
     .storesSecretKeys = false,
     .keepsOtherEntries = true},
    {.name = "JavaAETRecords",
     .kind = "java-aet-records",
     .listsImportedPublicKey = false,
     .storesSecretKeys = false,
     .keepsOtherEntries = true},
    {.name = "CardOSHiPath", .kind = "cardos-v4-hipath", .writesPublicDataLoggedOut = true},
    {.name = "CardOSV4Zr", .kind = "cardos-v4-zr", .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "CardOSM4Zr", .kind = "cardos-m4-zr", .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "AcosKlvd",
     .kind = "acos-klvd",
     .storesSecretKeys = false,
     .keepsSecretKeys = false,
     .certificateReadError = CKR_FUNCTION_FAILED},
    {.name = "KLVD", .kind = "klvd", .certificateReadError = CKR_FUNCTION_FAILED},
    // The TCOS layouts take no objects and have no SO; the key with the certificate signs only.
    OnlyPins({.name = "NetKeyOld", .kind = "netkey-old", .hasSO = false, .decrypts = false}),
    OnlyPins({.name = "NetKeyPKS", .kind = "netkey-pks", .hasSO = false, .decrypts = false}),
    OnlyPins({.name = "Etrust", .kind = "etrust", .hasSO = false, .decrypts = false, .setsKeyPinsInTurn = true}),
    OnlyPins({.name = "ActivIdentity", .kind = "activ-identity", .hasSO = false}),
    // A PIV card that other software issued, whose administration key the settings do not hold: the module refuses
    // every write of its keys and certificates for want of it, and writes only the PINs.
    OnlyPins({.name = "PIVStandard", .kind = "piv-standard", .writesPublicKeyLabels = false}),
    // The read-only cards that no family knows: the key with the certificate signs only, a SigG key only a SHA-1
    // DigestInfo, and there is no SO.
    OnlyPins({.name = "SigG", .kind = "sigg", .hasSO = false, .decrypts = false}),
    OnlyPins({.name = "MicardoEC", .kind = "micardo-ec", .hasSO = false, .decrypts = false}),
    // Its certified key is an RSA key, which the zr profile keeps in its first application on this model too.
    {.name = "CardOSM4ECZr", .kind = "cardos-m4-ec-zr", .certificateReadError = CKR_FUNCTION_FAILED},
    // The card that is issued whole, with the profile that our installer writes, has PINs of its own.
    {.name = "FeitianIssued",
     .kind = "feitian",
     .deletesSecretKeys = false,
     .userPinTries = 5,
     .soPin = sim::feitian::kSoPin.data()},
    // A new card, whose certificate store the token makes when it first reads it: its keys have no certificates yet.
    // As on the issued card, a certificate goes only to its key's slot, and the user PIN is in two places.
    EduCard({.name = "AcosEduNew", .kind = "acos-edu-nomagic", .certifiesKeys = false}),
    // The user PIN of the newer NetKeys is their global PIN, and the PUK that unblocks it is no PIN of the token.
    OnlyPins({.name = "NetKey2000", .kind = "netkey-2000", .hasSO = false, .decrypts = false}),
    OnlyPins({.name = "NetKeyE4", .kind = "netkey-e4", .hasSO = false, .decrypts = false, .setsKeyPinsInTurn = true}),
    // Its applet takes PIN changes, and nothing else.
    OnlyPins({.name = "Raak", .kind = "raak", .hasSO = false}),
};

INSTANTIATE_TEST_SUITE_P(, FamilyToken, testing::ValuesIn(kFamilies), [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace test
