// What the GDO family does beyond every family's life cycle.

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"

namespace test {
namespace {

using tul::Blob;

class GdoToken : public TokenTest {
protected:
    GdoToken() { Open("gdo"); }

    CK_OBJECT_HANDLE Demo(CK_OBJECT_CLASS objectClass) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_LABEL, "Demo key"}});
    }

    /// The module starts anew over the reinserted card, and nothing has read it yet.
    void ReopenWithoutASession() {
        session.reset();
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
    }

    /// Expects the call to fail with `expected` and to leave the card as it was.
    void ExpectRefusedUnchanged(CK_RV expected, const std::function<void()>& call) {
        const sim::Bytes before = card->Snapshot();
        EXPECT_EQ(ResultOf(call), expected);
        EXPECT_EQ(card->Snapshot(), before);
    }
};

TEST_F(GdoToken, TellsWhatTheDirectoryHolds) {
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.manufacturerID), 32), "Siemens" + std::string(25, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.label), 24), "CardOS M4.01 GDO profile");
    EXPECT_EQ(info.flags & 0x40D, 0x40Du);
    EXPECT_EQ(info.ulMinPinLen, 4u);
    EXPECT_EQ(info.ulMaxPinLen, 8u);
    EXPECT_EQ(session->Get(Demo(CKO_PRIVATE_KEY), CKA_ID), Blob("20261228120000"));
    EXPECT_EQ(session->Get(Demo(CKO_CERTIFICATE), CKA_ID), Blob("20261228120000"));
    EXPECT_EQ(session->Get(Demo(CKO_PRIVATE_KEY), CKA_SUBJECT), session->Get(Demo(CKO_CERTIFICATE), CKA_SUBJECT));
    EXPECT_EQ(TryGet(Demo(CKO_PRIVATE_KEY), CKA_PRIVATE_EXPONENT), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(GdoToken, ShowsNoBlankSerialNumberForACardThatFailedToGiveIt) {
    const std::string serialNumber(reinterpret_cast<const char*>(TokenInfo().serialNumber), 16);
    ASSERT_NE(serialNumber, std::string(16, ' '));
    // The card refuses its serial number once, while the token is read: the call fails, or the module reads it again.
    ReopenWithoutASession();
    card->InjectOn("00ca0181", sim::fault::Status(0x6F00));
    CK_TOKEN_INFO info;
    if (C_GetTokenInfo(kSlot, &info) != CKR_OK) info = TokenInfo();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), 16), serialNumber);
}

TEST_F(GdoToken, TellsOfACardThatKeepsFailingAtItsSerialNumberAndKeepsItsDirectory) {
    ReopenWithoutASession();
    card->InjectOn("00ca0181", sim::fault::Status(0x6F00), sim::Card::kForever);
    // The slot tells of the failing card, neither of a token without a serial number nor of a card without a token.
    CK_TOKEN_INFO info;
    EXPECT_EQ(C_GetTokenInfo(kSlot, &info), CKR_DEVICE_ERROR);
    // Nor does C_InitToken take it for a card to personalise: it is refused before any write.
    const sim::Bytes before = card->Snapshot();
    const Blob pin("12345678");
    const Blob label(32, ' ');
    EXPECT_NE(C_InitToken(kSlot, Input(pin), pin.size(), Input(label)), CKR_OK);
    EXPECT_TRUE(card->Snapshot() == before);
}

// The token makes no secret key, so it lists no key generation for them.
TEST_F(GdoToken, ListsRawRsaForSigningOnlyAndDesAsTheLibrarys) {
    // clang-format off
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
        {0x1, 512, 1024, 0x62B01}, {0x6, 512, 1024, 0x2801}, {0x46, 512, 1024, 0x2801}, {0x40, 512, 1024, 0x2801},
        {0x41, 512, 1024, 0x2801}, {0x42, 512, 1024, 0x2801}, {0x5, 512, 1024, 0x2801}, {0x4, 512, 1024, 0x2801},
        {0x0, 512, 1024, 0x10001}, {0x3, 512, 1024, 0x2801},
        {0x133, 16, 24, 0x300}, {0x132, 16, 24, 0x300}, {0x122, 8, 8, 0x300}, {0x121, 8, 8, 0x300}}));
    // clang-format on
}

TEST_F(GdoToken, RefusesBeforeAnyWriteWhatTheCardCannotTake) {
    const OpenSslKey big = OpenSslKey::Rsa(2048);
    ExpectRefusedUnchanged(CKR_FUNCTION_FAILED, [&] { ImportPrivateKey(big, true); });
    ExpectRefusedUnchanged(CKR_TEMPLATE_INCOMPLETE, [&] {
        session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                         {CKA_TOKEN, true},
                         {CKA_MODULUS, SampleRsaKey().Number("n")},
                         {CKA_PRIVATE_EXPONENT, SampleRsaKey().Number("d")}});
    });
    ExpectRefusedUnchanged(CKR_ATTRIBUTE_VALUE_INVALID, [&] {
        session->Create({{CKA_CLASS, CKO_CERTIFICATE},
                         {CKA_TOKEN, true},
                         {CKA_CERTIFICATE_TYPE, CK_ULONG{1}},
                         {CKA_VALUE, SampleRsaKey().Certificate("x")}});
    });
    // The card makes 1024-bit keys alone.
    for (const CK_ULONG bits : {512ul, 2048ul}) {
        ExpectRefusedUnchanged(CKR_KEY_SIZE_RANGE, [&] {
            GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, bits}}, {{CKA_TOKEN, true}});
        });
    }
    ExpectRefusedUnchanged(CKR_ARGUMENTS_BAD, [&] {
        GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
    });
    // Without CKA_TOKEN the pair is made in software, and a CKA_TOKEN of the public template decides.
    ExpectRefusedUnchanged(CKR_OK, [&] {
        GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, false}});
    });
    ExpectRefusedUnchanged(CKR_OK, [&] {
        GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_TOKEN, false}, {CKA_MODULUS_BITS, CK_ULONG{1024}}},
                     {{CKA_TOKEN, true}});
    });
}

TEST_F(GdoToken, FailsAGenerationWhoseLabelTheDirectoryCannotHold) {
    // The pair could not be listed as it was asked for: the caller hears of it, and the card keeps no pair.
    const std::string label(3000, 'x');
    const auto keys = [&] { return session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}).size(); };
    const size_t before = keys();
    EXPECT_EQ(ResultOf([&] {
                  GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                               {{CKA_TOKEN, true}, {CKA_LABEL, label}});
              }),
              CKR_FUNCTION_FAILED);
    Reinsert();
    EXPECT_EQ(keys(), before);
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "RSA key 1"}}), testing::IsEmpty());
}

TEST_F(GdoToken, ShowsAKeyObjectByItsStateAndUsage) {
    const struct {
        uint8_t state, usage;
        bool privateKey, publicKey;
    } cases[] = {
        {tul::gdo::kFilled, 0x01, true, true},
        {tul::gdo::kFilled, 0x02, true, true},  // a pair that only deciphers
        {tul::gdo::kPrivateOnly, 0x02, true, false},
        {tul::gdo::kPublicOnly, 0x03, false, true},
        {tul::gdo::kFreed, 0x03, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        {
            auto profile = OpenToken<tul::M4SiemensProfile>();
            tul::GDOBaseObject& object = profile->FindSequence(tul::gdo::kRsaKeys)->GetGDOObject(0);
            object.SetAttributeByte(tul::gdo::kState, c.state);
            object.SetAttributeByte(tul::gdo::kUsage, c.usage);
            profile->WriteGDO();
        }
        Reinsert();
        const bool signs = c.usage & 0x01, deciphers = c.usage & 0x02;
        const auto privateKeys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "Demo key"}});
        ASSERT_EQ(privateKeys.size(), c.privateKey ? 1u : 0u);
        for (const CK_OBJECT_HANDLE key : privateKeys) {
            EXPECT_EQ(Flag(key, CKA_SIGN), signs);
            EXPECT_EQ(Flag(key, CKA_SIGN_RECOVER), signs);
            EXPECT_EQ(Flag(key, CKA_DECRYPT), deciphers);
        }
        const auto publicKeys = session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "Demo key"}});
        ASSERT_EQ(publicKeys.size(), c.publicKey ? 1u : 0u);
        for (const CK_OBJECT_HANDLE key : publicKeys) {
            EXPECT_EQ(Flag(key, CKA_VERIFY), signs);
            EXPECT_EQ(Flag(key, CKA_VERIFY_RECOVER), signs);
            EXPECT_EQ(Flag(key, CKA_ENCRYPT), deciphers);
        }
        // A public key alone goes with its object, which is free then.
        if (c.publicKey && !c.privateKey) {
            ASSERT_EQ(C_DestroyObject(*session, publicKeys.front()), CKR_OK);
            EXPECT_EQ(OpenToken<tul::M4SiemensProfile>()->FindSequence(tul::gdo::kRsaKeys)->GetGDOObject(0).State(),
                      tul::gdo::kFreed);
        }
    }
}

TEST_F(GdoToken, StoresACertificateUnderTheIdItIsGiven) {
    const Blob other = SampleRsaKey().Certificate("other");
    WriteCertificate(other, "20261228120000");
    Reinsert();
    const auto certificates = session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "20261228120000"}});
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(session->Get(certificates.back(), CKA_VALUE), other);
}

TEST_F(GdoToken, RelabelsAKeyWithoutChangingWhatItMayDo) {
    ASSERT_EQ(Set(Demo(CKO_PRIVATE_KEY), {{CKA_LABEL, "renamed"}}), CKR_OK);
    Reinsert();
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "renamed"}});
    EXPECT_TRUE(Flag(key, CKA_SIGN));
    EXPECT_TRUE(Flag(key, CKA_DECRYPT));
    EXPECT_EQ(session->Get(key, CKA_ID), Blob("20261228120000"));
    EXPECT_NE(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "renamed"}}), CK_INVALID_HANDLE);
    EXPECT_NE(Demo(CKO_CERTIFICATE), CK_INVALID_HANDLE);
}

TEST_F(GdoToken, KeepsThePrivateKeyWhenItsPublicKeyIsDestroyed) {
    ASSERT_EQ(C_DestroyObject(*session, Demo(CKO_PUBLIC_KEY)), CKR_OK);
    Reinsert();
    EXPECT_TRUE(session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "Demo key"}}).empty());
    const OpenSslKey certified = CertifiedKey(*session);
    EXPECT_TRUE(certified.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, Demo(CKO_PRIVATE_KEY), kMessage)));
}

// The public half is read from the card when first asked for: a card that fails that read is told, never taken for
// a key without numbers, and the next read gives the half. A card that answers that it holds no record of it has told
// the token what it holds: the key reads as one of no type that has numbers.
TEST_F(GdoToken, TellsOfACardThatFailsToGiveAPublicHalfAndReadsItAgain) {
    const Failure noRecord{"6A83", false, 0x6A83};
    for (const auto& [failure, told] :
         {std::pair{kCardError, CKR_DEVICE_ERROR}, std::pair{kMemoryFailure, CKR_DEVICE_ERROR},
          std::pair{noRecord, CKR_ATTRIBUTE_TYPE_INVALID}}) {
        SCOPED_TRACE(failure.name);
        Reinsert();
        const CK_OBJECT_HANDLE publicKey = Demo(CKO_PUBLIC_KEY);
        card->InjectOn("00b2", failure.Fault());
        EXPECT_EQ(TryGet(publicKey, CKA_MODULUS), told);
        card->ClearFaults();
        EXPECT_EQ(session->Get(publicKey, CKA_MODULUS).size(), tul::M4SiemensProfile::kKeyBits / 8);
    }
}

// An import that the card failed after it had taken the modulus record leaves that record in the free object's
// public-key file; the import run again takes the object emptied.
TEST_F(GdoToken, ImportsAgainOverAnImportThatTheCardFailed) {
    const sim::Bytes issued = card->Snapshot();
    for (const auto& [name, fault] : CardFaults()) {
        SCOPED_TRACE(name);
        card->Restore(issued);
        Reinsert();
        card->InjectOn("00e2", AtSecond(fault), 2);
        EXPECT_NE(ResultOf([&] { ImportPrivateKey(SampleRsaKey(), true); }), CKR_OK);
        card->ClearFaults();
        if (std::string_view(name) == kPull.name) Reinsert();

        ASSERT_EQ(ResultOf([&] { ImportPrivateKey(SampleRsaKey(), true); }), CKR_OK);
        Reinsert();
        const CK_OBJECT_HANDLE publicKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "imported"}});
        ASSERT_NE(publicKey, CK_INVALID_HANDLE);
        EXPECT_EQ(ResultOf([&] {
                      EXPECT_EQ(session->Get(publicKey, CKA_MODULUS), SampleRsaKey().Number("n"));
                      EXPECT_EQ(session->Get(publicKey, CKA_PUBLIC_EXPONENT), SampleRsaKey().Number("e"));
                  }),
                  CKR_OK);
        const CK_OBJECT_HANDLE key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "imported"}});
        EXPECT_TRUE(SampleRsaKey().Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
    }
}

TEST_F(GdoToken, ReplacesACertificate) {
    const auto pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN},
                                   {{CKA_MODULUS_BITS, CK_ULONG{1024}}, {CKA_ID, "theirs"}, {CKA_LABEL, "theirs"}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "mine"}, {CKA_LABEL, "mine"}});
    // The private template's label and ID come first.
    EXPECT_EQ(session->Get(pair.publicKey, CKA_LABEL), Blob("mine"));
    const OpenSslKey generated = RsaKeyOf(pair.publicKey);
    ImportPrivateKey(SampleRsaKey(), true, "mine2");
    const Blob first = SampleRsaKey().Certificate("first"), second = SampleRsaKey().Certificate("second");
    ASSERT_EQ(C_DestroyObject(*session, WriteCertificate(first, "mine2")), CKR_OK);
    WriteCertificate(second, "mine2");
    Reinsert();
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "mine2"}}), CKA_VALUE), second);
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "mine"}});
    EXPECT_TRUE(generated.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
    EXPECT_EQ(session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}}).size(), 2u);
}

}  // namespace
}  // namespace test
