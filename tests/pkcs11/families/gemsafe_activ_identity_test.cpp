// The two read-only families of Java cards with another maker's applets: GemSAFE and ActivIdentity.

#include "sim/java/activ_identity.h"
#include "sim/java/gemsafe_applet.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;

const Blob kDigestInfo = tul::hex2blob("3021300906052b0e03021a05000414") + Blob(20, 0x5A);

std::string Text(const CK_UTF8CHAR* field, size_t size) {
    std::string text(reinterpret_cast<const char*>(field), size);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ReadOnlyCardFamily : public TokenTest {
protected:
    using TokenTest::TokenTest;

    CK_OBJECT_HANDLE Find(CK_OBJECT_CLASS objectClass) { return session->Find({{CKA_CLASS, objectClass}}); }

    /// Every key signs a DigestInfo that OpenSSL verifies with the certificate of the same id.
    void ExpectEveryKeySigns(size_t keys) {
        const auto privateKeys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}});
        ASSERT_EQ(privateKeys.size(), keys);
        for (const CK_OBJECT_HANDLE key : privateKeys) {
            const Blob id = session->Get(key, CKA_ID);
            const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, id}});
            const OpenSslKey openSsl = OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
            EXPECT_TRUE(openSsl.Verifies(nullptr, kDigestInfo, session->Sign({CKM_RSA_PKCS}, key, kDigestInfo)));
            EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, key, openSsl.Encrypt(kMessage)), Blob(kMessage));
            const CK_OBJECT_HANDLE publicKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}});
            EXPECT_EQ(RsaKeyOf(publicKey).Number("n"), openSsl.Number("n"));
        }
    }
};

class GemSafeFamily : public ReadOnlyCardFamily {
protected:
    GemSafeFamily() { Open("gemsafe"); }
};

TEST_F(GemSafeFamily, ShowsTheContainerAndItsKeyPairAndSigns) {
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(Text(info.label, 32), "GemSAFE");
    EXPECT_EQ(Text(info.model, 16), "GemSAFE");
    EXPECT_EQ(Text(info.manufacturerID, 32), "Gemplus");
    EXPECT_EQ(Text(info.serialNumber, 16), "4745534146450001");
    EXPECT_EQ(info.flags & 0x40D, 0x40Cu);
    EXPECT_EQ(info.ulMinPinLen, 4u);
    EXPECT_EQ(info.ulMaxPinLen, 16u);
    EXPECT_GT(info.ulFreePublicMemory, 0u);
    const CK_OBJECT_HANDLE key = Find(CKO_PRIVATE_KEY);
    EXPECT_EQ(session->Get(key, CKA_LABEL), Blob("Default Key Container"));
    EXPECT_EQ(session->Get(Find(CKO_CERTIFICATE), CKA_ID), session->Get(key, CKA_ID));
    EXPECT_EQ(session->Get(Find(CKO_DATA), CKA_APPLICATION), Blob("CSP"));
    EXPECT_EQ(TryGet(key, CKA_PRIVATE_EXPONENT), CKR_FUNCTION_NOT_SUPPORTED);
    ExpectEveryKeySigns(1);
    constexpr CK_FLAGS kSigns = CKF_HW | CKF_SIGN | CKF_VERIFY;
    // The token takes no secret key, so CKM_RSA_PKCS has nothing to wrap and no key for an unwrapped value.
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
                                      {CKM_RSA_PKCS, 1024, 1024, kSigns | CKF_ENCRYPT | CKF_DECRYPT},
                                      {CKM_SHA1_RSA_PKCS, 1024, 1024, kSigns},
                                      {CKM_MD5_RSA_PKCS, 1024, 1024, kSigns},
                                  }));
}

TEST_F(GemSafeFamily, RefusesEveryChangeAndTheSecurityOfficer) {
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, false}, {CKA_VALUE, "x"}}), CKR_FUNCTION_NOT_SUPPORTED);
    const std::string_view newPin = "654321";
    EXPECT_EQ(C_SetPIN(*session, Input(kUserPin), kUserPin.size(), Input(newPin), newPin.size()),
              CKR_FUNCTION_NOT_SUPPORTED);
    RequireOk(C_Logout(*session));
    EXPECT_EQ(C_Login(*session, CKU_SO, Input(kSoPin), kSoPin.size()), CKR_FUNCTION_NOT_SUPPORTED);
    // The logout reset the card, and the applet serves the next login.
    session->Login(kUserPin);
    ExpectEveryKeySigns(1);
}

TEST_F(GemSafeFamily, ListsThePublicHalfOfAKeyWhoseModulusTheCardDoesNotHave) {
    // Without its modulus in the public-key file the certificate claims no key, and the key has no public half.
    sim::Bytes& publicKeys = dynamic_cast<sim::java::JavaCard&>(*card)
                                 .InstalledApplet(sim::java::GemSafeApplet::kAid)
                                 .Files()
                                 .Find({0x1600, 0x0005})
                                 ->content;
    std::fill(publicKeys.begin() + 3, publicKeys.end(), 0x00);
    Reinsert();
    const CK_OBJECT_HANDLE privateKey = Find(CKO_PRIVATE_KEY);
    const auto publicKeysListed = session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}});
    ASSERT_EQ(publicKeysListed.size(), 1u);
    EXPECT_EQ(session->Get(publicKeysListed[0], CKA_ID), session->Get(privateKey, CKA_ID));
    EXPECT_EQ(session->Get(publicKeysListed[0], CKA_LABEL), session->Get(privateKey, CKA_LABEL));
    // It offers no numbers of a key that nobody knows.
    EXPECT_EQ(TryGet(publicKeysListed[0], CKA_MODULUS), CKR_ATTRIBUTE_TYPE_INVALID);
}

struct GemSafeOnAPinPad : ReadOnlyCardFamily {
    GemSafeOnAPinPad() : ReadOnlyCardFamily(sim::PinPad::Mode::Direct) {}
};

struct GemSafeWithALongPin : ReadOnlyCardFamily {
    static constexpr std::string_view kPin = "1234567890123456";

    GemSafeWithALongPin() {
        CardKind kind = FindCardKind("gemsafe");
        kind.personalise = [](sim::Card& card) { card.Restore(sim::java::IssueGemSafe(kPin)->Snapshot()); };
        card = &reader.Insert(PrepareCard(kind, sandbox.Path()));
        RequireOk(C_Initialize(nullptr));
        session.emplace(Module());
    }
};

struct GemSafeWithAKeyWithoutEntry : ReadOnlyCardFamily {
    GemSafeWithAKeyWithoutEntry() {
        CardKind kind = FindCardKind("gemsafe");
        kind.personalise = [](sim::Card& card) {
            using sim::java::GemSafeKeys;
            card.Restore(
                sim::java::IssueGemSafe(sim::java::kGemSafePin, GemSafeKeys::AndOneWithoutKeyEntry)->Snapshot());
        };
        card = &reader.Insert(PrepareCard(kind, sandbox.Path()));
        RequireOk(C_Initialize(nullptr));
        LogIn();
    }
};

// The card has no key entry for its second key, whose certificate names it: the key is used by the number of its
// own key slot, as the card knows it.
TEST_F(GemSafeWithAKeyWithoutEntry, SignsAndDeciphersWithTheNumberOfItsKeySlot) {
    card->ForgetCommands();
    ExpectEveryKeySigns(2);
    const std::string bareKey = tul::blob2hex(Blob{sim::java::kGemSafeBareKeyNumber});
    for (const char* const environment : {"002241b6", "002241b8"}) {
        EXPECT_THAT(card->Commands(), testing::Contains(environment + std::string("068001128401") + bareKey));
    }
}

TEST_F(GemSafeWithALongPin, TakesAsManyDigitsAsTheCard) {
    const std::string_view longer = "12345678901234567";
    EXPECT_EQ(C_Login(*session, CKU_USER, Input(longer), longer.size()), CKR_PIN_LEN_RANGE);
    session->Login(kPin);
    ExpectEveryKeySigns(1);
}

TEST_F(GemSafeOnAPinPad, AsksForThePinOnTheComputerAllTheSame) {
    sandbox.Set("USE_PINPAD", "1");
    Open("gemsafe");
    EXPECT_EQ(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH, 0u);
    ExpectEveryKeySigns(1);
}

class ActivIdentityFamily : public ReadOnlyCardFamily {
protected:
    ActivIdentityFamily() { Open("activ-identity"); }
};

TEST_F(ActivIdentityFamily, ShowsBothContainersTheDataAndSigns) {
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(Text(info.label, 32), "ActivIdentity");
    EXPECT_EQ(Text(info.model, 16), "ActivIdentity");
    EXPECT_EQ(Text(info.manufacturerID, 32), "ActivIdentity");
    EXPECT_EQ(Text(info.serialNumber, 16).size(), 16u);
    EXPECT_EQ(info.ulMaxPinLen, 8u);
    // The card applies its bare key: only PKCS #1 v1.5 of a hash given, for keys of 1024 to 2048 bits.
    CK_MECHANISM_INFO mechanism{};
    RequireOk(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &mechanism));
    EXPECT_EQ(mechanism.ulMinKeySize, 1024u);
    EXPECT_EQ(mechanism.ulMaxKeySize, 2048u);
    EXPECT_EQ(mechanism.flags, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY);
    for (const CK_MECHANISM_TYPE type : {CKM_SHA1_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_KEY_PAIR_GEN}) {
        EXPECT_EQ(C_GetMechanismInfo(kSlot, type, &mechanism), CKR_MECHANISM_INVALID) << type;
    }
    EXPECT_EQ(session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}}).size(), 2u);
    const CK_OBJECT_HANDLE publicData = session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "Demo data"}});
    EXPECT_EQ(session->Get(publicData, CKA_VALUE), Blob("public value"));
    const CK_OBJECT_HANDLE privateData = session->Find({{CKA_CLASS, CKO_DATA}, {CKA_PRIVATE, true}});
    EXPECT_EQ(session->Get(privateData, CKA_VALUE), Blob("private value"));
    EXPECT_EQ(session->Get(privateData, CKA_LABEL), Blob("Private data"));
    // The card records how it made its keys, and that it made the second one not itself.
    const auto generatedBy = [&](std::string_view id) {
        return Number(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, tul::hex2blob(id)}}), CKA_KEY_GEN_MECHANISM);
    };
    EXPECT_EQ(generatedBy("01"), CKM_RSA_PKCS_KEY_PAIR_GEN);
    EXPECT_EQ(generatedBy("02"), CK_UNAVAILABLE_INFORMATION);
    ExpectEveryKeySigns(2);
    // The second key's public half has no label of its own: it takes the container's, not its private half's.
    const auto labelOf = [&](CK_OBJECT_CLASS objectClass) {
        return session->Get(session->Find({{CKA_CLASS, objectClass}, {CKA_ID, tul::hex2blob("02")}}), CKA_LABEL);
    };
    EXPECT_EQ(labelOf(CKO_CERTIFICATE), Blob("Second key"));
    EXPECT_EQ(labelOf(CKO_PUBLIC_KEY), Blob("Second key"));
    EXPECT_EQ(labelOf(CKO_PRIVATE_KEY), Blob("Second key pair"));
    // Certificates, data, then each key's public and private halves.
    std::vector<CK_OBJECT_CLASS> classes;
    for (const CK_OBJECT_HANDLE object : session->FindAll({})) classes.push_back(Number(object, CKA_CLASS));
    EXPECT_THAT(classes, testing::ElementsAre(CKO_CERTIFICATE, CKO_CERTIFICATE, CKO_DATA, CKO_DATA, CKO_PUBLIC_KEY,
                                              CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY));
}

struct ActivIdentityKeysWithIdentifiersOfTheirOwn : ReadOnlyCardFamily {
    ActivIdentityKeysWithIdentifiersOfTheirOwn() {
        CardKind kind = FindCardKind("activ-identity");
        kind.personalise = [](sim::Card& card) {
            card.Restore(sim::java::IssueActivIdentity({.keyIdentifierOfItsOwn = true})->Snapshot());
        };
        card = &reader.Insert(PrepareCard(kind, sandbox.Path()));
        RequireOk(C_Initialize(nullptr));
        LogIn();
    }
};

TEST_F(ActivIdentityKeysWithIdentifiersOfTheirOwn, GiveThePublicKeyTheIdentifierOfItsPrivateKey) {
    // The public key's attributes name no identifier; it takes the key's, with which the module finds the key.
    const tul::Blob id = tul::hex2blob("12");
    const CK_OBJECT_HANDLE privateKey = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, id}});
    const CK_OBJECT_HANDLE publicKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}});
    const Blob signature = session->Sign({CKM_RSA_PKCS}, privateKey, kDigestInfo);
    EXPECT_EQ(Verify({CKM_RSA_PKCS}, publicKey, kDigestInfo, signature), CKR_OK);
    EXPECT_EQ(session->Get(publicKey, CKA_LABEL), Blob("Second key"));
}

TEST_F(ActivIdentityFamily, RefusesANewPinOutsideTheCardsLengthsBeforeTheCardSeesIt) {
    card->ForgetCommands();
    for (const std::string_view newPin : {"123", "123456789"}) {
        EXPECT_EQ(C_SetPIN(*session, Input(kUserPin), kUserPin.size(), Input(newPin), newPin.size()), CKR_PIN_LEN_RANGE)
            << newPin;
    }
    EXPECT_EQ(card->CountCommands("00240100"), 0u);
}

/// An access-control applet whose properties end before the PIN lengths.
struct ActivIdentityWithoutPinLengths : ReadOnlyCardFamily {
    ActivIdentityWithoutPinLengths() {
        card = &reader.Insert(PrepareCard(FindCardKind("activ-identity"), sandbox.Path()));
        // Asked at recognition and again by the token.
        card->InjectOn("8056000000", sim::fault::Cut(6), 2);
        RequireOk(C_Initialize(nullptr));
        session.emplace(Module());
    }
};

TEST_F(ActivIdentityWithoutPinLengths, LogsInAndChangesThePinAllTheSame) {
    EXPECT_EQ(TokenInfo().ulMaxPinLen, 0u);
    session->Login(kUserPin);
    ExpectEveryKeySigns(2);
    const std::string_view newPin = "654321";
    EXPECT_EQ(C_SetPIN(*session, Input(kUserPin), kUserPin.size(), Input(newPin), newPin.size()), CKR_OK);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    card->ForgetCommands();
    // The PIN field holds no more than this, and the library refuses it before the card can count it.
    const std::string_view tooLong = "123456789";
    EXPECT_EQ(C_Login(*session, CKU_USER, Input(tooLong), tooLong.size()), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(card->CountCommands("0020"), 0u);
    session->Login(newPin);
}

TEST_F(ActivIdentityFamily, FindsPrivateDataByWhatTheLoginRevealed) {
    const CK_OBJECT_HANDLE privateData = session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "Private data"}});
    EXPECT_EQ(session->Get(privateData, CKA_APPLICATION), Blob("Kelvarin"));
}

/// A session of the card before its first login.
struct ActivIdentityBeforeLogin : ReadOnlyCardFamily {
    ActivIdentityBeforeLogin() {
        card = &Start("activ-identity");
        session.emplace(Module());
    }
};

/// A card that fails while the login reads the private data fails the login, rather than showing the private objects
/// without their values; the next login reads them.
TEST_F(ActivIdentityBeforeLogin, ReadsThePrivateDataAtTheLoginAfterOneWhoseCardFailed) {
    // The private-data applet's value buffer, which only a verification lets the token read.
    card->InjectOn("80520000020202", sim::fault::Status(0x6F00));
    EXPECT_EQ(C_Login(*session, CKU_USER, Input(kUserPin), kUserPin.size()), CKR_DEVICE_ERROR);
    EXPECT_THAT(card->HeldLogins(), testing::IsEmpty()) << "the failed login leaves no PIN verified on the card";
    session->Login(kUserPin);
    const CK_OBJECT_HANDLE privateData = session->Find({{CKA_CLASS, CKO_DATA}, {CKA_PRIVATE, true}});
    EXPECT_EQ(session->Get(privateData, CKA_LABEL), Blob("Private data"));
    EXPECT_EQ(session->Get(privateData, CKA_VALUE), Blob("private value"));
}

// A card that refuses the read of the private data has answered: the login holds, without the private values.
TEST_F(ActivIdentityBeforeLogin, LogsInWhereTheCardRefusesToGiveThePrivateData) {
    card->InjectOn("80520000020202", sim::fault::Status(0x6982));
    session->Login(kUserPin);
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_DATA}, {CKA_PRIVATE, true}}), CKA_VALUE), Blob());
}

TEST_F(ActivIdentityFamily, AnnouncesARandomGeneratorThatItDoesNotOffer) {
    EXPECT_NE(TokenInfo().flags & CKF_RNG, 0u);
    CK_BYTE random[16];
    EXPECT_EQ(C_GenerateRandom(*session, random, sizeof random), CKR_FUNCTION_NOT_SUPPORTED);
    CK_BYTE seed[4]{};
    EXPECT_EQ(C_SeedRandom(*session, seed, sizeof seed), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(ActivIdentityFamily, PadsShortInputAndSignsAWholeBlockAsItIs) {
    const CK_OBJECT_HANDLE key = Find(CKO_PRIVATE_KEY);
    const OpenSslKey openSsl =
        RsaKeyOf(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, session->Get(key, CKA_ID)}}));
    // The longest input that leaves room for the padding.
    const Blob longest(117, 0x5A);
    EXPECT_TRUE(openSsl.Verifies(nullptr, longest, session->Sign({CKM_RSA_PKCS}, key, longest)));
    const Blob block = tul::hex2blob("0001") + Blob(128 - 3 - kDigestInfo.size(), 0xFF) + Blob(1, 0x00) + kDigestInfo;
    EXPECT_TRUE(openSsl.Verifies(nullptr, kDigestInfo, session->Sign({CKM_RSA_PKCS}, key, block)));
}

TEST_F(ActivIdentityFamily, RefusesInputThatFitsNoBlockAndCryptogramsWithoutPadding) {
    const CK_OBJECT_HANDLE key = Find(CKO_PRIVATE_KEY);
    EXPECT_EQ(ResultOf([&] { session->Sign({CKM_RSA_PKCS}, key, Blob(118, 0x01)); }), CKR_DATA_LEN_RANGE);
    EXPECT_EQ(ResultOf([&] { session->Sign({CKM_RSA_PKCS}, key, Blob(129, 0x01)); }), CKR_DATA_LEN_RANGE);
    const OpenSslKey openSsl =
        RsaKeyOf(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, session->Get(key, CKA_ID)}}));
    EXPECT_EQ(
        ResultOf([&] { session->Decrypt({CKM_RSA_PKCS}, key, openSsl.Encrypt(Blob(128, 0x01), RsaPadding::None)); }),
        CKR_ENCRYPTED_DATA_INVALID);
    for (const size_t length : {127, 129}) {
        EXPECT_EQ(ResultOf([&] { session->Decrypt({CKM_RSA_PKCS}, key, Blob(length, 0x01)); }),
                  CKR_ENCRYPTED_DATA_LEN_RANGE);
    }
    EXPECT_EQ(Set(key, {{CKA_LABEL, "new"}}), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(C_DestroyObject(*session, key), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, false}, {CKA_VALUE, "x"}}), CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
}  // namespace test
