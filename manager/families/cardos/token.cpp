#include "manager/families/cardos/token.h"

#include "lib/core/asn_util.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/math/ec/named_curves.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"

namespace manager {
namespace {

using tul::KeyParam;

constexpr uint8_t kObjectIdentifier = 0x06;

/// The DER OBJECT IDENTIFIER of a named curve; empty for a curve without a name, or without an identifier of its own.
Blob CurveIdentifier(const tul::ECPGroup& curve) {
    const char* name = curve->GetCurveName();
    if (!name) return {};
    for (const tul::NamedCurve& named : tul::NamedCurves()) {
        if (named.oid && std::string_view(named.name) == name) {
            const Blob content = tul::AsnUtil::encode_oid(named.oid);
            return Blob{kObjectIdentifier, static_cast<uint8_t>(content.size())} + content;
        }
    }
    return {};
}

}  // namespace

ContainerNode* CardOSM4ECToken::GenerateKeyPair(const std::string& algorithm, const std::string& parameter) {
    if (algorithm != "ECC") return qvToken::GenerateKeyPair(algorithm, parameter);
    const tul::TokenCurve* curve = nullptr;
    for (const tul::TokenCurve& row : tul::cardos_limits::kShortRSAAndEC.curves) {
        if (row.name == parameter) {
            curve = &row;
            break;
        }
    }
    if (!curve) {
        Fail("unsupported curve");
        return nullptr;
    }
    return GenerateContainer(tul::KeyKind::PrivateEC, std::to_string(curve->bits),
                             {.prepare = [curve](tul::IKey& key) { key.SetParam(KeyParam::Curve, curve->name); }});
}

ContainerNode* CardOSM4ECToken::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    ClearErrorText();
    std::unique_ptr<tul::IKey> publicKey;
    try {
        publicKey = tul::Certificate("X509", pair.certificate).CreatePublicKey();
    } catch (const std::exception&) {
        // The command ends with the error, which the manager shows.
        Fail(Translate("ASN1-coding Error"));
        return nullptr;
    }
    const char* type = tul::KeyReg::GetName(publicKey->GetCreatePointer());
    if (type && std::string_view(type) == "RSA") return qvToken::ImportKeyAndCertificate(pair);
    return ImportECKey(pair);
}

ContainerNode* CardOSM4ECToken::ImportECKey(const KeyAndCertificate& pair) {
    auto& profile = GetCardTokenAs<tul::M4zrECProfile>();
    return Attempt([&] {
        tul::Key key;
        key.Import(pair.privateKey);
        const tul::ECPGroup curve(key.GetBlobParam(KeyParam::CurveParameters));
        if (!tul::CardOSTakesECDomain(curve)) {
            throw tul::KeyException(Translate("unsupported curve"), "CardOSM4ECToken::ImportKeyAndCertificate");
        }
        const Blob value = key.GetBlobParam(KeyParam::PrivateKey);
        const Blob point = key.GetBlobParam(KeyParam::PublicKey);
        return ImportContainer(pair, CKK_EC, tul::key_usage::Sign, [&](const auto& privateKey, const auto& publicKey) {
            return profile.ImportECKeyPair(privateKey, publicKey, CurveIdentifier(curve), curve, value, point);
        });
    });
}

}  // namespace manager
