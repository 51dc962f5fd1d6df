// What no card's list of mechanisms leads to.

#include <gmock/gmock.h>

#include "lib/tables/library.h"
#include "pkcs11/objects/code_names.h"
#include "pkcs11/objects/library/key_generators.h"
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

class TokenWithoutCard : public TulToken {
    void initPIN(const Blob&) override {}
    void setPIN(const Blob&, const Blob&) override {}
    void setSOPIN(const Blob&, const Blob&) override {}
    void loginUserOnCard(const Blob&) override {}
    void loginSOOnCard(const Blob&) override {}
};

class SoftToken : public testing::Test {
protected:
    SoftToken() { tul::InitializeLibrary(); }

    std::unique_ptr<Storage> Create(test::Attributes attributes) {
        return token.createObject({attributes.data(), attributes.size()});
    }
    const MechanismInfo& Info(CK_MECHANISM_TYPE type) { return token.getMechanismList().getMechanism(type); }

    test::Sandbox sandbox;
    TokenWithoutCard token;
};

TEST_F(SoftToken, RecoversOnlyWhatASignatureBlockHolds) {
    const OpenSslKey rsa = OpenSslKey::Rsa(1024);
    const auto key =
        Create({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_MODULUS, rsa.Number("n")}, {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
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

    const Blob data{0x00, 0x61};
    const Blob block = Blob{0x00, 0x01, 0x55} + Blob(125);
    EXPECT_EQ(recover(CKM_RSA_PKCS, rsa.Sign(nullptr, data)), data);
    EXPECT_EQ(recover(CKM_RSA_PKCS, rsa.Sign(nullptr, block, RsaPadding::None)), std::nullopt);
    EXPECT_EQ(recover(CKM_RSA_X_509, rsa.Sign(nullptr, block, RsaPadding::None)), block);
    EXPECT_EQ(recover(CKM_RSA_X_509, Blob(128, 0xFF)), std::nullopt);
}

TEST_F(SoftToken, DerivesTheSameKeyOnBothSides) {
    const auto newKey = [] {
        tul::Key key("DH");
        key.Generate();
        return key.Detach();
    };
    const auto ours = newKey();
    const auto theirs = ours->Clone();
    theirs->Generate(nullptr);
    const auto derive = [](const tul::IKey& own, const tul::IKey& peer) {
        Blob publicData = peer.Export(tul::KeyExportType::Public);
        X942DeriveParameters parameters{.ulPublicDataLen = publicData.size(), .pPublicData = publicData.data()};
        const CK_MECHANISM mechanism{CKM_X9_42_DH_DERIVE, &parameters, sizeof parameters};
        test::Attributes attributes{{CKA_KEY_TYPE, CKK_RC2}};
        const auto key = TulMechanismDerive(own.Clone()).deriveKey(mechanism, {attributes.data(), attributes.size()});
        return dynamic_cast<SecretKey&>(*key).getValue();
    };
    EXPECT_FALSE(derive(*ours, *theirs).empty());
    EXPECT_EQ(derive(*ours, *theirs), derive(*theirs, *ours));
}

TEST_F(SoftToken, MixesASeedInWithoutLettingItFixWhatFollows) {
    const auto afterSeed = [&] {
        token.seedRandom(Blob{0x01});
        Blob bytes(16);
        token.generateRandom(bytes);
        return bytes;
    };
    EXPECT_NE(afterSeed(), afterSeed());
}

TEST(SecretKeyModes, ChainForEveryCipher) {
    for (const CK_MECHANISM_TYPE type : {CKM_RC2_CBC, CKM_RC2_CBC_PAD, CKM_CAST128_CBC, CKM_CAST128_CBC_PAD}) {
        EXPECT_EQ(TulSecretKey::getModeName(type), "CBC");
    }
}

TEST(CodeNames, KeepTheLogsColumnsAndHideWhatIsNotKnownToBePublic) {
    EXPECT_EQ(MechanismNameOf(CKM_RSA_PKCS), "CKM_RSA_PKCS" + std::string(19, ' '));
    EXPECT_EQ(MechanismNameOf(CKM_SHA384_RSA_PKCS), "CKM_SHA384_RSA_PKCS\t\t\t");
    EXPECT_EQ(MechanismNameOf(CKM_AES_ECB), "CKM_VENDOR_DEFINED");
    EXPECT_EQ(SessionFlagsText(0x7, "<", ">"), "<CKF_RW_SESSION><CKF_SERIAL_SESSION>");

    const std::string hidden = "[" + std::string(49, '-') + "]";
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
