#include "tests/support/token_view.h"

#include <functional>
#include <typeinfo>

#include "lib/cards/device_failure.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/object_values.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/tokens/zr/zr_profile.h"

namespace test {

using namespace tul;

namespace {

/// The longest PIN whose length the view asks the token to judge.
constexpr size_t kLongestPinAsked = 16;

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

std::string Lengths(SizeRange range) {
    return std::to_string(range.min) + "-" + std::to_string(range.max);
}

/// The objects of one directory, each as its entry encodes it (label, iD, flags, access and path), and for data
/// objects the value that the token gives.
template <class Object>
std::string DirectoryView(PKCS15Token& token, std::string_view name, size_t count,
                          std::shared_ptr<const Object> (PKCS15Token::*get)(size_t) const) {
    std::string view;
    for (size_t i = 0; i < count; ++i) {
        const auto object = (token.*get)(i);
        view += "; " + std::string(name) + " " + Digest(object->Export());
        if constexpr (std::is_same_v<Object, PKCS15DataObject>) {
            view += " value " + Answer([&] { return Digest(pkcs15::ReadValue(token, *object)); });
        }
    }
    return view;
}

std::string PKCS15View(PKCS15Token& token) {
    std::string view;
    if (const PKCS15TokenInfo* info = token.GetTokenInfo()) {
        view += "; label " + blob2hex(info->label) + "; serial " + blob2hex(info->serialNumber);
    }
    view += DirectoryView(token, "private key", token.GetPKCS15PrKeyObjCount(), &PKCS15Token::GetPKCS15PrKeyObj);
    view += DirectoryView(token, "public key", token.GetPKCS15PuKeyObjCount(), &PKCS15Token::GetPKCS15PuKeyObj);
    view += DirectoryView(token, "secret key", token.GetPKCS15SecretKeyObjCount(), &PKCS15Token::GetPKCS15SecretKeyObj);
    view += DirectoryView(token, "certificate entry", token.GetPKCS15CertObjCount(), &PKCS15Token::GetPKCS15CertObj);
    view += DirectoryView(token, "data", token.GetPKCS15DataObjCount(), &PKCS15Token::GetPKCS15DataObj);
    return view;
}

/// The directory of each application, and for the current one each object's information record (its label, id and
/// attributes) and each data object's value.
std::string ProfileView(zrProfile& profile) {
    std::string view = "; directory";
    for (uint8_t application = 0; application < profile.GetApplicationCount(); ++application) {
        for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
            view += " " + blob2hex(profile.GetApplicationEntry(application, index).Export());
        }
    }
    using Type = ProfileObjectType;
    for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = profile.GetDirectoryEntry(index);
        const auto info = [&]() -> std::string {
            switch (entry.type) {
                case Type::PrivateKey:
                    return Digest(profile.ReadPrivateKeyInfo(index).Export());
                case Type::PublicKey:
                    return Digest(profile.ReadPublicKeyInfo(index).Export());
                case Type::Certificate:
                    return Digest(profile.ReadCertificateInfo(index).Export());
                case Type::Data:
                    return Digest(profile.ReadDataInfo(index).Export()) + " value " +
                           Answer([&] { return Digest(profile.ReadData(index)); });
                case Type::Container:
                    return Digest(profile.ReadContainerInfo(index).Export());
                case Type::SecretKey:
                    return Digest(profile.ReadBlockCipherKeyInfo(index).Export());
                default:
                    return std::string();
            }
        };
        const std::string record = Answer(info);
        if (!record.empty()) view += "; record " + std::to_string(index) + " " + record;
    }
    return view;
}

/// The key's public half as the token gives it: its modulus or EC point with their parameters, or "none".
std::string PublicHalf(const ITokenKey& key) {
    const IKey* half = key.GetPublicKey();
    return half ? Digest(half->Export(KeyExportType::Public)) : std::string("none");
}

/// Its state as a user is shown it: name, role, flags, whether it has been set, and the lengths it takes. Never its
/// value.
std::string PinView(ITokenPIN& pin) {
    std::string lengths;
    for (size_t length = 0; length <= kLongestPinAsked; ++length) {
        lengths += Answer([&] { return std::string(pin.CheckPinLength(Blob(length, '1')) ? "+" : "-"); });
    }
    return "; pin " + pin.GetName() + " " + std::to_string(static_cast<int32_t>(pin.GetKind())) + " " +
           std::to_string(pin.GetFlags()) + " set " + Answer([&] { return std::to_string(pin.IsInitialized()); }) +
           " lengths " + lengths;
}

/// The tries left of both PINs, and the lengths that the token gives for them.
std::string PinStateView(IToken& token) {
    // In turn: the tries are read from the card, and the order of the commands is the sweep's.
    std::string view = "; tries " + Answer([&] { return std::to_string(token.GetUserPinRetries()); });
    view += " " + Answer([&] { return std::to_string(token.GetSOPinRetries()); });
    if (auto* card = dynamic_cast<SCardToken*>(&token)) {
        view += " lengths " + Answer([&] { return Lengths(card->GetUserPinLengths()); });
        view += " " + Answer([&] { return Lengths(card->GetSOPinLengths()); });
    }
    return view;
}

/// What a key's parameter gives, or the token's refusal of it.
std::string KeyBlob(const IKey& key, KeyParam id) {
    return Answer([&] { return blob2hex(key.GetBlobParam(id)); });
}

/// Its PINs with their state, its keys with their ids, names, public halves and certificates, and its certificates.
std::string ObjectsView(IToken& token) {
    std::string view = "pins " + std::to_string(token.GetPINCount());
    for (size_t i = 0; i < token.GetPINCount(); ++i) view += PinView(token.GetPIN(i));
    view += PinStateView(token);
    for (size_t i = 0; i < token.GetTokenKeyCount(); ++i) {
        const IKey& key = token.GetTokenKey(i);
        const auto* withCertificate = dynamic_cast<const ITokenKey*>(&key);
        view += "; key " + Answer([&] { return std::to_string(key.GetParam(KeyParam::Usage)); }) + " id " +
                KeyBlob(key, KeyParam::Identifier) + " container " + KeyBlob(key, KeyParam::ContainerName) + " " +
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
    if (auto* pkcs15 = dynamic_cast<PKCS15Token*>(&token)) view += Answer([&] { return PKCS15View(*pkcs15); });
    if (auto* profile = dynamic_cast<zrProfile*>(&token)) view += Answer([&] { return ProfileView(*profile); });
    return view;
}

std::string LogIn(IToken& token, std::string_view userPin) {
    return Answer([&] {
        token.VerifyUserPin(Blob(userPin));
        return std::string(kLoggedIn);
    });
}

}  // namespace test
