// The table gives a PKCS#15 card to its own family, so these tests hand it to the generic one themselves.

#include "pkcs11/families/generic/generic_token.h"

#include "pkcs11/families/family_table.h"
#include "pkcs11/objects/model/keys.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/iso_token.h"

namespace PKCS11 {
namespace {

using test::kMessage;
using testing::Contains;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

// Runs the action and turns a PKCS11Exception into the CK_RV it carries, so that an error of the
// token classes can be compared like a result of the C interface. An exception of another type is
// not caught here and fails the test.
template <class Action>
CK_RV ErrorOf(Action action) {
    try {
        action();
        return CKR_OK;
    } catch (const PKCS11Exception& error) {
        return error.value();
    }
}

// Reads one attribute as text. The object gets the buffer's 32 bytes as the length and puts the
// value's own length in its place, which ends the string, as no terminator is written. An
// exception of getAttributeValue passes through to the caller.
std::string Text(Object& object, CK_ATTRIBUTE_TYPE type) {
    char text[32];
    CK_ATTRIBUTE attribute{type, text, sizeof text};
    object.getAttributeValue({&attribute, 1});
    return {text, attribute.ulValueLen};
}

class GenericFamily : public test::TokenTest {};

TEST_F(GenericFamily, NumbersTheCardsKeysAndUsesThem) {
    Open("pkcs15");
    const test::OpenSslKey certified = CertifiedKey(*session);
    GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_SIGN, true}});
    GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}});
    // The module's session ends here; from now on the test opens the card itself and reads back
    // what the session wrote.
    session.reset();

    const std::string serialNumber = tul::blob2hex(test::OpenToken<tul::SCardToken>()->GetSerialNumber());
    GenericToken token(test::OpenToken<tul::SCardToken>());
    const CK_TOKEN_INFO tokenInfo = token.getTokenInfo();
    EXPECT_EQ(tokenInfo.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED),
              CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    // The serial number's field has 16 characters. A longer hex text keeps its first 13 and ends
    // in three dots: a serial number of 10 bytes gives 20 digits, of which 13 are shown.
    EXPECT_EQ(test::Unpadded(tokenInfo.serialNumber),
              serialNumber.size() > 16 ? serialNumber.substr(0, 13) + "..." : serialNumber);
    const ObjectList& objects = token.getObjectList();
    std::vector<std::string> names;
    for (const CK_ULONG handle : objects.handles()) {
        names.push_back(Text(objects.get(handle), CKA_LABEL) + "/" + Text(objects.get(handle), CKA_ID));
    }
    // The secret key goes on with the count of the key pairs and gets 2, not 0, and the
    // certificate shares the number of its key. This must hold before the test goes on, since
    // handles 1, 4 and 6 below are places in this list, counted from 1.
    ASSERT_THAT(names, ElementsAre("private key 0/key id 0", "public key 0/key id 0", "certificate 0/key id 0",
                                   "private key 1/key id 1", "public key 1/key id 1", "secret key 2/secret key id 2"));
    // The cast to a reference throws if the handle names an object of another class, so it checks
    // the order of the list as well.
    auto& key = dynamic_cast<PrivateKey&>(objects.get(1));
    EXPECT_TRUE(key.getDecrypt());
    // The second pair was generated with CKA_SIGN alone, and its private key must not claim that
    // it deciphers.
    EXPECT_FALSE(dynamic_cast<PrivateKey&>(objects.get(4)).getDecrypt());
    EXPECT_EQ(dynamic_cast<SecretKey&>(objects.get(6)).getKeyType(), CKK_DES3);

    const MechanismInfo& info = token.getMechanismList().getMechanism(CKM_SHA1_RSA_PKCS);
    // The login is asked for when the mechanism is created, before there is data to sign. The same
    // call goes through once login has been called.
    EXPECT_EQ(ErrorOf([&] { key.createSignMechanism({}, info); }), CKR_USER_NOT_LOGGED_IN);
    token.login(Blob(test::kUserPin));
    Blob signature(256);
    // Goes in as the room in the buffer and comes back as the signature's length, at which the
    // buffer is cut before OpenSSL verifies it.
    CK_ULONG length = signature.size();
    key.createSignMechanism({}, info)->sign(kMessage, {signature.data(), &length});
    EXPECT_TRUE(certified.Verifies("SHA1", kMessage, signature.slice(0, length)));

    test::Attributes data{{CKA_CLASS, CKO_DATA}};
    EXPECT_EQ(ErrorOf([&] { token.createObject({data.data(), data.size()}); }), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(ErrorOf([&] { token.createKeyGenerator({CKM_DES_KEY_GEN}); }), CKR_FUNCTION_NOT_SUPPORTED);
    // Even a change of no attributes is refused, so the refusal doesn't depend on what the
    // template holds.
    EXPECT_EQ(ErrorOf([&] { key.setAttributeValue({}); }), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(ErrorOf([&] { Text(key, CKA_PRIME_1); }), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(GenericFamily, ListsTheCardsOtherObjectsBesideOneThatItCannotRead) {
    Open("pkcs15");
    CertifiedKey(*session);
    GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_SIGN, true}});
    GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}});
    session.reset();

    // The card is opened before the fault is set. Otherwise a read made while opening it could use
    // up the faulty reply, and GenericToken would never see it.
    std::unique_ptr<tul::SCardToken> cardToken = test::OpenToken<tul::SCardToken>();
    // The first file that the token reads answers with an element that is no certificate or key.
    card->InjectOn("00b0", sim::fault::Reply(sim::Hex("3003020100"
                                                      "9000")));
    GenericToken token(std::move(cardToken));
    const ObjectList& objects = token.getObjectList();
    std::vector<std::string> names;
    for (const CK_ULONG handle : objects.handles()) {
        names.push_back(Text(objects.get(handle), CKA_LABEL) + "/" + Text(objects.get(handle), CKA_ID));
    }
    // Just the certificate is gone. The other objects keep the names and numbers that they have in
    // the test above, so an unreadable file neither ends the listing nor shifts the count.
    EXPECT_THAT(names, ElementsAre("private key 0/key id 0", "public key 0/key id 0", "private key 1/key id 1",
                                   "public key 1/key id 1", "secret key 2/secret key id 2"));
}

TEST_F(GenericFamily, TakesACardThatNoOtherFamilyKnows) {
    Start("iso");
    // Declared before the token that is built on it, and so destroyed after it.
    const auto os = test::OpenAnyCardOS();
    const auto token =
        CreateFamilyToken(std::make_unique<test::IsoToken>(*os), [] { return Blob("A card with a long name"); });

    const CK_TOKEN_INFO info = token->getTokenInfo();
    EXPECT_EQ(test::Unpadded(info.label), "ISO");
    EXPECT_EQ(test::Unpadded(info.manufacturerID), "A card with a long name");
    // The name has 23 characters: it fits the 32 of the manufacturer's field, but the model's
    // field has 16, which leaves 13 and three dots.
    EXPECT_EQ(test::Unpadded(info.model), "A card with a...");
    EXPECT_EQ(ErrorOf([&] { token->login(Blob("000000")); }), CKR_PIN_INCORRECT);
    EXPECT_EQ(ErrorOf([&] { token->setPIN(Blob("000000"), Blob("654321")); }), CKR_FUNCTION_FAILED);
    // Setting a new user PIN needs the login of the security officer; the same call succeeds after
    // loginSO.
    EXPECT_EQ(ErrorOf([&] { token->initPIN(Blob("654321")); }), CKR_USER_NOT_LOGGED_IN);
    token->loginSO(Blob(test::kSoPin));
    token->initPIN(Blob("654321"));
    token->logout();
    // Logging in with the new PIN shows that initPIN changed it on the card.
    EXPECT_EQ(ErrorOf([&] { token->login(Blob("654321")); }), CKR_OK);
}

TEST_F(GenericFamily, OffersASigGCardOnlyTheSignaturesOfItsApplication) {
    // Starts the module on a card of that kind and asks twice, first for the count and then for
    // the types. C_Finalize must come last, as the next call starts the module again with another
    // card.
    const auto mechanismsOf = [this](std::string_view kind) {
        Start(kind);
        CK_ULONG count = 0;
        test::RequireOk(C_GetMechanismList(kSlot, nullptr, &count));
        std::vector<CK_MECHANISM_TYPE> types(count);
        test::RequireOk(C_GetMechanismList(kSlot, types.data(), &count));
        test::RequireOk(C_Finalize(nullptr));
        return types;
    };
    const auto sigG = mechanismsOf("sigg");
    EXPECT_THAT(sigG, IsSupersetOf({CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS}));
    const auto netKey = mechanismsOf("netkey-old");
    // The second card is the counterpart: it offers all three types, so their absence from the
    // first list is due to the kind of card.
    for (const CK_MECHANISM_TYPE type : {CKM_MD5_RSA_PKCS, CKM_MD2_RSA_PKCS, CKM_RSA_X_509}) {
        EXPECT_THAT(sigG, Not(Contains(type)));
        EXPECT_THAT(netKey, Contains(type));
    }
}

// One row of the table at the end: the card to simulate and what the module must show for it.
struct ReadOnlyCard {
    const char* kind;
    const char* label;
    // Private keys with CKA_SIGN set; each of them has to sign in the test.
    size_t signingKeys;
    size_t authorities;  ///< Certificates of no key, which have no label.
};

class GenericCard : public test::TokenTest, public testing::WithParamInterface<ReadOnlyCard> {};

/// The cards of the full tables that no family of the module knows: each comes up under its own name, and each key that
/// signs gives a signature that OpenSSL verifies with its certificate.
TEST_P(GenericCard, ComesUpAsItsOwnTokenAndEveryKeySigns) {
    const ReadOnlyCard& param = GetParam();
    Open(param.kind);
    CK_TOKEN_INFO info{};
    test::RequireOk(C_GetTokenInfo(kSlot, &info));
    EXPECT_EQ(test::Unpadded(info.label), param.label);

    // The key sizes that the family offers for its two kinds of keys.
    const std::pair<CK_MECHANISM_TYPE, std::pair<CK_ULONG, CK_ULONG>> kSizes[] = {{CKM_SHA1_RSA_PKCS, {512, 1024}},
                                                                                  {CKM_ECDSA_SHA1, {161, 256}}};
    for (const auto& [type, sizes] : kSizes) {
        CK_MECHANISM_INFO mechanism;
        // A card need not have both kinds of keys. A mechanism that it doesn't offer is passed
        // over, and the sizes are compared just where it does.
        if (C_GetMechanismInfo(kSlot, type, &mechanism) != CKR_OK) continue;
        EXPECT_EQ(std::pair(mechanism.ulMinKeySize, mechanism.ulMaxKeySize), sizes);
    }

    EXPECT_EQ(session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_LABEL, ""}}).size(), param.authorities);
    const auto keys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_SIGN, true}});
    ASSERT_EQ(keys.size(), param.signingKeys);
    const auto ecKeys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, CKK_EC}});
    for (const CK_OBJECT_HANDLE key : keys) {
        SCOPED_TRACE(key);
        // A key and its certificate are matched by CKA_ID alone, so each signing key needs a
        // certificate with its identifier.
        const CK_OBJECT_HANDLE certificate =
            session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, session->Get(key, CKA_ID)}});
        const auto verifier = test::OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
        const bool isEC = std::ranges::find(ecKeys, key) != ecKeys.end();
        // The card gives r and s, which the library makes DER, and the module r and s again.
        const Blob signature = session->Sign({isEC ? CKM_ECDSA_SHA1 : CKM_SHA1_RSA_PKCS}, key, kMessage);
        // PKCS#11 gives an ECDSA signature as r and s side by side, 64 bytes on a curve of 256
        // bits, while OpenSSL verifies the DER form. An RSA signature goes in as it is.
        EXPECT_TRUE(verifier.Verifies("SHA1", kMessage, isEC ? test::DerOfPlainSignature(signature) : signature));
    }
}

INSTANTIATE_TEST_SUITE_P(FullTables, GenericCard,
                         testing::Values(ReadOnlyCard{"netkey-old", "NetKey(old) Card", 2, 0},
                                         ReadOnlyCard{"netkey-pks", "NetKey(PKS) Card", 2, 0},
                                         ReadOnlyCard{"netkey-2000", "NetKey(2000) Card", 2, 0},
                                         ReadOnlyCard{"netkey-e4", "NetKey(E4) Card", 4, 0},
                                         ReadOnlyCard{"etrust", "eTRUST card", 3, 1},
                                         ReadOnlyCard{"sigg", "SigG OS SigG profile", 1, 1},
                                         ReadOnlyCard{"micardo-ec", "Micardo EC", 1, 1}),
                         [](const auto& info) {
                             std::string name = info.param.kind;
                             // GoogleTest takes no hyphen in a test's name, so "netkey-old"
                             // becomes "netkeyold". Kinds must still differ without their hyphens,
                             // since names have to be unique.
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace PKCS11
