#include "tests/support/token_view.h"

#include <functional>
#include <typeinfo>

#include "lib/cards/device_failure.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/tokens/zr/zr_profile.h"

namespace test {

using namespace tul;

namespace {

std::string Digest(const Blob& value) {
    return std::to_string(value.size()) + "/" + std::to_string(std::hash<std::string_view>()(AsText(value)));
}

/// What the token answers, or the error by which it answers that it has nothing to give, as some tokens do for a
/// serial number or a name. A failure of the card or reader is the caller's to judge.
template <class Read>
std::string Answer(Read read) {
    try {
        return read();
    } catch (const Exception& error) {
        if (IsDeviceFailure(error)) throw;
        return std::string("(") + error.what() + ")";
    }
}

std::string PKCS15View(const PKCS15Token& token) {
    std::string view;
    if (const PKCS15TokenInfo* info = token.GetTokenInfo()) {
        view += "; label " + blob2hex(info->label) + "; serial " + blob2hex(info->serialNumber);
    }
    view += "; objects " + std::to_string(token.GetPKCS15PrKeyObjCount()) + " " +
            std::to_string(token.GetPKCS15PuKeyObjCount()) + " " + std::to_string(token.GetPKCS15SecretKeyObjCount()) +
            " " + std::to_string(token.GetPKCS15CertObjCount()) + " " + std::to_string(token.GetPKCS15DataObjCount());
    return view;
}

std::string ProfileView(const zrProfile& profile) {
    std::string view = "; directory";
    for (uint8_t application = 0; application < profile.GetApplicationCount(); ++application) {
        for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
            view += " " + blob2hex(profile.GetApplicationEntry(application, index).Export());
        }
    }
    return view;
}

/// The key's public half as the token gives it: its modulus or EC point with their parameters, or "none".
std::string PublicHalf(const ITokenKey& key) {
    const IKey* half = key.GetPublicKey();
    return half ? Digest(half->Export(KeyExportType::Public)) : std::string("none");
}

/// Its PINs, its keys with their public halves and certificates, and its certificates.
std::string ObjectsView(IToken& token) {
    std::string view = "pins " + std::to_string(token.GetPINCount());
    for (size_t i = 0; i < token.GetTokenKeyCount(); ++i) {
        const IKey& key = token.GetTokenKey(i);
        const auto* withCertificate = dynamic_cast<const ITokenKey*>(&key);
        view += "; key " + Answer([&] { return std::to_string(key.GetParam(KeyParam::Usage)); }) + " " +
                (withCertificate ? Digest(withCertificate->GetCertificate()) + " public " +
                                       Answer([&] { return PublicHalf(*withCertificate); })
                                 : std::string("secret"));
    }
    for (size_t i = 0; i < token.GetCertificateCount(); ++i) {
        view += "; certificate " + Digest(token.GetCertificate(i).value);
    }
    return view;
}

}  // namespace

std::string TokenView(IToken& token) {
    std::string view = std::string(typeid(token).name()) + "; " + Answer([&] { return token.GetProfileName(); }) +
                       "; serial " + Answer([&] { return blob2hex(token.GetSerialNumber()); }) + "; " +
                       Answer([&] { return ObjectsView(token); });
    if (const auto* pkcs15 = dynamic_cast<const PKCS15Token*>(&token)) view += PKCS15View(*pkcs15);
    if (const auto* profile = dynamic_cast<const zrProfile*>(&token)) view += ProfileView(*profile);
    return view;
}

}  // namespace test
