#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "lib/cards/apdu_builder.h"
#include "lib/tokens/aet/java_aet_token.h"
#include "sim/java/java_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"

namespace test {
namespace {

using testing::IsEmpty;
using tul::Blob;
using tul::hex2blob;

constexpr CK_FLAGS kUserPinFlags = CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

class JcopToken : public TokenTest {
protected:
    CK_RV TrySign() {
        return ResultOf([&] {
            session->Sign({CKM_SHA256_RSA_PKCS}, session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), kMessage);
        });
    }

    /// An empty token on a chip that has elliptic curves.
    void OpenCardWithCurves() {
        OpenBlankCard({.historicalBytes = sim::Hex(sim::java::chip::kJcop21)}, InstallJavaPKCS15);
    }

    /// A blank card of that profile, with the layout that the install puts on it.
    void OpenBlankCard(const sim::java::Profile& profile, void (*install)()) {
        PrepareCard(FindCardKind("blank-java"), sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        card = &reader.Insert(sim::java::MakeBlankCard(profile));
        install();
        RequireOk(C_Initialize(nullptr));
        LogIn();
    }

    /// The smallest and largest key of a TripleDES and a DES cipher, and of their key generations.
    std::vector<std::pair<CK_ULONG, CK_ULONG>> SecretKeySizes() {
        std::vector<std::pair<CK_ULONG, CK_ULONG>> sizes;
        for (const CK_MECHANISM_TYPE type : {CKM_DES3_CBC, CKM_DES3_KEY_GEN, CKM_DES_ECB, CKM_DES_KEY_GEN}) {
            CK_MECHANISM_INFO info;
            EXPECT_EQ(C_GetMechanismInfo(kSlot, type, &info), CKR_OK);
            sizes.emplace_back(info.ulMinKeySize, info.ulMaxKeySize);
        }
        return sizes;
    }
};

TEST_F(JcopToken, ListsItsMechanismsInOrder) {
    OpenCardWithCurves();
    std::vector<CK_MECHANISM_TYPE> types(40);
    CK_ULONG count = types.size();
    ASSERT_EQ(C_GetMechanismList(kSlot, types.data(), &count), CKR_OK);
    types.resize(count);
    std::vector<std::pair<CK_ULONG, CK_ULONG>> flags;
    for (const CK_MECHANISM_TYPE type : types) {
        CK_MECHANISM_INFO info;
        ASSERT_EQ(C_GetMechanismInfo(kSlot, type, &info), CKR_OK);
        flags.emplace_back(type, info.flags);
    }
    // clang-format off
    EXPECT_EQ(flags, decltype(flags)({
        {0x1, 0x62B01}, {0x6, 0x2801}, {0x46, 0x2801}, {0x40, 0x2801}, {0x41, 0x2801}, {0x42, 0x2801}, {0x5, 0x2801},
        {0x4, 0x2801}, {0x3, 0x2B01}, {0x0, 0x10001}, {0x1040, 0x3D10000}, {0x1042, 0x3D02800},
        {0x136, 0x301}, {0x133, 0x301}, {0x132, 0x301}, {0x131, 0x8001}, {0x120, 0x8001},
        {0x125, 0x301}, {0x122, 0x301}, {0x121, 0x301},
        {0x220, 0x400}, {0x255, 0x400}, {0x250, 0x400}, {0x260, 0x400}, {0x270, 0x400}, {0x240, 0x400}, {0x230, 0x400},
        {0x210, 0x400}, {0x200, 0x400}}));
    // clang-format on
    std::vector<std::pair<CK_ULONG, CK_ULONG>> sizes;
    for (const CK_MECHANISM_TYPE type :
         {CKM_EC_KEY_PAIR_GEN, CKM_ECDSA_SHA1, CKM_DES3_CBC, CKM_DES3_KEY_GEN, CKM_DES_ECB}) {
        CK_MECHANISM_INFO info;
        ASSERT_EQ(C_GetMechanismInfo(kSlot, type, &info), CKR_OK);
        sizes.emplace_back(info.ulMinKeySize, info.ulMaxKeySize);
    }
    EXPECT_EQ(sizes, decltype(sizes)({{128, 192}, {128, 192}, {16, 16}, {16, 16}, {8, 8}}));
}

TEST_F(JcopToken, TakesTripleDESKeysOfThreePartsOnAGemaltoCard) {
    OpenBlankCard(sim::java::Profile::Gemalto(), InstallJavaPKCS15);
    using Sizes = std::vector<std::pair<CK_ULONG, CK_ULONG>>;
    EXPECT_EQ(SecretKeySizes(), Sizes({{16, 24}, {16, 24}, {8, 8}, {8, 8}}));
    EXPECT_EQ(ResultOf([&] {
                  GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}, {CKA_VALUE_LEN, CK_ULONG(24)}});
              }),
              CKR_OK);
}

TEST_F(JcopToken, TakesTripleDESKeysOfThreePartsOnAGemaltoCardInTheZrLayout) {
    OpenBlankCard(sim::java::Profile::Gemalto(), InstallJavaZr);
    using Sizes = std::vector<std::pair<CK_ULONG, CK_ULONG>>;
    EXPECT_EQ(SecretKeySizes(), Sizes({{16, 24}, {16, 24}, {8, 8}, {8, 8}}));
}

TEST_F(JcopToken, SignsAndDeciphersNoRawBlockInTheAETLayout) {
    // The applet pads every block that it signs and takes the padding off what it deciphers; raw blocks are still
    // verified and enciphered with the public key.
    Open("java-aet");
    CK_MECHANISM_INFO info;
    ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_X_509, &info), CKR_OK);
    EXPECT_EQ(info.flags, CKF_HW | CKF_ENCRYPT | CKF_VERIFY);
}

TEST_F(JcopToken, MakesNoSecretKeysInTheAETLayout) {
    Open("java-aet");
    CK_MECHANISM_INFO info;
    ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &info), CKR_OK);
    EXPECT_EQ(info.ulMinKeySize, 768u);
    EXPECT_EQ(info.ulMaxKeySize, 1984u);
    for (const CK_MECHANISM_TYPE type : {CKM_DES3_KEY_GEN, CKM_DES_KEY_GEN}) {
        EXPECT_EQ(C_GetMechanismInfo(kSlot, type, &info), CKR_MECHANISM_INVALID);
    }
    EXPECT_EQ(ResultOf([&] { GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}}); }), CKR_FUNCTION_NOT_SUPPORTED);
    const CK_TOKEN_INFO token = TokenInfo();
    const auto free = CK_ULONG(OpenToken<tul::P15JCOPAETToken>()->GetFreePublicMemory());
    EXPECT_EQ(token.ulFreePublicMemory, free);
    EXPECT_EQ(token.ulFreePrivateMemory, free);
}

// The card with key records is issued with the records made, and a key takes its number's record only at that record's
// size: 1024 bits on the simulated card.
TEST_F(JcopToken, ListsKeyPairSizesOfTheAETLayoutThatItsCardTakes) {
    const struct {
        const char* kind;
        CK_ULONG min, max;
    } cases[] = {{"java-aet", 768, 1984}, {"java-aet-records", 1024, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (session) {
            session.reset();
            RequireOk(C_Finalize(nullptr));
        }
        Open(c.kind);
        CK_MECHANISM_INFO info;
        ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS_KEY_PAIR_GEN, &info), CKR_OK);
        EXPECT_EQ(info.ulMinKeySize, c.min);
        EXPECT_EQ(info.ulMaxKeySize, c.max);
        for (const CK_ULONG bits : {c.min, c.max}) {
            EXPECT_EQ(ResultOf([&] {
                          GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, bits}}, {{CKA_TOKEN, true}});
                      }),
                      CKR_OK)
                << bits;
        }
    }
}

TEST_F(JcopToken, GeneratesOnTheCurveThatIsAskedForOrNotAtAll) {
    OpenCardWithCurves();
    const Blob secp160r1 = hex2blob("06052b81040008"), p256 = hex2blob("06082a8648ce3d030107");
    const auto generate = [&](const Blob& curve) {
        return GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_EC_PARAMS, curve}}, {{CKA_TOKEN, true}});
    };
    EXPECT_EQ(ResultOf([&] { generate(p256); }), CKR_DOMAIN_PARAMS_INVALID);
    EXPECT_EQ(ResultOf([&] { generate(Blob("no curve")); }), CKR_DOMAIN_PARAMS_INVALID);
    EXPECT_THAT(session->FindAll({}), IsEmpty());

    const Pair pair = generate(secp160r1);
    EXPECT_EQ(Number(pair.privateKey, CKA_KEY_TYPE), CKK_EC);
    EXPECT_FALSE(Flag(pair.privateKey, CKA_DECRYPT));
    EXPECT_EQ(session->Get(pair.publicKey, CKA_LABEL), session->Get(pair.privateKey, CKA_ID));
    const Blob signature = session->Sign({CKM_ECDSA_SHA1}, pair.privateKey, kMessage);
    EXPECT_TRUE(EcKeyOf(pair.publicKey, secp160r1).Verifies("SHA1", kMessage, DerOfPlainSignature(signature)));

    const auto copy = session->Create({{CKA_CLASS, CKO_PUBLIC_KEY},
                                       {CKA_KEY_TYPE, CKK_EC},
                                       {CKA_EC_PARAMS, secp160r1},
                                       {CKA_EC_POINT, session->Get(pair.publicKey, CKA_EC_POINT)}});
    EXPECT_EQ(Verify({CKM_ECDSA_SHA1}, copy, kMessage, signature), CKR_OK);
    EXPECT_EQ(Verify({CKM_ECDSA_SHA1}, copy, Blob("another"), signature), CKR_SIGNATURE_INVALID);
    // Cut short, in DER, or numbers out of range.
    for (const Blob& malformed : {signature.slice(0, signature.size() - 1), DerOfPlainSignature(signature)}) {
        EXPECT_EQ(Verify({CKM_ECDSA_SHA1}, copy, kMessage, malformed), CKR_SIGNATURE_LEN_RANGE) << blob2hex(malformed);
    }
    for (const Blob& malformed : {Blob(signature.size(), 0x00), Blob(signature.size(), 0xFF)}) {
        EXPECT_EQ(Verify({CKM_ECDSA_SHA1}, copy, kMessage, malformed), CKR_SIGNATURE_INVALID) << blob2hex(malformed);
    }
}

TEST_F(JcopToken, GeneratesOnTheLongestCurveWhereTheTemplateNamesNone) {
    OpenCardWithCurves();
    const Pair pair = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}});
    // The prime of P-192, and an uncompressed point of two 24-byte numbers.
    EXPECT_THAT(blob2hex(session->Get(pair.publicKey, CKA_EC_PARAMS)),
                testing::HasSubstr("fffffffffffffffffffffffffffffffeffffffffffffffff"));
    EXPECT_EQ(session->Get(pair.publicKey, CKA_EC_POINT).size(), 49u);
}

TEST_F(JcopToken, ReportsTheTriesThatAreLeft) {
    Open("pkcs15");
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_EQ(TokenInfo().flags, 0x40Du);
    // What is free on the card is private memory.
    EXPECT_EQ(TokenInfo().ulFreePublicMemory, 0u);
    EXPECT_EQ(TokenInfo().ulFreePrivateMemory, CK_ULONG(OpenAnyCardOS()->GetFreeMemory()));
    for (const CK_FLAGS expected :
         {CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED}) {
        EXPECT_NE(ResultOf([&] { session->Login("000000"); }), CKR_OK);
        EXPECT_EQ(TokenInfo().flags & kUserPinFlags, expected);
    }
}

// A card that fails the probe of a PIN's tries has not said how many are left: the token information tells the
// failure, which no flag could, and the session goes on; once the card answers again, the flags are those it gives.
TEST_F(JcopToken, TellsACardThatFailsTheProbeOfThePinsTries) {
    Open("pkcs15");
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    ASSERT_EQ(ResultOf([&] { session->Login("000000"); }), CKR_PIN_INCORRECT);
    const CK_FLAGS healthy = TokenInfo().flags;
    ASSERT_EQ(healthy & kUserPinFlags, CKF_USER_PIN_COUNT_LOW);
    for (const Failure& failure : {kCardError, kMemoryFailure}) {
        SCOPED_TRACE(failure.name);
        card->InjectOn("002c00", failure.Fault());
        CK_TOKEN_INFO info;
        EXPECT_EQ(C_GetTokenInfo(kSlot, &info), CKR_DEVICE_ERROR);
        CK_SESSION_INFO sessionInfo;
        EXPECT_EQ(C_GetSessionInfo(*session, &sessionInfo), CKR_OK);
        EXPECT_EQ(sessionInfo.state, CKS_RW_PUBLIC_SESSION);
        EXPECT_EQ(TokenInfo().flags, healthy);
    }
}

TEST_F(JcopToken, SpendsOneTryOnAPinThatAnotherProgramHasChanged) {
    Open("pkcs15");
    OpenAnyToken()->ChangeUserPin(Blob(kUserPin), Blob("654321"));
    EXPECT_EQ(TrySign(), CKR_PIN_INCORRECT);
    EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_NE(TrySign(), CKR_OK);
    EXPECT_EQ(TokenInfo().flags & kUserPinFlags, CKF_USER_PIN_COUNT_LOW);
}

TEST_F(JcopToken, EndsTheLoginWhenAnotherProgramHasBlockedThePin) {
    Open("pkcs15");
    {
        const auto other = OpenAnyToken();
        for (int tries = 0; tries < 15; ++tries) {
            try {
                other->VerifyUserPin(Blob("000000"));
            } catch (const tul::PinLockedException&) {
                break;
            } catch (const tul::InvalidPinException&) {
                // One try fewer.
            }
        }
    }
    EXPECT_EQ(TrySign(), CKR_PIN_LOCKED);
    EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
}

TEST_F(JcopToken, EndsALoginAfterTheConfiguredTime) {
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    Open("pkcs15");
    clock.Sleep(std::chrono::seconds(300));
    EXPECT_EQ(TrySign(), CKR_OK);
    clock.Sleep(std::chrono::seconds(1));
    EXPECT_EQ(TrySign(), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
}

TEST_F(JcopToken, TellsApartObjectsWithOneId) {
    Open("pkcs15");
    const OpenSslKey renewed = OpenSslKey::Rsa(1024);
    const Blob first = SampleRsaKey().Certificate("first"), second = renewed.Certificate("second");
    const auto firstKey = ImportPrivateKey(SampleRsaKey(), true, "twin");
    const auto secondKey = ImportPrivateKey(renewed, true, "twin");
    WriteCertificate(first, "twin");
    const auto secondCertificate = WriteCertificate(second, "twin");
    EXPECT_EQ(session->Sign({CKM_RSA_PKCS}, secondKey, kMessage), renewed.Sign(nullptr, kMessage));

    for (const CK_OBJECT_HANDLE object : {secondKey, secondCertificate}) {
        EXPECT_EQ(Set(object, {{CKA_LABEL, "doomed"}}), CKR_OK);
        EXPECT_EQ(C_DestroyObject(*session, object), CKR_OK);
    }
    EXPECT_EQ(session->Sign({CKM_RSA_PKCS}, firstKey, kMessage), SampleRsaKey().Sign(nullptr, kMessage));

    Reinsert();
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "doomed"}}), IsEmpty());
    EXPECT_EQ(session->FindAll({{CKA_ID, "twin"}}).size(), 3u);
    EXPECT_EQ(session->FindAll({{CKA_ID, "twin"}, {CKA_MODULUS, SampleRsaKey().Number("n")}}).size(), 2u);
    EXPECT_EQ(session->Get(session->Find({{CKA_LABEL, "certificate 1"}}), CKA_VALUE), first);
    // An imported key's public half is written as one that encrypts and verifies.
    const auto publicKeys = session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "twin"}});
    ASSERT_FALSE(publicKeys.empty());
    for (const CK_OBJECT_HANDLE publicKey : publicKeys) {
        EXPECT_TRUE(Flag(publicKey, CKA_ENCRYPT));
        EXPECT_TRUE(Flag(publicKey, CKA_VERIFY));
    }
}

// A deletion cut short after the card has deleted the certificate's file leaves its entry, which names nothing: the
// next reading shows no certificate there, and no error of the healthy card.
TEST_F(JcopToken, ShowsNoCertificateWhoseFileACutDeletionHasTakenAway) {
    Open("pkcs15");
    const auto before = Certificates();
    WriteCertificate(SampleRsaKey().Certificate("doomed"), "doomed");
    Reinsert();
    ASSERT_EQ(Certificates().size(), before.size() + 1);
    card->InjectOn(tul::iso7816::kDeleteFile, sim::fault::PullAfterwards());
    EXPECT_EQ(C_DestroyObject(*session, session->Find({{CKA_ID, "doomed"}})), CKR_DEVICE_REMOVED);
    Reinsert();
    EXPECT_EQ(Certificates(), before);

    // The next certificate takes a file of its own.
    const Blob next = SampleRsaKey().Certificate("next");
    Reinsert();
    WriteCertificate(next, "next");
    Reinsert();
    EXPECT_EQ(Certificates().size(), before.size() + 1);
    EXPECT_EQ(Certificates().at(Blob("next")), next);

    // A card that fails the directory's update after the file: the session drops the certificate too.
    const auto held = Certificates();
    WriteCertificate(SampleRsaKey().Certificate("doomed"), "doomed");
    Reinsert();
    card->InjectOn("00d6", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_EQ(C_DestroyObject(*session, session->Find({{CKA_ID, "doomed"}})), CKR_DEVICE_ERROR);
    card->ClearFaults();
    EXPECT_EQ(Certificates(), held);
    Reinsert();
    EXPECT_EQ(Certificates(), held);
}

// A data object whose file a cut deletion has taken away holds nothing, on the card's word: in the session whose
// deletion failed as in the next reading, it is listed with an empty value, no CKR_DEVICE_ERROR of the healthy card,
// until it is deleted again. Where the card kept the file, the object keeps its value.
TEST_F(JcopToken, ReadsNothingFromADataObjectWhoseFileACutDeletionHasTakenAway) {
    const struct {
        const char* name;
        const char* command;  ///< The fault strikes each of these.
        sim::Fault fault;
        CK_RV told;
        const char* held;
    } cases[] = {
        {"pulled after its file", tul::iso7816::kDeleteFile, sim::fault::PullAfterwards(), CKR_DEVICE_REMOVED, ""},
        {"failing after its file", "00d6", sim::fault::Status(0x6F00), CKR_DEVICE_ERROR, ""},
        {"failing its file", tul::iso7816::kDeleteFile, sim::fault::Status(0x6F00), CKR_DEVICE_ERROR, "precious"},
    };
    Open("pkcs15");
    const sim::Bytes start = card->Snapshot();
    const auto doomed = [&] { return session->FindAll({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "doomed"}}); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card->Restore(start);
        Reinsert();
        session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "doomed"}, {CKA_VALUE, "precious"}});
        Reinsert();
        card->InjectOn(c.command, c.fault, sim::Card::kForever);
        EXPECT_EQ(C_DestroyObject(*session, doomed().at(0)), c.told);
        card->ClearFaults();
        for (const bool reinserted : {false, true}) {
            SCOPED_TRACE(reinserted ? "read anew" : "in the session");
            if (reinserted || c.told == CKR_DEVICE_REMOVED) Reinsert();
            ASSERT_EQ(doomed().size(), 1u);
            EXPECT_EQ(session->Get(doomed().at(0), CKA_VALUE), Blob(c.held));
        }
        EXPECT_EQ(C_DestroyObject(*session, doomed().at(0)), CKR_OK);
        Reinsert();
        EXPECT_THAT(doomed(), IsEmpty());
    }
}

// A change of a data object's value that the card fails or that a pull cuts may cost the value (see "What can be lost"
// in docs/pulled-cards.md), but not the object: the next change gives it its new value, in the session and in a new
// reading, also where the card says that the old value's file is gone.
TEST_F(JcopToken, GivesADataObjectWhoseValueChangeTheCardFailedItsNextValue) {
    static constexpr const char* kOld = "the old value";
    static constexpr const char* kNew = "a new value, longer than the old one";
    Open("pkcs15");
    const sim::Bytes start = card->Snapshot();
    const auto data = [&] { return session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "changed"}}); };
    for (const Failure& failure : {kCardErrorFromThenOn, kCardError, kPull}) {
        SCOPED_TRACE(failure.name);
        FailAtEveryCommand(
            *card, failure,
            [&] {
                card->Restore(start);
                Reinsert();
                session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "changed"}, {CKA_VALUE, kOld}});
                Reinsert();
            },
            [&] {
                if (Set(data(), {{CKA_VALUE, kNew}}) != CKR_OK) throw std::runtime_error("not changed");
            },
            [&](bool succeeded, const std::string&) {
                Reinsert();
                const Blob held = session->Get(data(), CKA_VALUE);
                if (succeeded) {
                    EXPECT_EQ(held, Blob(kNew));
                }
                ASSERT_EQ(Set(data(), {{CKA_VALUE, kNew}}), CKR_OK);
                EXPECT_EQ(session->Get(data(), CKA_VALUE), Blob(kNew));
                Reinsert();
                EXPECT_EQ(session->Get(data(), CKA_VALUE), Blob(kNew));
            });
    }
}

// A key generation, a deletion or a change of a label that the card keeps failing from one command on has the card
// read anew at the next listing. The login and the session's own objects stay, each object that both readings show
// alike keeps its handle, and no handle comes to name another object: a caller that destroys by a handle it kept
// destroys what it meant.
TEST_F(JcopToken, KeepsEveryHandleOnItsObjectWhereAFailedWriteHasTheCardReadAnew) {
    Open("pkcs15");
    // Two objects that the new reading can't tell apart by class, CKA_ID and CKA_LABEL, and whose handles it can't
    // keep.
    for (const char* value : {"one", "two"}) {
        session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "twin"}, {CKA_VALUE, value}});
    }
    // The object that a deletion or a new label is for.
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "target"}, {CKA_VALUE, "its value"}});
    const sim::Bytes start = card->Snapshot();
    const auto lineOf = [&](CK_OBJECT_HANDLE object) {
        Blob id;
        ResultOf([&] { id = session->Get(object, CKA_ID); });
        const CK_ULONG type = Number(object, CKA_CLASS);
        return std::to_string(type) + " " + tul::blob2hex(id) + " " + tul::blob2hex(session->Get(object, CKA_LABEL)) +
               (type == CKO_DATA ? " | " + tul::blob2hex(session->Get(object, CKA_VALUE)) : "");
    };
    // What the module tells objects apart by: the line without a data object's value.
    const auto identity = [](const std::string& line) { return line.substr(0, line.find(" | ")); };
    const auto listing = [&] {
        std::map<CK_OBJECT_HANDLE, std::string> lines;
        for (const CK_OBJECT_HANDLE object : session->FindAll({})) lines[object] = lineOf(object);
        return lines;
    };
    const auto count = [&](const std::map<CK_OBJECT_HANDLE, std::string>& lines, const std::string& line) {
        return std::ranges::count_if(lines,
                                     [&](const auto& entry) { return identity(entry.second) == identity(line); });
    };
    static constexpr const char* kNewLabel = "renamed";
    const auto renamed = [](std::string line) {
        const std::string from = tul::blob2hex(Blob("target")), to = tul::blob2hex(Blob(kNewLabel));
        return line.replace(line.find(from), from.size(), to);
    };
    std::map<CK_OBJECT_HANDLE, std::string> before;
    CK_OBJECT_HANDLE own = 0;
    CK_OBJECT_HANDLE target = 0;
    const auto require = [](CK_RV result) {
        if (result != CKR_OK) throw std::runtime_error("refused");
    };
    const std::pair<const char*, std::function<void()>> kWrites[] = {
        {"key pair",
         [&] {
             GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_LABEL, "new"}});
         }},
        {"deletion", [&] { require(C_DestroyObject(*session, target)); }},
        {"label",
         [&] {
             require(Set(target, {{CKA_LABEL, kNewLabel}}));
         }},
    };
    for (const auto& [name, write] : kWrites) {
        SCOPED_TRACE(name);
        FailAtEveryCommand(
            *card, kCardErrorFromThenOn,
            [&] {
                card->Restore(start);
                Reinsert();
                own = session->Create({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "own"}, {CKA_VALUE, "in memory"}});
                target = session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "target"}});
                before = listing();
            },
            write,
            [&](bool, const std::string&) {
                const auto after = listing();
                EXPECT_EQ(session->State(), CKS_RW_USER_FUNCTIONS);
                EXPECT_EQ(session->Get(own, CKA_VALUE), Blob("in memory"));
                for (const auto& [handle, line] : before) {
                    if (after.contains(handle)) {
                        // The object that the write acts on is still the one under its handle, with the new label
                        // that the card took, or without the value of a file that its deletion took away.
                        const std::string& shown = after.at(handle);
                        EXPECT_TRUE(shown == line || (handle == target && (identity(shown) == identity(line) ||
                                                                           identity(shown) == identity(renamed(line)))))
                            << "another object under handle " << handle << ": " << shown;
                    } else {
                        EXPECT_FALSE(count(before, line) == 1 && count(after, line) == 1)
                            << line << " has a new handle";
                    }
                }
                // Nor does an object made then take a handle that a caller may still hold for another.
                const CK_OBJECT_HANDLE made = session->Create({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "made after"}});
                EXPECT_FALSE(before.contains(made)) << "handle " << made << " given out again";
            });
    }
}

// The new reading ends the operation that another session had begun with the earlier reading's key: it is begun again
// under the handle that the key keeps.
TEST_F(JcopToken, EndsTheOperationsOfTheSlotWhereAFailedWriteHasTheCardReadAnew) {
    Open("pkcs15");
    const Pkcs11Session other(Module());
    const CK_OBJECT_HANDLE key = other.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
    CK_MECHANISM sign{CKM_SHA256_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(C_SignInit(other, &sign, key), CKR_OK);
    card->InjectOn("", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_EQ(ResultOf([&] { GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}}); }), CKR_DEVICE_ERROR);
    card->ClearFaults();
    session->FindAll({});
    CK_BYTE data[] = "signed";
    CK_BYTE signature[512];
    CK_ULONG length = sizeof signature;
    EXPECT_EQ(C_Sign(other, data, sizeof data, signature, &length), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_FALSE(other.Sign(sign, key, Blob("signed")).empty());
}

TEST_F(JcopToken, NeverTakesAnUnreadableValueForAnEmptyOne) {
    Open("pkcs15");
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_VALUE, "precious"}});
    Reinsert();
    const auto data = session->Find({{CKA_LABEL, "user data"}});
    const auto certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}});

    card->InjectOn("00b0", sim::fault::Status(0x6581), 100);
    EXPECT_EQ(TryGet(data, CKA_VALUE), CKR_DEVICE_ERROR);
    EXPECT_EQ(Set(data, {{CKA_LABEL, "renamed"}}), CKR_DEVICE_ERROR);
    EXPECT_EQ(TryGet(certificate, CKA_SUBJECT), CKR_DEVICE_ERROR);
    card->ClearFaults();
    EXPECT_FALSE(session->Get(certificate, CKA_SUBJECT).empty());
    EXPECT_EQ(session->Get(data, CKA_VALUE), Blob("precious"));

    EXPECT_EQ(Set(data, {{CKA_VALUE, ""}}), CKR_OK);
    Reinsert();
    EXPECT_THAT(session->Get(session->Find({{CKA_CLASS, CKO_DATA}}), CKA_VALUE), IsEmpty());
}

TEST_F(JcopToken, ShowsAKeysUsageAndItsCertificatesSubject) {
    Open("pkcs15");
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), CKA_SUBJECT),
              session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_SUBJECT));
    const auto key = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_SIGN, true}}).privateKey;
    EXPECT_EQ(session->Get(key, CKA_MODULUS).size(), 128u);
    EXPECT_TRUE(Flag(key, CKA_SIGN));
    EXPECT_FALSE(Flag(key, CKA_DECRYPT));
    EXPECT_EQ(TryGet(key, CKA_PRIVATE_EXPONENT), CKR_ATTRIBUTE_SENSITIVE);

    // Both keys take the private key's identifier, a new one for both when it has none, and that as its label.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_ID, "its own"}}, {{CKA_TOKEN, true}});
    const Blob id = session->Get(pair.privateKey, CKA_ID);
    EXPECT_EQ(session->Get(pair.publicKey, CKA_ID), id);
    EXPECT_EQ(session->Get(pair.privateKey, CKA_LABEL), id);
    EXPECT_EQ(session->Get(pair.publicKey, CKA_LABEL), id);
}

TEST_F(JcopToken, WritesNothingForABadTemplate) {
    Open("pkcs15");
    const Attributes::Entry onToken{CKA_TOKEN, true};
    const auto pair = [&](CK_MECHANISM_TYPE type, const Attributes& forPublic) {
        return ResultOf([&] { GeneratePair({type}, forPublic, {onToken}); });
    };
    const auto key = [&](CK_MECHANISM_TYPE type, CK_ULONG length) {
        return ResultOf([&] { GenerateKey({type}, {onToken, {CKA_VALUE_LEN, length}}); });
    };

    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_CERTIFICATE}, onToken, {CKA_VALUE, "x"}}), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_CERTIFICATE}, onToken, {CKA_CERTIFICATE_TYPE, CKC_WTLS}}),
              CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_PRIVATE_KEY}, onToken, {CKA_PRIME_1, "p"}}), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY}, onToken, {CKA_KEY_TYPE, CKK_RC4}, {CKA_VALUE, "k"}}),
              CKR_FUNCTION_FAILED);
    EXPECT_EQ(pair(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS, "n"}}), CKR_TEMPLATE_INCONSISTENT);
    EXPECT_EQ(pair(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS_BITS, Blob{0x04}}}), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(pair(CKM_DSA_KEY_PAIR_GEN, {}), CKR_MECHANISM_INVALID);
    EXPECT_EQ(key(CKM_DES3_KEY_GEN, 24), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(key(CKM_DES_KEY_GEN, 16), CKR_ARGUMENTS_BAD);
    CK_BYTE parameter[1] = {};
    CK_MECHANISM withParameter{CKM_DES_KEY_GEN, parameter, sizeof parameter};
    Attributes onCard{{CKA_TOKEN, true}};
    CK_OBJECT_HANDLE made;
    EXPECT_EQ(C_GenerateKey(*session, &withParameter, onCard.data(), onCard.size(), &made), CKR_ARGUMENTS_BAD);
    CK_MECHANISM pairWithParameter{CKM_RSA_PKCS_KEY_PAIR_GEN, parameter, sizeof parameter};
    CK_OBJECT_HANDLE other;
    EXPECT_EQ(C_GenerateKeyPair(*session, &pairWithParameter, nullptr, 0, onCard.data(), onCard.size(), &made, &other),
              CKR_MECHANISM_PARAM_INVALID);
    EXPECT_EQ(key(CKM_AES_KEY_GEN, 20), CKR_FUNCTION_FAILED);
    EXPECT_EQ(key(CKM_AES_KEY_GEN, CK_UNAVAILABLE_INFORMATION), CKR_ATTRIBUTE_VALUE_INVALID);

    card->ForgetCommands();
    EXPECT_EQ(C_SetPIN(*session, Input(kUserPin), kUserPin.size(), Input("1"), 1), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(card->CountCommands(), 0u);
    Reinsert();
    EXPECT_EQ(session->FindAll({}).size(), 3u);
}

TEST_F(JcopToken, ImportsASecretKeyAtItsStatedLengthUnderTheNameOfItsCipher) {
    Open("pkcs15");
    const auto key = session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                                      {CKA_TOKEN, true},
                                      {CKA_KEY_TYPE, CKK_DES3},
                                      {CKA_VALUE, hex2blob("0123456789abcdeffedcba987654321089abcdef01234567")},
                                      {CKA_VALUE_LEN, CK_ULONG{16}}});
    EXPECT_EQ(session->Get(key, CKA_LABEL), Blob("TripleDES"));
    EXPECT_EQ(Number(key, CKA_VALUE_LEN), 16u);
}

// An import of a secret key that the card keeps failing from one command on is told as the card's failure, and the
// next listing shows what a new reading of the card shows.
TEST_F(JcopToken, ListsWhatASecretKeyImportLeavesOnACardThatKeepsFailing) {
    Open("pkcs15");
    const sim::Bytes start = card->Snapshot();
    const auto labels = [&] {
        std::multiset<Blob> held;
        for (const CK_OBJECT_HANDLE key : session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}})) {
            held.insert(session->Get(key, CKA_LABEL));
        }
        return held;
    };
    CK_RV told = CKR_OK;
    FailAtEveryCommand(
        *card, kCardErrorFromThenOn,
        [&] {
            card->Restore(start);
            Reinsert();
        },
        [&] {
            told = TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                              {CKA_TOKEN, true},
                              {CKA_KEY_TYPE, CKK_DES3},
                              {CKA_VALUE, hex2blob("0123456789abcdeffedcba987654321089abcdef01234567")},
                              {CKA_VALUE_LEN, CK_ULONG{16}}});
            if (told != CKR_OK) throw std::runtime_error("not imported: " + std::to_string(told));
        },
        [&](bool succeeded, const std::string&) {
            if (!succeeded) {
                EXPECT_EQ(told, CKR_DEVICE_ERROR);
            }
            const auto listed = labels();
            Reinsert();
            EXPECT_EQ(listed, labels());
        });
}

TEST_F(JcopToken, FillsTheWholeBufferWithTheCardsRandomBytesOrFails) {
    Open("pkcs15");
    Blob bytes(600);
    card->ForgetCommands();
    EXPECT_EQ(C_SeedRandom(*session, bytes.data(), bytes.size()), CKR_OK);
    // The first 255 bytes go to the applet.
    EXPECT_THAT(card->Commands(), testing::ElementsAre("22903451ff" + std::string(510, '0')));
    EXPECT_EQ(C_GenerateRandom(*session, bytes.data(), bytes.size()), CKR_OK);
    EXPECT_NE(bytes.slice(584), Blob(16));

    card->InjectOn("0084", sim::fault::Cut(0), 100);
    EXPECT_EQ(C_GenerateRandom(*session, bytes.data(), bytes.size()), CKR_DEVICE_ERROR);
}

}  // namespace
}  // namespace test
