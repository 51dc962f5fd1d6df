#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

const tul::Blob kMessage("sixteen bytes...");

struct Sessions : ModuleTest {
    CK_OBJECT_HANDLE LogInAndFindKey() {
        session.Login(kUserPin);
        return session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
    }
    CK_RV SignInto(CK_BYTE* buffer, CK_ULONG& length) {
        return C_Sign(session, Input(kMessage), kMessage.size(), buffer, &length);
    }
    CK_OBJECT_HANDLE SecretKey(const tul::Blob& value, CK_ATTRIBUTE_TYPE further, bool on) {
        return session.Create({{CKA_CLASS, CKO_SECRET_KEY},
                               {CKA_KEY_TYPE, CKK_DES3},
                               {CKA_VALUE, value},
                               {CKA_ENCRYPT, true},
                               {CKA_DECRYPT, true},
                               {further, on}});
    }

    sim::Card& card = Start("pkcs15");
    const Pkcs11Session session{Module()};
    CK_MECHANISM rsa{CKM_SHA256_RSA_PKCS};
    CK_BYTE buffer[256];
    CK_ULONG length = sizeof buffer;
};

TEST_F(Sessions, ShareOneLoginUntilTheLastCloses) {
    const auto login = [](const Pkcs11Session& in, CK_USER_TYPE user) {
        return ResultOf([&] { in.Login(user == CKU_SO ? kSoPin : kUserPin, user); });
    };
    {
        const Pkcs11Session readOnly(Module(), 0);
        EXPECT_EQ(TokenInfo().ulSessionCount, 2u);
        EXPECT_EQ(TokenInfo().ulRwSessionCount, 1u);
        EXPECT_EQ(C_Logout(session), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(login(readOnly, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
        EXPECT_EQ(login(session, 7), CKR_USER_TYPE_INVALID);
        EXPECT_EQ(login(readOnly, CKU_USER), CKR_OK);
        EXPECT_EQ(login(session, CKU_USER), CKR_USER_ALREADY_LOGGED_IN);
        EXPECT_EQ(login(session, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
        EXPECT_EQ(C_DestroyObject(readOnly, readOnly.Find({{CKA_CLASS, CKO_CERTIFICATE}})), CKR_SESSION_READ_ONLY);
    }
    EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
    ASSERT_EQ(C_CloseAllSessions(kSlot), CKR_OK);
    EXPECT_EQ(Pkcs11Session(Module()).State(), CKS_RW_PUBLIC_SESSION);
}

TEST_F(Sessions, ChangeThePinOfWhoeverLoggedInElsewhere) {
    const Pkcs11Session other(Module());
    other.Login(kSoPin, CKU_SO);
    EXPECT_EQ(C_InitPIN(session, nullptr, 6), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_SetPIN(session, Input(kSoPin), kSoPin.size(), nullptr, 8), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_SetPIN(session, Input(kSoPin), kSoPin.size(), Input("87654321"), 8), CKR_OK);

    ASSERT_EQ(C_Logout(other), CKR_OK);
    EXPECT_EQ(C_InitPIN(session, Input("654321"), 6), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(C_SetPIN(session, Input(kUserPin), kUserPin.size(), Input("654321"), 6), CKR_OK);
    EXPECT_EQ(ResultOf([&] { session.Login("87654321", CKU_SO); }), CKR_OK);
}

TEST_F(Sessions, SearchIndependently) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    Attributes keys{{CKA_CLASS, CKO_PRIVATE_KEY}};
    ASSERT_EQ(C_FindObjectsInit(session, keys.data(), keys.size()), CKR_OK);
    Pkcs11Session(Module()).FindAll({{CKA_CLASS, CKO_CERTIFICATE}});

    CK_OBJECT_HANDLE found[4];
    ASSERT_EQ(C_FindObjects(session, found, 4, &length), CKR_OK);
    EXPECT_THAT(std::vector(found, found + length), testing::ElementsAre(key));
}

TEST_F(Sessions, RefuseMissingPointersAndStaleHandles) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    const CK_OBJECT_HANDLE certificate = session.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    CK_OBJECT_HANDLE made;
    CK_MECHANISM ecdsa{CKM_ECDSA}, unknown{CKM_VENDOR_DEFINED};
    Attributes classless{{CKA_LABEL, "x"}};

    EXPECT_EQ(C_SignInit(session, nullptr, key), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_Sign(session, buffer, 1, buffer, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_FindObjectsInit(session, nullptr, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_WrapKey(session, &rsa, key, key, buffer, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_CreateObject(session, classless.data(), 1, &made), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(C_OpenSession(kSlot, CKF_RW_SESSION, nullptr, nullptr, &made), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    EXPECT_EQ(C_SignInit(session, &unknown, 0), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_SignInit(session, &rsa, certificate), CKR_KEY_HANDLE_INVALID);
    EXPECT_THAT(C_SignInit(session, &ecdsa, key),
                testing::AnyOf(CKR_KEY_FUNCTION_NOT_PERMITTED, CKR_MECHANISM_INVALID));
    for (const CK_ULONG stale : {0ul, 99ul, (1ul << 32) + 1, ~0ul}) {
        EXPECT_EQ(C_SignInit(session, &rsa, stale), CKR_OBJECT_HANDLE_INVALID);
        EXPECT_EQ(C_SignInit(stale, &rsa, key), CKR_SESSION_HANDLE_INVALID);
        EXPECT_EQ(C_GetMechanismList(stale, nullptr, &length), CKR_SLOT_ID_INVALID);
    }

    std::vector<CK_MECHANISM_TYPE> one(length = 1);
    EXPECT_EQ(C_GetMechanismList(kSlot, one.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_GT(length, 1u);
}

TEST_F(Sessions, KeepTheOperationForAShortBufferAndForACallOfAnotherKind) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    ASSERT_EQ(C_SignInit(session, &rsa, key), CKR_OK);
    EXPECT_EQ(C_SignInit(session, &rsa, key), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(C_Encrypt(session, buffer, 8, buffer, &length), CKR_MECHANISM_INVALID);

    std::vector<CK_BYTE> tooShort(length = 255);
    EXPECT_EQ(SignInto(tooShort.data(), length), CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(length, 256u);
    ASSERT_EQ(SignInto(buffer, length), CKR_OK);
    EXPECT_TRUE(CertifiedKey(session).Verifies("SHA256", kMessage, buffer));
    EXPECT_EQ(SignInto(buffer, length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Sessions, EndTheOperationWhenTheCardFails) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    ASSERT_EQ(C_SignInit(session, &rsa, key), CKR_OK);
    card.InjectOn("", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_NE(SignInto(buffer, length), CKR_OK);
    EXPECT_EQ(SignInto(buffer, length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Sessions, ReportRemovalWhicheverCommandTheCardIsPulledAt) {
    for (size_t commands = 0;; ++commands) {
        reader.Reinsert();
        const CK_OBJECT_HANDLE key = LogInAndFindKey();
        card.InjectAfter(commands, sim::fault::Pull());
        const CK_RV result = ResultOf([&] { session.Sign(rsa, key, kMessage); });
        card.ClearFaults();
        if (result == CKR_OK && commands > 0) break;
        ASSERT_EQ(result, CKR_DEVICE_REMOVED) << commands;
        EXPECT_EQ(ResultOf([&] { session.State(); }), CKR_SESSION_HANDLE_INVALID);
    }
}

TEST_F(Sessions, AreRevivedOnANewCardWithoutLoginOrOperation) {
    ASSERT_EQ(C_SignInit(session, &rsa, LogInAndFindKey()), CKR_OK);
    reader.Reinsert();
    EXPECT_EQ(SignInto(buffer, length), CKR_DEVICE_REMOVED);
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);

    const tul::Blob signature = session.Sign(rsa, LogInAndFindKey(), kMessage);
    EXPECT_TRUE(CertifiedKey(session).Verifies("SHA256", kMessage, signature));
}

TEST_F(Sessions, WrapAndUnwrapOnlyWhatTheKeysAllow) {
    const CK_OBJECT_HANDLE privateKey = LogInAndFindKey();
    const tul::Blob value("0123456789abcdefghijklmn");
    CK_MECHANISM ecb{CKM_DES3_ECB};
    const CK_OBJECT_HANDLE wrapping = SecretKey(tul::Blob("the key that wraps keys."), CKA_WRAP, true);
    const CK_OBJECT_HANDLE key = SecretKey(value, CKA_SENSITIVE, true);
    const auto wrap = [&](CK_OBJECT_HANDLE with, CK_OBJECT_HANDLE what) {
        return C_WrapKey(session, &ecb, with, what, buffer, &length);
    };

    EXPECT_EQ(wrap(wrapping, privateKey), CKR_KEY_NOT_WRAPPABLE);
    EXPECT_EQ(wrap(wrapping, SecretKey(value, CKA_EXTRACTABLE, false)), CKR_KEY_UNEXTRACTABLE);
    EXPECT_EQ(wrap(SecretKey(value, CKA_WRAP, false), key), CKR_KEY_FUNCTION_NOT_PERMITTED);
    length = 8;
    EXPECT_EQ(wrap(wrapping, key), CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(wrap(wrapping, key), CKR_OK);

    Attributes readable{{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_EXTRACTABLE, true}};
    CK_OBJECT_HANDLE unwrapped;
    const auto unwrap = [&](CK_OBJECT_HANDLE with) {
        return C_UnwrapKey(session, &ecb, with, buffer, length, readable.data(), readable.size(), &unwrapped);
    };
    EXPECT_EQ(unwrap(SecretKey(value, CKA_UNWRAP, false)), CKR_KEY_FUNCTION_NOT_PERMITTED);
    ASSERT_EQ(unwrap(wrapping), CKR_OK);
    EXPECT_EQ(session.Get(unwrapped, CKA_VALUE), value);
}

TEST_F(Sessions, UnwrapAnRsaKeyThatThenSigns) {
    session.Login(kUserPin);
    const auto original = OpenSslKey::Rsa(1024);
    CK_BYTE iv[8] = {};
    CK_MECHANISM cbc{CKM_DES3_CBC_PAD, iv, sizeof iv};
    const CK_OBJECT_HANDLE wrapping = SecretKey(tul::Blob("the key that wraps keys."), CKA_UNWRAP, true);
    tul::Blob wrapped = session.Encrypt(cbc, wrapping, original.PrivateKeyInfo());

    Attributes signing{{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, CKK_RSA}, {CKA_SIGN, true}};
    CK_OBJECT_HANDLE key;
    ASSERT_EQ(
        C_UnwrapKey(session, &cbc, wrapping, wrapped.data(), wrapped.size(), signing.data(), signing.size(), &key),
        CKR_OK);
    EXPECT_TRUE(original.Verifies("SHA256", kMessage, session.Sign(rsa, key, kMessage)));
}

}  // namespace
}  // namespace test
