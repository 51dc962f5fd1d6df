// What tells the PKCS#15 applications of ABACOS, TimeCOS, Feitian and plusID cards apart in the module.

#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;

// One row of expectations for a kind of card. The three booleans choose what the tests below
// demand, so a changed value turns a check round instead of switching it off.
struct Card {
    const char* name;
    const char* kind;
    const char* model;
    bool offersRNG;
    /// The RSA signing set with its hashes, raw RSA and the TripleDES and AES ciphers; else bare CKM_RSA_PKCS.
    bool fullMechanisms;
    // Where false, both importing and generating a secret key must fail with CKR_FUNCTION_FAILED
    // and leave no object behind.
    bool storesSecretKeys;
};

// GoogleTest builds a new fixture for each test and row, so the card opened in the constructor is
// not shared, and a test may destroy or add keys.
class NativePKCS15 : public TokenTest, public testing::WithParamInterface<Card> {
protected:
    NativePKCS15() { Open(GetParam().kind); }

    static CK_MECHANISM_INFO Mechanism(CK_MECHANISM_TYPE type) {
        CK_MECHANISM_INFO info{};
        RequireOk(C_GetMechanismInfo(kSlot, type, &info));
        return info;
    }
    // Turns a refusal into false, whereas Mechanism requires the call to succeed; use this one for
    // mechanisms that a card may lack.
    static bool Offers(CK_MECHANISM_TYPE type) {
        CK_MECHANISM_INFO info;
        return C_GetMechanismInfo(kSlot, type, &info) == CKR_OK;
    }
};

TEST_P(NativePKCS15, DescribesItselfAndItsMechanisms) {
    const Card& card = GetParam();
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(Unpadded(info.model), card.model);
    EXPECT_EQ((info.flags & CKF_RNG) != 0, card.offersRNG);
    EXPECT_NE(info.flags & CKF_TOKEN_INITIALIZED, 0u);

    const CK_MECHANISM_INFO rsa = Mechanism(CKM_RSA_PKCS);
    EXPECT_EQ(rsa.ulMinKeySize, 1024u);
    EXPECT_EQ(rsa.ulMaxKeySize, 2048u);
    // Masking with both flags demands both or neither: a token that could wrap but not unwrap
    // fails in either kind of row.
    EXPECT_EQ(rsa.flags & (CKF_WRAP | CKF_UNWRAP), card.fullMechanisms ? CKF_WRAP | CKF_UNWRAP : 0u);
    EXPECT_EQ(Mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN).ulMaxKeySize, 2048u);
    // One sample each of hashed signing, raw RSA, TripleDES and AES stands for the whole set.
    for (const CK_MECHANISM_TYPE type : {CKM_SHA256_RSA_PKCS, CKM_RSA_X_509, CKM_DES3_CBC_PAD, CKM_AES_ECB}) {
        EXPECT_EQ(Offers(type), card.fullMechanisms) << type;
    }
    // Must come before the lines below, as Mechanism fails for a mechanism that the token does not
    // list.
    if (!card.fullMechanisms) return;
    // Cipher key sizes are in bytes, unlike the RSA sizes above, which are in bits: 16 to 32 is
    // AES-128 to AES-256, and 16 to 24 is two-key to three-key TripleDES.
    EXPECT_EQ(Mechanism(CKM_AES_CBC).ulMinKeySize, 16u);
    EXPECT_EQ(Mechanism(CKM_AES_CBC).ulMaxKeySize, 32u);
    EXPECT_EQ(Mechanism(CKM_DES3_ECB).ulMinKeySize, 16u);
    EXPECT_EQ(Mechanism(CKM_DES3_ECB).ulMaxKeySize, 24u);
}

TEST_P(NativePKCS15, GeneratesA2048BitKeyThatSignsAfterReinsertion) {
    // As large as the demo key, which our installer gave the card.
    const auto demoKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, kDemoKeyLabel}});
    // 256 bytes of modulus are 2048 bits.
    EXPECT_EQ(session->Get(demoKey, CKA_MODULUS).size(), 256u);

    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{2048}}},
                                   {{CKA_TOKEN, true}, {CKA_LABEL, "big"}});
    // The call above names the label only in its last list, yet the public key must carry it too,
    // since the search after reinsertion goes by it.
    EXPECT_EQ(session->Get(pair.publicKey, CKA_LABEL), Blob("big"));
    Reinsert();
    // Both keys are searched for anew, which shows that they were stored on the card and not just
    // in the session.
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "big"}});
    const auto publicKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "big"}});
    EXPECT_EQ(session->Get(publicKey, CKA_MODULUS).size(), 256u);
    EXPECT_EQ(Number(key, CKA_KEY_TYPE), CKK_RSA);
    EXPECT_TRUE(RsaKeyOf(publicKey).Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
}

TEST_P(NativePKCS15, SignsWithAPrivateKeyWhosePublicKeyIsGone) {
    const auto certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}});
    const Blob id = session->Get(certificate, CKA_ID);
    // Taken before the public key object is destroyed and held outside the token, so the signature
    // can still be checked at the end.
    const OpenSslKey publicKey = CertifiedKey(*session);
    RequireOk(C_DestroyObject(*session, session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}})));
    Reinsert();
    // Checked after reinsertion, so that the deletion is seen to have reached the card.
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}}), testing::IsEmpty());
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, id}});
    EXPECT_TRUE(publicKey.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
}

TEST_P(NativePKCS15, KeepsTwoSecretKeysApartOrRefusesThemAll) {
    // The value has 24 bytes while CKA_VALUE_LEN says 16; the stored key is expected to report 16.
    const Attributes imported{{CKA_CLASS, CKO_SECRET_KEY},
                              {CKA_KEY_TYPE, CKK_DES3},
                              {CKA_TOKEN, true},
                              {CKA_LABEL, "imported"},
                              {CKA_VALUE, "twenty-four bytes of key"},
                              {CKA_VALUE_LEN, CK_ULONG{16}}};
    CK_MECHANISM aes{CKM_AES_KEY_GEN};
    Attributes generated{{CKA_TOKEN, true}, {CKA_LABEL, "generated"}, {CKA_VALUE_LEN, CK_ULONG{16}}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    if (!GetParam().storesSecretKeys) {
        EXPECT_EQ(TryCreate(imported), CKR_FUNCTION_FAILED);
        EXPECT_EQ(C_GenerateKey(*session, &aes, generated.data(), generated.size(), &key), CKR_FUNCTION_FAILED);
        EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}}), testing::IsEmpty());
        return;
    }
    session->Create(imported);
    RequireOk(C_GenerateKey(*session, &aes, generated.data(), generated.size(), &key));

    Reinsert();
    const auto first = session->Find({{CKA_LABEL, "imported"}});
    const auto second = session->Find({{CKA_LABEL, "generated"}});
    EXPECT_EQ(Number(first, CKA_KEY_TYPE), CKK_DES3);
    EXPECT_EQ(Number(first, CKA_VALUE_LEN), 16u);
    EXPECT_EQ(Number(second, CKA_KEY_TYPE), CKK_AES);
    EXPECT_EQ(Number(second, CKA_VALUE_LEN), 16u);
    // Neither template gives a CKA_ID, so the two different ones must come from the module.
    EXPECT_NE(session->Get(first, CKA_ID), session->Get(second, CKA_ID));
}

const Card kCards[] = {
    {.name = "ABACOS",
     .kind = "abacos",
     .model = "ABACOS",
     .offersRNG = false,
     .fullMechanisms = false,
     .storesSecretKeys = false},
    {.name = "TimeCOS",
     .kind = "timecos-pkcs15",
     .model = "TimeCOSPK",
     .offersRNG = true,
     .fullMechanisms = true,
     .storesSecretKeys = true},
    {.name = "Feitian",
     .kind = "feitian-pkcs15",
     .model = "Feitian",
     .offersRNG = true,
     .fullMechanisms = true,
     .storesSecretKeys = true},
    {.name = "PlusId",
     .kind = "plusid-pkcs15",
     .model = "Privaris plusID",
     .offersRNG = false,
     .fullMechanisms = false,
     .storesSecretKeys = false},
};

// With the empty prefix a test is called, for example,
// NativePKCS15.DescribesItselfAndItsMechanisms/ABACOS; each row's name must therefore be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, NativePKCS15, testing::ValuesIn(kCards), [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace test
