/*
 * Drives PKCS#11 sessions through the C interface against a simulated card, and checks the return
 * codes as closely as the results. The fixture starts the card and opens one read/write session;
 * tests open further ones to see what is shared, such as the login, and what belongs to one
 * session, such as a search or a running operation. Many checks depend on the calls before them: a
 * refused call must leave a login, an operation or an object as it was, or must end it, and the
 * next call shows which. Faults injected into the card and a reinserted card cover failures and
 * removal.
 */
#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

const tul::Blob kMessage("sixteen bytes...");

// Member order matters: the card is started before the session is opened on it. The buffer and
// length are shared by the calls of a test, so length must be set again wherever an earlier call
// may have lowered it.
struct Sessions : ModuleTest {
    CK_OBJECT_HANDLE LogInAndFindKey() {
        session.Login(kUserPin);
        return session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
    }
    // On entry length is the room in the buffer, on return the size of the signature or the size
    // needed.
    CK_RV SignInto(CK_BYTE* buffer, CK_ULONG& length) {
        return C_Sign(session, Input(kMessage), kMessage.size(), buffer, &length);
    }
    // The key may both encrypt and decrypt, so that a refusal comes from the one attribute the
    // caller varies. The value has to be 24 bytes, three DES keys of 8.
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
    // Exactly one signature of the card's key, which is 256 bytes long.
    CK_BYTE buffer[256];
    CK_ULONG length = sizeof buffer;
};

TEST_F(Sessions, ShareOneLoginUntilTheLastCloses) {
    // Any type but CKU_SO goes with the user PIN, so type 7 is refused for the type and not for a
    // missing PIN.
    const auto login = [](const Pkcs11Session& in, CK_USER_TYPE user) {
        return ResultOf([&] { in.Login(user == CKU_SO ? kSoPin : kUserPin, user); });
    };
    {
        const Pkcs11Session readOnly(Module(), 0);
        EXPECT_EQ(TokenInfo().ulSessionCount, 2u);
        EXPECT_EQ(TokenInfo().ulRwSessionCount, 1u);
        EXPECT_EQ(C_Logout(session), CKR_USER_NOT_LOGGED_IN);
        // Refused because the login is asked of the read-only session itself; further down the
        // same login succeeds through the read/write session while a read-only one is open.
        EXPECT_EQ(login(readOnly, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
        EXPECT_EQ(login(session, 7), CKR_USER_TYPE_INVALID);
        EXPECT_EQ(login(readOnly, CKU_USER), CKR_OK);
        EXPECT_EQ(readOnly.State(), CKS_RO_USER_FUNCTIONS);
        // The login was made through the other session, but it belongs to the token, so this one
        // is told that the user is already in.
        EXPECT_EQ(login(session, CKU_USER), CKR_USER_ALREADY_LOGGED_IN);
        EXPECT_EQ(login(session, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
        // Being logged in isn't enough: the certificate can't be destroyed through a read-only
        // session.
        EXPECT_EQ(C_DestroyObject(readOnly, readOnly.Find({{CKA_CLASS, CKO_CERTIFICATE}})), CKR_SESSION_READ_ONLY);
    }
    // The session that logged in has closed by now, and its login lives on in the one that
    // remains.
    EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
    ASSERT_EQ(C_Logout(session), CKR_OK);

    // A session keeps only the serial and read/write flags it was opened with.
    for (const CK_FLAGS asked : {CKF_SERIAL_SESSION | 0x100ul, CKF_SERIAL_SESSION | CKF_RW_SESSION | 0x1ul}) {
        CK_SESSION_HANDLE opened;
        ASSERT_EQ(C_OpenSession(kSlot, asked, nullptr, nullptr, &opened), CKR_OK);
        // Starts at 7, so the zero expected below must have been written by the call.
        CK_SESSION_INFO info{.ulDeviceError = 7};
        ASSERT_EQ(C_GetSessionInfo(opened, &info), CKR_OK);
        EXPECT_EQ(info.slotID, kSlot);
        // Asked for 0x104, the session reports 0x4; asked for 0x7, it reports 0x6.
        EXPECT_EQ(info.flags, asked & (CKF_SERIAL_SESSION | CKF_RW_SESSION));
        EXPECT_EQ(info.state, asked & CKF_RW_SESSION ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION);
        EXPECT_EQ(info.ulDeviceError, 0u);
        ASSERT_EQ(C_CloseSession(opened), CKR_OK);
    }

    // The SO may log in beside a read-only session, and one may be opened during the SO's login; but the user may not
    // then log in in it, nor the SO beside the user, and the card is not asked.
    {
        const Pkcs11Session readOnly(Module(), 0);
        EXPECT_EQ(login(session, CKU_SO), CKR_OK);
        const Pkcs11Session another(Module(), 0);
        EXPECT_EQ(another.State(), CKS_RO_PUBLIC_SESSION);
        card.ForgetCommands();
        EXPECT_EQ(login(readOnly, CKU_USER), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
        EXPECT_EQ(login(session, CKU_USER), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
        // Counted from the ForgetCommands above, so this covers just the two refused logins:
        // neither PIN was presented and no try was spent.
        EXPECT_EQ(card.CountCommands(), 0u);
        EXPECT_EQ(session.State(), CKS_RW_SO_FUNCTIONS);
        EXPECT_EQ(readOnly.State(), CKS_RO_PUBLIC_SESSION);
        ASSERT_EQ(C_Logout(session), CKR_OK);

        EXPECT_EQ(login(readOnly, CKU_USER), CKR_OK);
        const Pkcs11Session readWrite(Module());
        card.ForgetCommands();
        EXPECT_EQ(login(readWrite, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
        EXPECT_EQ(card.CountCommands(), 0u);
    }
    EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
    ASSERT_EQ(C_CloseAllSessions(kSlot), CKR_OK);
    // The user was still logged in when all sessions were closed, so a public state here shows
    // that the login didn't pass to the new session.
    EXPECT_EQ(Pkcs11Session(Module()).State(), CKS_RW_PUBLIC_SESSION);
}

// The card ends the login when the last session closes, and not before: another program would inherit it.
TEST_F(Sessions, EndTheCardsLoginWhenTheLastCloses) {
    session.Login(kUserPin);
    {
        const Pkcs11Session other(Module());
        // Cleared after the second session has opened, so that the count covers only its close at
        // the end of the block.
        card.ForgetCommands();
    }
    EXPECT_EQ(card.CountCommands(), 0u);
    ASSERT_EQ(C_CloseAllSessions(kSlot), CKR_OK);
    EXPECT_GT(card.CountCommands(), 0u);
}

// C_SetPIN changes the PIN of whoever is logged in to the token, through whichever session. While
// the SO is logged in through the other session it takes the SO PIN; with no one logged in it
// takes the user PIN.
TEST_F(Sessions, ChangeThePinOfWhoeverLoggedInElsewhere) {
    const Pkcs11Session other(Module());
    other.Login(kSoPin, CKU_SO);
    // A null PIN with a length above zero is a bad argument, and the SO's login stays usable for
    // the change that follows.
    EXPECT_EQ(C_InitPIN(session, nullptr, 6), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_SetPIN(session, Input(kSoPin), kSoPin.size(), nullptr, 8), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_SetPIN(session, Input(kSoPin), kSoPin.size(), Input("87654321"), 8), CKR_OK);
    {
        // Neither PIN changes through a read-only session, whoever is logged in.
        const Pkcs11Session readOnly(Module(), 0);
        card.ForgetCommands();
        EXPECT_EQ(C_SetPIN(readOnly, Input("87654321"), 8, Input(kSoPin), kSoPin.size()), CKR_SESSION_READ_ONLY);
        EXPECT_EQ(C_InitPIN(readOnly, Input("654321"), 6), CKR_SESSION_READ_ONLY);
        EXPECT_EQ(card.CountCommands(), 0u);
    }

    ASSERT_EQ(C_Logout(other), CKR_OK);
    // Setting the user PIN this way needs the SO's login, which has just ended; C_SetPIN on the
    // next line needs none, as it brings the old PIN.
    EXPECT_EQ(C_InitPIN(session, Input("654321"), 6), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(C_SetPIN(session, Input(kUserPin), kUserPin.size(), Input("654321"), 6), CKR_OK);
    // The SO PIN set at the start still holds, so the attempt to change it back through the
    // read-only session had no effect.
    EXPECT_EQ(ResultOf([&] { session.Login("87654321", CKU_SO); }), CKR_OK);
}

TEST_F(Sessions, SearchIndependently) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    Attributes keys{{CKA_CLASS, CKO_PRIVATE_KEY}};
    ASSERT_EQ(C_FindObjectsInit(session, keys.data(), keys.size()), CKR_OK);
    // This temporary session runs a whole search of its own and closes at the end of the
    // statement, while the first search is still open. A shared search state would lose the key or
    // return the certificate.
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
    // No operation is active here, so the missing length pointer is noticed before the missing
    // operation.
    EXPECT_EQ(C_Sign(session, buffer, 1, buffer, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_FindObjectsInit(session, nullptr, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_WrapKey(session, &rsa, key, key, buffer, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_CreateObject(session, classless.data(), 1, &made), CKR_TEMPLATE_INCOMPLETE);
    // CKF_SERIAL_SESSION is left out, and PKCS#11 requires it of every session.
    EXPECT_EQ(C_OpenSession(kSlot, CKF_RW_SESSION, nullptr, nullptr, &made), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    // Handle 0 is invalid too, so this shows that the mechanism is judged before the key.
    EXPECT_EQ(C_SignInit(session, &unknown, 0), CKR_MECHANISM_INVALID);
    // The handle names an object that isn't a key, which is told apart from a handle that names
    // nothing, as in the loop below.
    EXPECT_EQ(C_SignInit(session, &rsa, certificate), CKR_KEY_HANDLE_INVALID);
    EXPECT_THAT(C_SignInit(session, &ecdsa, key),
                testing::AnyOf(CKR_KEY_FUNCTION_NOT_PERMITTED, CKR_MECHANISM_INVALID));
    // Where unsigned long has 64 bits, (1ul << 32) + 1 would turn into 1 if a handle were cut to
    // 32 bits and might then match a real one. Handles must be compared at full width.
    for (const CK_ULONG stale : {0ul, 99ul, (1ul << 32) + 1, ~0ul}) {
        EXPECT_EQ(C_SignInit(session, &rsa, stale), CKR_OBJECT_HANDLE_INVALID);
        EXPECT_EQ(C_SignInit(stale, &rsa, key), CKR_SESSION_HANDLE_INVALID);
        EXPECT_EQ(C_GetMechanismList(stale, nullptr, &length), CKR_SLOT_ID_INVALID);
    }

    // Sets length to 1 and sizes the vector by it, so the room claimed is the room there is. The
    // call must then raise length to the number of mechanisms.
    std::vector<CK_MECHANISM_TYPE> one(length = 1);
    EXPECT_EQ(C_GetMechanismList(kSlot, one.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_GT(length, 1u);
}

TEST_F(Sessions, KeepTheOperationForAShortBufferAndForACallOfAnotherKind) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    ASSERT_EQ(C_SignInit(session, &rsa, key), CKR_OK);
    EXPECT_EQ(C_SignInit(session, &rsa, key), CKR_OPERATION_ACTIVE);
    // A single-part call of another kind is refused without touching the signature in progress.
    EXPECT_EQ(C_Encrypt(session, buffer, 8, buffer, &length), CKR_MECHANISM_INVALID);

    std::vector<CK_BYTE> tooShort(length = 255);
    // One byte short of 256. The call reports the size needed and keeps the operation, so the next
    // call signs without another C_SignInit; that success is what ends it.
    EXPECT_EQ(SignInto(tooShort.data(), length), CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(length, 256u);
    ASSERT_EQ(SignInto(buffer, length), CKR_OK);
    EXPECT_TRUE(CertifiedKey(session).Verifies("SHA256", kMessage, buffer));
    EXPECT_EQ(SignInto(buffer, length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Sessions, KeepAnOperationInPartsThroughASinglePartCallOfAnotherKind) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    ASSERT_EQ(C_SignInit(session, &rsa, key), CKR_OK);
    ASSERT_EQ(C_SignUpdate(session, Input(kMessage), kMessage.size()), CKR_OK);
    EXPECT_EQ(C_Encrypt(session, buffer, 8, buffer, &length), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_Digest(session, buffer, 8, buffer, &length), CKR_MECHANISM_INVALID);
    ASSERT_EQ(C_SignFinal(session, buffer, &length), CKR_OK);
    // The signature covers the message passed before the two refused calls, so they lost neither
    // the operation nor the data gathered for it.
    EXPECT_TRUE(CertifiedKey(session).Verifies("SHA256", kMessage, buffer));
}

TEST_F(Sessions, EndTheOperationWhenTheCardFails) {
    const CK_OBJECT_HANDLE key = LogInAndFindKey();
    ASSERT_EQ(C_SignInit(session, &rsa, key), CKR_OK);
    card.InjectOn("", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_NE(SignInto(buffer, length), CKR_OK);
    // Unlike a short buffer, a failure of the card uses the operation up; the caller must begin
    // again with C_SignInit.
    EXPECT_EQ(SignInto(buffer, length), CKR_OPERATION_NOT_INITIALIZED);
}

// A signature that the card failed, or could not make for it was pulled, says so: neither is a key that can't sign.
TEST_F(Sessions, TellACardThatFailsOrGoesDuringASignature) {
    const std::pair<Failure, CK_RV> cases[] = {
        {kCardError, CKR_DEVICE_ERROR}, {kMemoryFailure, CKR_DEVICE_ERROR}, {kPull, CKR_DEVICE_REMOVED}};
    for (const auto& [failure, told] : cases) {
        // The last round may have left the card pulled or the session without its login, so each
        // starts with a card put in and a fresh login.
        reader.Reinsert();
        ASSERT_EQ(C_SignInit(session, &rsa, LogInAndFindKey()), CKR_OK);
        card.InjectOn("", failure.Fault(), sim::Card::kForever);
        EXPECT_EQ(SignInto(buffer, length), told) << failure.name;
        // Must come before the next round, whose login would otherwise meet the same fault.
        card.ClearFaults();
    }
}

// Moves the pull one command later each round, until the signature is complete before the pull is
// reached. Every earlier point must give CKR_DEVICE_REMOVED, not some other error that happens to
// fit the step that was cut off.
TEST_F(Sessions, ReportRemovalWhicheverCommandTheCardIsPulledAt) {
    for (size_t commands = 0;; ++commands) {
        reader.Reinsert();
        const CK_OBJECT_HANDLE key = LogInAndFindKey();
        card.InjectAfter(commands, sim::fault::Pull());
        const CK_RV result = ResultOf([&] { session.Sign(rsa, key, kMessage); });
        card.ClearFaults();
        // Success with no command let through would mean that signing never asked the card; it
        // doesn't leave the loop but fails the next assertion.
        if (result == CKR_OK && commands > 0) break;
        ASSERT_EQ(result, CKR_DEVICE_REMOVED) << commands;
        EXPECT_EQ(ResultOf([&] { session.State(); }), CKR_SESSION_HANDLE_INVALID);
    }
}

TEST_F(Sessions, AreRevivedOnANewCardWithoutLoginOrOperation) {
    ASSERT_EQ(C_SignInit(session, &rsa, LogInAndFindKey()), CKR_OK);
    reader.Reinsert();
    // The first call after the card was changed tells of the removal. After that the same handle
    // works again, as a public session.
    EXPECT_EQ(SignInto(buffer, length), CKR_DEVICE_REMOVED);
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);

    // Key and login are fetched anew, since nothing found or logged in before the change carries
    // over.
    const tul::Blob signature = session.Sign(rsa, LogInAndFindKey(), kMessage);
    EXPECT_TRUE(CertifiedKey(session).Verifies("SHA256", kMessage, signature));

    // Closed by another session's call, it loses its operation all the same.
    ASSERT_EQ(C_SignInit(session, &rsa, session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}})), CKR_OK);
    reader.Reinsert();
    // Here opening another session is the first call after the change, so that one notices it
    // rather than the session with the operation.
    const Pkcs11Session other(Module());
    EXPECT_EQ(TokenInfo().ulSessionCount, 2u);  // Closed, it still counts until it is revived.
    // The login inside the argument runs before C_SignInit and is the first use of the old
    // session. CKR_OK instead of CKR_OPERATION_ACTIVE shows that its signature is gone.
    EXPECT_EQ(C_SignInit(session, &rsa, LogInAndFindKey()), CKR_OK);
}

TEST_F(Sessions, WrapAndUnwrapOnlyWhatTheKeysAllow) {
    const CK_OBJECT_HANDLE privateKey = LogInAndFindKey();
    // 24 bytes are a whole number of 8-byte blocks, which ECB needs as it adds no padding.
    const tul::Blob value("0123456789abcdefghijklmn");
    CK_MECHANISM ecb{CKM_DES3_ECB};
    const CK_OBJECT_HANDLE wrapping = SecretKey(tul::Blob("the key that wraps keys."), CKA_WRAP, true);
    // Sensitive, but extractable.
    const CK_OBJECT_HANDLE key = session.Create({{CKA_CLASS, CKO_SECRET_KEY},
                                                 {CKA_KEY_TYPE, CKK_DES3},
                                                 {CKA_VALUE, value},
                                                 {CKA_SENSITIVE, true},
                                                 {CKA_EXTRACTABLE, true}});
    const auto wrap = [&](CK_OBJECT_HANDLE with, CK_OBJECT_HANDLE what) {
        return C_WrapKey(session, &ecb, with, what, buffer, &length);
    };

    EXPECT_EQ(wrap(wrapping, privateKey), CKR_KEY_NOT_WRAPPABLE);
    EXPECT_EQ(wrap(wrapping, SecretKey(value, CKA_EXTRACTABLE, false)), CKR_KEY_UNEXTRACTABLE);
    // CKA_EXTRACTABLE isn't given here, and a sensitive key then counts as unextractable. The key
    // made above is sensitive as well but says that it may be extracted, and it wraps.
    EXPECT_EQ(wrap(wrapping, SecretKey(value, CKA_SENSITIVE, true)), CKR_KEY_UNEXTRACTABLE);
    // The wrapping key encrypts, so it must be allowed to; the unwrapping key likewise decrypts.
    const auto onlyFor = [&](CK_ATTRIBUTE_TYPE use) {
        return session.Create({{CKA_CLASS, CKO_SECRET_KEY},
                               {CKA_KEY_TYPE, CKK_DES3},
                               {CKA_VALUE, value},
                               {CKA_ENCRYPT, use == CKA_ENCRYPT},
                               {CKA_DECRYPT, use == CKA_DECRYPT}});
    };
    EXPECT_EQ(wrap(onlyFor(CKA_DECRYPT), key), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // A key that enciphers wraps, whatever its CKA_WRAP reads.
    const CK_OBJECT_HANDLE noWrap = SecretKey(tul::Blob("the key that wraps keys."), CKA_WRAP, false);
    ASSERT_EQ(wrap(noWrap, key), CKR_OK);
    const tul::Blob wrappedWithoutWrap(buffer, buffer + length);
    // Too little for the 24 bytes of a wrapped key. The refused call must put the needed size into
    // length, because the next call passes it on unchanged and has to succeed.
    length = 8;
    EXPECT_EQ(wrap(wrapping, key), CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(wrap(wrapping, key), CKR_OK);
    // Both wrapping keys have the same value and ECB takes no IV, so equal output shows that
    // CKA_WRAP made no difference.
    EXPECT_EQ(tul::Blob(buffer, buffer + length), wrappedWithoutWrap);

    // Extractable and not marked sensitive, so that the value can be read back and compared.
    Attributes readable{{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_EXTRACTABLE, true}};
    CK_OBJECT_HANDLE unwrapped;
    const auto unwrap = [&](CK_OBJECT_HANDLE with) {
        // The input is what the last wrap left in buffer and length, so neither may be overwritten
        // before the unwrapping checks are done.
        return C_UnwrapKey(session, &ecb, with, buffer, length, readable.data(), readable.size(), &unwrapped);
    };
    EXPECT_EQ(unwrap(onlyFor(CKA_ENCRYPT)), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // A key that deciphers unwraps, whatever its CKA_UNWRAP reads.
    ASSERT_EQ(unwrap(SecretKey(tul::Blob("the key that wraps keys."), CKA_UNWRAP, false)), CKR_OK);
    EXPECT_EQ(session.Get(unwrapped, CKA_VALUE), value);
    ASSERT_EQ(unwrap(wrapping), CKR_OK);
    EXPECT_EQ(session.Get(unwrapped, CKA_VALUE), value);

    // A null pointer and a zero length are told apart: the first is an invalid wrapped key, the
    // second a length out of range.
    EXPECT_EQ(C_UnwrapKey(session, &ecb, wrapping, nullptr, length, readable.data(), readable.size(), &unwrapped),
              CKR_WRAPPED_KEY_INVALID);
    EXPECT_EQ(C_UnwrapKey(session, &ecb, wrapping, buffer, 0, readable.data(), readable.size(), &unwrapped),
              CKR_WRAPPED_KEY_LEN_RANGE);
    struct {
        Attributes attributes;
        CK_RV expected;
    } refused[] = {
        {{{CKA_KEY_TYPE, CKK_DES3}}, CKR_TEMPLATE_INCOMPLETE},
        {{{CKA_CLASS, CKO_DATA}}, CKR_FUNCTION_NOT_SUPPORTED},
    };
    for (auto& [attributes, expected] : refused) {
        EXPECT_EQ(
            C_UnwrapKey(session, &ecb, wrapping, buffer, length, attributes.data(), attributes.size(), &unwrapped),
            expected);
    }
}

TEST_F(Sessions, GenerateKeysOnlyWhereTheSessionMayKeepThem) {
    CK_MECHANISM ec{CKM_EC_KEY_PAIR_GEN}, des{CKM_DES3_KEY_GEN}, sha1{CKM_SHA_1}, rsaPkcs{CKM_RSA_PKCS};
    Attributes onCard{{CKA_TOKEN, true}}, inSession{{CKA_TOKEN, false}};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0, made = 0;
    const auto pair = [&](CK_SESSION_HANDLE in) {
        // With no template at all the pair counts as one to be kept on the token, which is why a
        // read-only session refuses it.
        return C_GenerateKeyPair(in, &ec, nullptr, 0, nullptr, 0, &publicKey, &privateKey);
    };
    const auto secret = [&](CK_SESSION_HANDLE in, Attributes& attributes) {
        return C_GenerateKey(in, &des, attributes.data(), attributes.size(), &made);
    };
    const Pkcs11Session readOnly(Module(), 0);
    EXPECT_EQ(C_SeedRandom(readOnly, Input("seed"), 4), CKR_OK);
    EXPECT_EQ(C_GenerateRandom(readOnly, buffer, 16), CKR_OK);
    // No one is logged in yet, but the read-only session is named first; only where the session
    // would do is the missing login reported.
    EXPECT_EQ(pair(readOnly), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(secret(readOnly, onCard), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(pair(session), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(secret(readOnly, inSession), CKR_USER_NOT_LOGGED_IN);

    session.Login(kUserPin);
    EXPECT_EQ(pair(readOnly), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(secret(readOnly, onCard), CKR_SESSION_READ_ONLY);
    // A key that lives only in the session is allowed even in a read-only one, and the login made
    // through the other session counts here.
    EXPECT_EQ(secret(readOnly, inSession), CKR_OK);
    ASSERT_EQ(C_DigestInit(session, &sha1), CKR_OK);
    // A digest that was begun blocks generating keys in the same session until C_Digest below ends
    // it.
    EXPECT_EQ(pair(session), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(secret(session, inSession), CKR_OPERATION_ACTIVE);
    ASSERT_EQ(C_Digest(session, Input(kMessage), kMessage.size(), buffer, &length), CKR_OK);

    ASSERT_EQ(pair(session), CKR_OK);
    // The private key has the lower handle, although the call returns the public one first.
    EXPECT_LT(privateKey, publicKey);
    // The pair is for elliptic curves, so an RSA mechanism is refused for either half.
    EXPECT_EQ(C_SignInit(session, &rsaPkcs, privateKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
    EXPECT_EQ(C_VerifyInit(session, &rsaPkcs, publicKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
}

TEST_F(Sessions, UnwrapAnRsaKeyThatThenSigns) {
    session.Login(kUserPin);
    const auto original = OpenSslKey::Rsa(1024);
    CK_BYTE iv[8] = {};
    CK_MECHANISM cbc{CKM_DES3_CBC_PAD, iv, sizeof iv};
    const CK_OBJECT_HANDLE wrapping = SecretKey(tul::Blob("the key that wraps keys."), CKA_UNWRAP, true);
    // SecretKey lets the key encrypt, so the encoded private key is wrapped by plain encryption.
    // The padding mode is needed because its length need not be a multiple of 8.
    tul::Blob wrapped = session.Encrypt(cbc, wrapping, original.PrivateKeyInfo());

    Attributes signing{{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, CKK_RSA}, {CKA_SIGN, true}};
    CK_OBJECT_HANDLE key;
    ASSERT_EQ(
        C_UnwrapKey(session, &cbc, wrapping, wrapped.data(), wrapped.size(), signing.data(), signing.size(), &key),
        CKR_OK);
    // Checked with the original key outside the module, so the signature proves that the unwrapped
    // key is the same one.
    EXPECT_TRUE(original.Verifies("SHA256", kMessage, session.Sign(rsa, key, kMessage)));
}

TEST_F(Sessions, FindOnlyDuringASearch) {
    CK_OBJECT_HANDLE found[4];
    EXPECT_EQ(C_FindObjects(session, found, 4, &length), CKR_OPERATION_NOT_INITIALIZED);
    // A null template is fine with a count of 0 and matches every object the session can see; with
    // a count of 1 it is a bad argument.
    ASSERT_EQ(C_FindObjectsInit(session, nullptr, 0), CKR_OK);
    ASSERT_EQ(C_FindObjects(session, found, 4, &length), CKR_OK);
    EXPECT_GT(length, 0u);
    ASSERT_EQ(C_FindObjectsFinal(session), CKR_OK);
    EXPECT_EQ(C_FindObjects(session, found, 4, &length), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(Sessions, RefuseAChangeThatTheyWouldNotMake) {
    const CK_OBJECT_HANDLE data = session.Create({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "before"}});
    const auto set = [&](Attributes attributes) {
        return C_SetAttributeValue(session, data, attributes.data(), attributes.size());
    };
    // The permitted label stands before the forbidden attribute. Applying the template one entry
    // at a time would already have renamed the object, so the whole template has to be checked
    // before anything is changed.
    EXPECT_EQ(set({{CKA_LABEL, "after"}, {CKA_CLASS, CKO_CERTIFICATE}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(set({{CKA_LABEL, "after"}, {CKA_MODULUS, "n"}}), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(session.Get(data, CKA_LABEL), tul::Blob("before"));
    // A search must agree with the value read: an index changed too early would miss the object
    // here.
    EXPECT_EQ(session.FindAll({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "before"}}), std::vector{data});
    // Of two entries for the same attribute the first wins, and the second is dropped without an
    // error.
    EXPECT_EQ(set({{CKA_LABEL, "after"}, {CKA_LABEL, "ignored"}}), CKR_OK);
    EXPECT_EQ(session.Get(data, CKA_LABEL), tul::Blob("after"));
}

TEST_F(Sessions, ChangeObjectsOnlyWhereTheSessionMayWriteAndAfterLogin) {
    const Pkcs11Session readOnly(Module(), 0);
    Attributes onCard{{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}}, unknownClass{{CKA_CLASS, CK_ULONG{5}}},
        fixed{{CKA_CLASS, CKO_DATA}, {CKA_MODIFIABLE, false}}, relabel{{CKA_LABEL, "copy"}};
    CK_OBJECT_HANDLE made = 0, copy = 0;
    EXPECT_EQ(C_CreateObject(readOnly, onCard.data(), onCard.size(), &made), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(C_CreateObject(session, unknownClass.data(), unknownClass.size(), &made), CKR_ATTRIBUTE_VALUE_INVALID);
    // A session object may be made in a read-only session and without a login, unlike the token
    // object above.
    ASSERT_EQ(C_CreateObject(readOnly, fixed.data(), fixed.size(), &made), CKR_OK);
    // The session could write, so it is CKA_MODIFIABLE that blocks the change.
    EXPECT_EQ(C_SetAttributeValue(session, made, relabel.data(), relabel.size()), CKR_ATTRIBUTE_READ_ONLY);
    const CK_OBJECT_HANDLE certificate = readOnly.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    EXPECT_EQ(C_SetAttributeValue(readOnly, certificate, relabel.data(), relabel.size()), CKR_SESSION_READ_ONLY);

    // Even a session object, and even a public one.
    EXPECT_EQ(C_CopyObject(readOnly, made, relabel.data(), relabel.size(), &copy), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(C_CopyObject(session, made, relabel.data(), relabel.size(), &copy), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(C_DestroyObject(session, made), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(C_DestroyObject(session, session.Find({{CKA_CLASS, CKO_CERTIFICATE}})), CKR_USER_NOT_LOGGED_IN);
    session.Login(kUserPin);
    // The same object was refused before the login. The read-only session may destroy it as it
    // isn't on the token, and CKA_MODIFIABLE doesn't stand in the way.
    EXPECT_EQ(C_DestroyObject(readOnly, made), CKR_OK);
}

TEST_F(Sessions, EndAnOperationOnEveryFailureButAShortBuffer) {
    session.Login(kUserPin);
    const CK_OBJECT_HANDLE key = SecretKey(tul::Blob("0123456789abcdefghijklmn"), CKA_WRAP, true);
    CK_MECHANISM ecb{CKM_DES3_ECB}, sha1{CKM_SHA_1};
    const CK_ULONG size = kMessage.size();
    struct Kind {
        std::function<CK_RV()> init;
        std::function<CK_RV(CK_ULONG*)> call;
    };
    // The message is 16 bytes, two whole DES blocks, so ECB can encrypt it and also decrypt it as
    // if it were ciphertext.
    const Kind kinds[] = {
        {[&] { return C_DigestInit(session, &sha1); },
         [&](CK_ULONG* out) { return C_Digest(session, Input(kMessage), size, buffer, out); }},
        {[&] { return C_EncryptInit(session, &ecb, key); },
         [&](CK_ULONG* out) { return C_Encrypt(session, Input(kMessage), size, buffer, out); }},
        {[&] { return C_DecryptInit(session, &ecb, key); },
         [&](CK_ULONG* out) { return C_Decrypt(session, Input(kMessage), size, buffer, out); }},
    };
    for (const Kind& kind : kinds) {
        ASSERT_EQ(kind.init(), CKR_OK);
        // This failure ends the operation, which the init on the next line proves by succeeding.
        EXPECT_EQ(kind.call(nullptr), CKR_ARGUMENTS_BAD);
        ASSERT_EQ(kind.init(), CKR_OK);
        // Too short for each kind, which yield 20 bytes for SHA-1 and 16 for the ciphers.
        length = 1;
        EXPECT_EQ(kind.call(&length), CKR_BUFFER_TOO_SMALL);
        // The refusal to begin again shows that the short buffer kept the operation alive. Then
        // the call succeeds with the length that the short one reported.
        EXPECT_EQ(kind.init(), CKR_OPERATION_ACTIVE);
        EXPECT_EQ(kind.call(&length), CKR_OK);
    }

    // What updates have begun, only the final call ends.
    ASSERT_EQ(C_EncryptInit(session, &ecb, key), CKR_OK);
    length = sizeof buffer;
    ASSERT_EQ(C_EncryptUpdate(session, Input(kMessage), 8, buffer, &length), CKR_OK);
    length = sizeof buffer;
    // Unlike a call of another kind, a single-part call of the same kind ends the operation begun
    // by updates: C_EncryptFinal finds none, and a new one can begin.
    EXPECT_EQ(C_Encrypt(session, Input(kMessage), size, buffer, &length), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(C_EncryptFinal(session, buffer, &length), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(C_EncryptInit(session, &ecb, key), CKR_OK);
}

TEST_F(Sessions, NameTheArgumentThatIsWrong) {
    LogInAndFindKey();
    const CK_OBJECT_HANDLE certificate = session.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    const CK_OBJECT_HANDLE key = SecretKey(tul::Blob("0123456789abcdefghijklmn"), CKA_WRAP, true);
    CK_MECHANISM ecb{CKM_DES3_ECB};
    Attributes secret{{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}};
    CK_OBJECT_HANDLE made;
    // An unknown handle and an object that isn't a key get the same answer, which names the role
    // the handle had in the call.
    for (const CK_OBJECT_HANDLE noKey : {CK_OBJECT_HANDLE{99}, certificate}) {
        EXPECT_EQ(C_WrapKey(session, &ecb, noKey, key, buffer, &length), CKR_WRAPPING_KEY_HANDLE_INVALID);
        EXPECT_EQ(C_UnwrapKey(session, &ecb, noKey, buffer, 8, secret.data(), secret.size(), &made),
                  CKR_UNWRAPPING_KEY_HANDLE_INVALID);
    }

    // Nine bytes, so that the longer of the two lengths tried still lies inside the array. DES
    // takes an IV of exactly 8, and 7 and 9 lie on either side.
    CK_BYTE iv[9] = {};
    for (const CK_ULONG ivLength : {7ul, 9ul}) {
        CK_MECHANISM cbc{CKM_DES3_CBC, iv, ivLength};
        EXPECT_EQ(C_EncryptInit(session, &cbc, key), CKR_MECHANISM_PARAM_INVALID);
        EXPECT_EQ(C_DecryptInit(session, &cbc, key), CKR_MECHANISM_PARAM_INVALID);
    }

    const auto rsaKey = OpenSslKey::Rsa(1024);
    const CK_OBJECT_HANDLE publicKey = session.Create(
        {{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsaKey.Number("n")}, {CKA_PUBLIC_EXPONENT, rsaKey.Number("e")}});
    const tul::Blob signature = rsaKey.Sign("SHA256", kMessage);
    // A 1024-bit key signs with 128 bytes; these are 4, 127 and 129 long. Each must be refused for
    // its length and not reported as a signature that doesn't match.
    for (const tul::Blob& wrongLength : {signature.slice(0, 4), signature.slice(1), signature + tul::Blob{0x00}}) {
        // Begun anew each round, since the failed C_Verify ends the operation.
        ASSERT_EQ(C_VerifyInit(session, &rsa, publicKey), CKR_OK);
        EXPECT_EQ(C_Verify(session, Input(kMessage), kMessage.size(), Input(wrongLength), wrongLength.size()),
                  CKR_SIGNATURE_LEN_RANGE);
    }
    ASSERT_EQ(C_VerifyInit(session, &rsa, publicKey), CKR_OK);
    EXPECT_EQ(C_Verify(session, Input(kMessage), kMessage.size(), Input(signature), signature.size()), CKR_OK);

    EXPECT_EQ(C_CloseAllSessions(kSlot + 98), CKR_SLOT_ID_INVALID);
    // The call for an unknown slot closed nothing: the session is still open and its user logged
    // in.
    EXPECT_EQ(session.State(), CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(C_CloseAllSessions(kSlot), CKR_OK);
}

}  // namespace
}  // namespace test
