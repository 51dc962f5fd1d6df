// What no card's list of mechanisms leads to.

#include <gmock/gmock.h>

#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "pkcs11/objects/code_names.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/library/key_pair_mechanisms.h"
#include "pkcs11/objects/library/tul_key_pair.h"
#include "pkcs11/objects/library/tul_secret_key.h"
#include "pkcs11/objects/library/tul_token.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/pkcs11_client.h"
#include "tests/support/sandbox.h"

namespace PKCS11 {
namespace {

using test::OpenSslKey;
using test::RsaPadding;

// Feeds getTokenInfo with a label and PIN counts that a test sets between calls. The PIN and login
// overrides do nothing, since no card stands behind this token, and the using declaration makes
// addMechanism callable from a test.
class TokenWithoutCard : public TulToken {
public:
    using TulToken::addMechanism;

    // While this is empty the token shows the label of TulToken itself, so one object can serve
    // for the default label and for an overlong one.
    std::optional<Blob> label;
    // A count of -1 raises no PIN flag, unlike 0, which means locked.
    int32_t userPinTries = -1;
    int32_t soPinTries = -1;

private:
    Blob getLabel() override { return label.value_or(TulToken::getLabel()); }
    int32_t getUserPinTries() override { return userPinTries; }
    int32_t getSOPinTries() override { return soPinTries; }
    void initPIN(const Blob&) override {}
    void setPIN(const Blob&, const Blob&) override {}
    void setSOPIN(const Blob&, const Blob&) override {}
    void loginUserOnCard(const Blob&) override {}
    void loginSOOnCard(const Blob&) override {}
};

class SoftToken : public testing::Test {
protected:
    // Members are built before this body runs, so the sandbox is in place when the library is
    // initialised, and the token has been constructed by then too.
    SoftToken() { tul::InitializeLibrary(); }

    // The template is passed as a pointer and a count into this by-value copy, which lives until
    // createObject returns.
    std::unique_ptr<Storage> Create(test::Attributes attributes) {
        return token.createObject({attributes.data(), attributes.size()});
    }
    const MechanismInfo& Info(CK_MECHANISM_TYPE type) { return token.getMechanismList().getMechanism(type); }

    // Declared ahead of the token, so it is made first and destroyed last.
    test::Sandbox sandbox;
    TokenWithoutCard token;
};

// Compares the full list, order included, then adds a type that is already there. The second
// comparison requires that its row changes in place and that no row is added.
TEST_F(SoftToken, ListsItsMechanismsInOrderAndMergesWhatAFamilyAddsAgain) {
    struct Row {
        CK_MECHANISM_TYPE type;
        CK_ULONG minKeySize, maxKeySize;
        CK_FLAGS flags;
        // Defaulting this operator also declares a defaulted ==, which the vector comparison
        // needs.
        auto operator<=>(const Row&) const = default;
    };
    // Reads the token's list afresh on each call, so the second comparison sees what addMechanism
    // changed.
    const auto rows = [&] {
        std::vector<Row> listed;
        const MechanismList& list = token.getMechanismList();
        for (const CK_ULONG handle : list.handles()) {
            const CK_MECHANISM_INFO info = list.get(handle).getInfo();
            listed.push_back({list.get(handle).getType(), info.ulMinKeySize, info.ulMaxKeySize, info.flags});
        }
        return listed;
    };
    // clang-format off
    std::vector<Row> expected = {
        {0x0, 512, 1024, 0x10000}, {0x1, 512, 1024, 0x67B00}, {0x6, 512, 1024, 0x2800}, {0x46, 512, 1024, 0x2801},
        {0x40, 512, 1024, 0x2801}, {0x41, 512, 1024, 0x2801}, {0x42, 512, 1024, 0x2801}, {0x5, 512, 1024, 0x2800},
        {0x3, 512, 1024, 0x67B00}, {0x1040, 160, 320, 0x3D10000}, {0x1041, 160, 320, 0x3D02800},
        {0x1042, 160, 320, 0x3D02800}, {0x131, 128, 192, 0x8000}, {0x136, 128, 192, 0x300}, {0x133, 128, 192, 0x300},
        {0x132, 128, 192, 0x300}, {0x120, 64, 64, 0x8000}, {0x125, 64, 64, 0x300}, {0x122, 64, 64, 0x300},
        {0x121, 64, 64, 0x300}, {0x220, 0, 0, 0x400}, {0x255, 0, 0, 0x400}, {0x250, 0, 0, 0x400},
        {0x260, 0, 0, 0x400}, {0x270, 0, 0, 0x400}, {0x240, 0, 0, 0x400}, {0x230, 0, 0, 0x400}, {0x210, 0, 0, 0x400},
        {0x200, 0, 0, 0x400}};
    // clang-format on
    EXPECT_EQ(rows(), expected);

    // The merge widens the range and joins the flags: 512 to 1024 with 1024 to 2048 gives 512 to
    // 2048, and 0x67B00 with CKF_HW, which is 0x1, gives 0x67B01.
    token.addMechanism(DescribeMechanism(CKM_RSA_PKCS, {1024, 2048}, CKF_HW));
    expected[1] = {CKM_RSA_PKCS, 512, 2048, 0x67B01};
    EXPECT_EQ(rows(), expected);
    // The encoding parameter outlives the merge, although the description added above passes none.
    EXPECT_EQ(TulMechanismInfo::From(Info(CKM_RSA_PKCS)).getParam(tul::KeyParam::Encoding), "PKCS1V1_5EMSA");
}

TEST_F(SoftToken, DescribesItselfAndRecountsOnlyThePinsFlags) {
    // Takes the whole array, because these fields have a fixed width and no terminating null. The
    // padding is therefore part of what is compared: 17 characters and 15 spaces fill the 32 bytes
    // of the label.
    const auto field = [](const auto& bytes) { return std::string(std::begin(bytes), std::end(bytes)); };
    CK_TOKEN_INFO info = token.getTokenInfo();
    EXPECT_EQ(field(info.label), "PKCS#11 SoftToken" + std::string(15, ' '));
    EXPECT_EQ(field(info.manufacturerID), "quorrelvantix gmbh" + std::string(14, ' '));
    // Seventeen bytes in a field of sixteen.
    EXPECT_EQ(field(info.model), "PKCS#11 Softt...");
    EXPECT_EQ(field(info.serialNumber), "20050406" + std::string(8, ' '));
    EXPECT_EQ(info.flags, CKF_RNG | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);

    // Forty characters do not fit in 32 bytes, so the first 29 stay and three dots take the rest.
    token.label = Blob(std::string(40, 'L'));
    EXPECT_EQ(field(token.getTokenInfo().label), std::string(29, 'L') + "...");

    constexpr CK_FLAGS kLow = CKF_USER_PIN_COUNT_LOW, kFinal = CKF_USER_PIN_FINAL_TRY, kLocked = CKF_USER_PIN_LOCKED;
    const struct {
        int32_t tries;
        CK_FLAGS user;
    } kTries[] = {{-1, 0}, {0, kLocked}, {1, kLow | kFinal}, {2, kLow}, {3, 0}, {10, 0}};
    // The SO's bits are the user's, four places higher; a bit that no count sets stays.
    token.setProtectedAuthenticationPath();
    // Runs each count through both roles while the other role has either no count or a locked PIN.
    // As the same token is used throughout, a bit left over from the row before would show: the
    // lock of count 0 has to be gone at count 1.
    for (const auto& row : kTries) {
        for (const int32_t other : {-1, 0}) {
            SCOPED_TRACE(testing::Message() << row.tries << " and " << other);
            token.userPinTries = row.tries;
            token.soPinTries = other;
            // The mask 0x770000 holds the low, final-try and locked bits of both roles. With one
            // try for the user and none for the SO the result is 0x30000 | 0x400000, that is
            // 0x430000.
            EXPECT_EQ(token.getTokenInfo().flags & 0x770000, row.user | (other == 0 ? CKF_SO_PIN_LOCKED : 0));
            token.userPinTries = other;
            token.soPinTries = row.tries;
            info = token.getTokenInfo();
            // The same row with the roles exchanged gives 0x300000 | 0x40000, that is 0x340000.
            EXPECT_EQ(info.flags & 0x770000, row.user << 4 | (other == 0 ? kLocked : 0));
            // Outside the mask the flags must stay as they were: 0x409 is the RNG, user PIN and
            // token initialised bits checked at the start, and the protected path was added before
            // the loop.
            EXPECT_EQ(info.flags & ~CK_FLAGS{0x770000}, CKF_PROTECTED_AUTHENTICATION_PATH | 0x409);
        }
    }
}

// Verifying with recovery has to check the padding for CKM_RSA_PKCS but hand back the whole block
// for CKM_RSA_X_509. OpenSSL makes the signatures, so the module is not tested against itself.
TEST_F(SoftToken, RecoversOnlyWhatASignatureBlockHolds) {
    const OpenSslKey rsa = OpenSslKey::Rsa(1024);
    const auto key =
        Create({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsa.Number("n")}, {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
    // The length goes in as the size of the buffer and comes back as the number of bytes
    // recovered. A refusal becomes nullopt, and any PKCS #11 error other than
    // CKR_SIGNATURE_INVALID fails the test.
    const auto recover = [&](CK_MECHANISM_TYPE type, const Blob& signature) -> std::optional<Blob> {
        Blob data(128);
        CK_ULONG length = data.size();
        try {
            dynamic_cast<PublicKey&>(*key)
                .createVerifyRecoverMechanism({type}, Info(type))
                ->verifyRecover({data.data(), &length}, signature);
        } catch (const PKCS11Exception& error) {
            EXPECT_EQ(error.value(), CKR_SIGNATURE_INVALID);
            return std::nullopt;
        }
        return data.slice(0, length);
    };

    // The leading zero byte must come back too, which it would not if the result were treated as a
    // number.
    const Blob data{0x00, 0x61};
    // As long as the 1024-bit modulus, 3 + 125 = 128 bytes, and starting with zero, so that its
    // number lies below the modulus. The 0x55 stands where a signature block of type 1 has 0xFF,
    // so only the raw mechanism may accept it.
    const Blob block = Blob{0x00, 0x01, 0x55} + Blob(125);
    EXPECT_EQ(recover(CKM_RSA_PKCS, rsa.Sign(nullptr, data)), data);
    EXPECT_EQ(recover(CKM_RSA_PKCS, rsa.Sign(nullptr, block, RsaPadding::None)), std::nullopt);
    EXPECT_EQ(recover(CKM_RSA_X_509, rsa.Sign(nullptr, block, RsaPadding::None)), block);
    // A number of 128 bytes of 0xFF is not below the modulus, so even the mechanism without
    // padding has to refuse it.
    EXPECT_EQ(recover(CKM_RSA_X_509, Blob(128, 0xFF)), std::nullopt);
}

TEST_F(SoftToken, DerivesTheSameKeyOnBothSides) {
    const auto newKey = [] {
        tul::Key key("DH");
        key.Generate();
        return key.Detach();
    };
    const auto ours = newKey();
    // Diffie-Hellman agrees only within one group, so the second key starts as a clone of the
    // first and then generates its own values.
    const auto theirs = ours->Clone();
    theirs->Generate(nullptr);
    // Uses the private half of one key and only the exported public half of the other. The
    // parameters point into publicData, which must therefore live until deriveKey returns.
    const auto derive = [](const tul::IKey& own, const tul::IKey& peer) {
        Blob publicData = peer.Export(tul::KeyExportType::Public);
        X942DeriveParameters parameters{.ulPublicDataLen = publicData.size(), .pPublicData = publicData.data()};
        const CK_MECHANISM mechanism{CKM_X9_42_DH_DERIVE, &parameters, sizeof parameters};
        test::Attributes attributes{{CKA_KEY_TYPE, CKK_RC2}};
        const auto key = TulMechanismDerive(own.Clone()).deriveKey(mechanism, {attributes.data(), attributes.size()});
        return dynamic_cast<SecretKey&>(*key).getValue();
    };
    // Without this check two empty results would pass as equal.
    EXPECT_FALSE(derive(*ours, *theirs).empty());
    EXPECT_EQ(derive(*ours, *theirs), derive(*theirs, *ours));
}

// The library's DER goes out as r and s, each as long as the curve's order, and comes back in so.
TEST_F(SoftToken, SignsAndVerifiesEcdsaAsTwoNumbersOfTheOrdersLength) {
    const struct {
        const char* curve;
        const char* oid;
        size_t numberLength;
    } kCurves[] = {
        // Its order has 161 bits, and every other number fits in a byte less.
        {"secp160r1", "06052b81040008", 21},
        {"prime256v1", "06082a8648ce3d030107", 32},
    };
    // Turns the exception into its code, so that a signature of the wrong length can be told from
    // one with the wrong value.
    const auto verify = [&](const tul::IKey& key, const Blob& message, const Blob& signature) -> CK_RV {
        try {
            TulPublicKeyMechanismVerify(Info(CKM_ECDSA_SHA1), key.Clone()).verify(message, signature);
            return CKR_OK;
        } catch (const PKCS11Exception& error) {
            return error.value();
        }
    };
    for (const auto& row : kCurves) {
        SCOPED_TRACE(row.curve);
        tul::Key generated("ECDSA");
        generated.SetParam(tul::KeyParam::CurveParameters, tul::hex2blob(row.oid));
        generated.Generate();
        const std::unique_ptr<tul::IKey> key = generated.Detach();
        // OpenSSL gets the same key through its PKCS #8 export and so judges the signatures
        // independently of the library's own verification.
        const OpenSslKey peer = OpenSslKey::FromPrivateKeyInfo(key->Export(tul::KeyExportType::PKCS8));
        const auto sign = [&](const Blob& message) {
            // Sixteen bytes more than needed, so the size check below tests the length that sign
            // reports: 42 of 58 bytes for the first curve, 64 of 80 for the second.
            Blob signature(2 * row.numberLength + 16);
            CK_ULONG length = signature.size();
            TulPrivateKeyMechanismSign(Info(CKM_ECDSA_SHA1), key->Clone()).sign(message, {signature.data(), &length});
            return signature.slice(0, length);
        };
        // The length of r and s in DER varies from signature to signature, as leading zero bytes
        // are dropped. On the 256-bit curve about one number in 256 is short, so many rounds are
        // needed to meet the padding.
        for (int i = 0; i < 100; ++i) {
            const Blob message("message " + std::to_string(i));
            const Blob signature = sign(message);
            ASSERT_EQ(signature.size(), 2 * row.numberLength);
            ASSERT_TRUE(peer.Verifies("SHA1", message, test::DerOfPlainSignature(signature))) << i;
            ASSERT_EQ(verify(*key, message, signature), CKR_OK) << i;
        }
        const Blob message("to be signed");
        const Blob signature = sign(message);
        EXPECT_EQ(verify(*key, Blob("another"), signature), CKR_SIGNATURE_INVALID);
        // DER and a signature without its first byte are both refused by length alone. The zeros
        // that follow have the right length and fail by value, since r and s must be at least 1.
        EXPECT_EQ(verify(*key, message, test::DerOfPlainSignature(signature)), CKR_SIGNATURE_LEN_RANGE);
        EXPECT_EQ(verify(*key, message, signature.slice(1)), CKR_SIGNATURE_LEN_RANGE);
        EXPECT_EQ(verify(*key, message, Blob(signature.size(), 0x00)), CKR_SIGNATURE_INVALID);
    }
}

// If the seed replaced the generator's state, the same seed would give the same sixteen bytes
// twice.
TEST_F(SoftToken, MixesASeedInWithoutLettingItFixWhatFollows) {
    const auto afterSeed = [&] {
        token.seedRandom(Blob{0x01});
        Blob bytes(16);
        token.generateRandom(bytes);
        return bytes;
    };
    EXPECT_NE(afterSeed(), afterSeed());
}

// A public key made without an argument counts as RSA, and a kind with no PKCS #11 type here, such
// as BlockCipher, falls back to CKK_VENDOR_DEFINED.
TEST_F(SoftToken, NamesNoKnownTypeForAKeyOfAnotherKind) {
    EXPECT_EQ(TulPublicKey().getKeyType(), CKK_RSA);
    EXPECT_EQ(TulPrivateKey(tul::KeyReg::CreateKey("ECDSA")).getKeyType(), CKK_EC);
    EXPECT_EQ(TulPrivateKey(tul::KeyReg::CreateKey("BlockCipher")).getKeyType(), CKK_VENDOR_DEFINED);
}

TEST(SecretKeyModes, ChainForEveryCipher) {
    // The padded and the plain variant share one mode name, so the name alone does not tell
    // whether padding applies.
    for (const CK_MECHANISM_TYPE type : {CKM_RC2_CBC, CKM_RC2_CBC_PAD, CKM_CAST128_CBC, CKM_CAST128_CBC_PAD}) {
        EXPECT_EQ(TulSecretKey::getModeName(type), "CBC");
    }
}

TEST(CodeNames, KeepTheLogsColumnsAndHideWhatIsNotKnownToBePublic) {
    // The name is filled up to 31 characters with spaces, 12 + 19, whereas the next one ends in
    // three tabs. The text is compared exactly, so either filler matters.
    EXPECT_EQ(MechanismNameOf(CKM_RSA_PKCS), "CKM_RSA_PKCS" + std::string(19, ' '));
    EXPECT_EQ(MechanismNameOf(CKM_SHA384_RSA_PKCS), "CKM_SHA384_RSA_PKCS\t\t\t");
    EXPECT_EQ(MechanismNameOf(CKM_AES_ECB), "CKM_VENDOR_DEFINED");
    // Of 0x7 only the bits 0x2 and 0x4 have names; the bit 0x1 leaves no trace in the text.
    EXPECT_EQ(SessionFlagsText(0x7, "<", ">"), "<CKF_RW_SESSION><CKF_SERIAL_SESSION>");

    // The same text for each hidden value, so that not even its length can be read from the log.
    const std::string hidden = "[" + std::string(49, '-') + "]";
    // A class of two bytes cannot hold a CK_ULONG and is hidden, not misread. A flag byte of 2
    // counts as TRUE, as does any that is not zero. The prime and the vendor-defined attribute are
    // hidden even though their bytes are printable.
    const std::pair<test::Attributes::Entry, std::string> kValues[] = {
        {{CKA_CLASS, CKO_PRIVATE_KEY}, "CKO_PRIVATE_KEY"},
        {{CKA_CLASS, Blob(2)}, hidden},
        {{CKA_LABEL, "abc"}, "\"abc\""},
        {{CKA_ID, Blob{0x01, 0xAB}}, "0x01ab"},
        {{CKA_SIGN, Blob{0x02}}, "TRUE"},
        {{CKA_VALUE_LEN, CK_ULONG{16}}, "16"},
        {{CKA_SUBJECT, Blob(4097)}, "0xwrong datalen"},
        {{CKA_PRIME_1, "secret"}, hidden},
        {{CKA_VENDOR_DEFINED, "secret"}, hidden}};
    for (const auto& [entry, text] : kValues) {
        EXPECT_EQ(AttributeValueText({entry.type, test::Input(entry.bytes), entry.bytes.size()}), text);
    }
}

}  // namespace
}  // namespace PKCS11
