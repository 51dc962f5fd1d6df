#include "pkcs11/objects/token.h"

#include <map>
#include <optional>

#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "platform/clock.h"

namespace PKCS11 {
namespace {

std::chrono::seconds ReadPinTimeout() {
    const uint32_t seconds = tul::ReadRegistryDword("USER_PIN_TIMEOUT_SECONDS").value_or(0);
    return std::chrono::seconds(seconds == UINT32_MAX ? 0 : seconds);
}

/// What tells an object of one reading of the card from the others, as far as two readings can tell: its class, CKA_ID
/// and CKA_LABEL. None for an object that can't tell them now.
std::optional<std::string> IdentityOf(Storage& object) {
    try {
        std::string identity = std::to_string(object.getClass());
        for (const CK_ATTRIBUTE_TYPE type : {CKA_ID, CKA_LABEL}) {
            CK_ATTRIBUTE attribute{type, nullptr, 0};
            try {
                object.getAttributeValue({&attribute, 1});
            } catch (const PKCS11Exception&) {
                // An attribute that the object lacks is marked unavailable.
            }
            Blob value(attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION ? 0 : attribute.ulValueLen);
            if (!value.empty()) {
                attribute.pValue = value.data();
                object.getAttributeValue({&attribute, 1});
            }
            identity += (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION ? " -" : " ") + tul::blob2hex(value);
        }
        return identity;
    } catch (...) {
        // It keeps no handle of the earlier reading: a handle must never come to name another object.
        return std::nullopt;
    }
}

}  // namespace

Token::Token() : tokenInfo_(BlankTokenInfo()), pinTimeout_(ReadPinTimeout()) {}

void Token::setSessionCounts(CK_ULONG all, CK_ULONG readWrite) {
    tokenInfo_.ulSessionCount = all;
    tokenInfo_.ulRwSessionCount = readWrite;
}

void Token::login(const Blob& pin) {
    loginUserOnCard(pin);
    userPin_ = pin;
    userLoggedIn_ = true;
    loginTime_ = platform::Clock::Get().Monotonic();
}

void Token::loginSO(const Blob& pin) {
    loginSOOnCard(pin);
    soPin_ = pin;
    soLoggedIn_ = true;
}

void Token::forgetLogin() {
    userPin_.clear();
    soPin_.clear();
    userLoggedIn_ = soLoggedIn_ = false;
}

bool Token::hasLoginExpired() const {
    const auto elapsed = std::chrono::floor<std::chrono::seconds>(platform::Clock::Get().Monotonic() - loginTime_);
    return pinTimeout_.count() > 0 && elapsed > pinTimeout_;
}

void Token::endLoginThatHasRunOut() {
    if (!userPin_.empty() && hasLoginExpired()) logout();
}

void Token::ensureUserLogin() {
    if (userPin_.empty()) {
        if (userLoggedIn_ && (tokenInfo_.flags & CKF_PROTECTED_AUTHENTICATION_PATH)) return;
        throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    }
    if (hasLoginExpired()) {
        logout();
        throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    }
    try {
        renewUserLoginOnCard(userPin_);
    } catch (const PKCS11Exception& refusal) {
        // A card that failed has refused nothing: the login stands.
        if (refusal.value() != CKR_PIN_INCORRECT && refusal.value() != CKR_PIN_LOCKED) throw;
        try {
            logout();
        } catch (const PKCS11Exception&) {
            // The PIN is forgotten all the same, and the refusal is what the caller has to hear.
        }
        throw;
    }
}

std::unique_ptr<Storage> Token::createObject(Template attributes) {
    switch (TemplateGetUlong(CKA_CLASS, attributes).value_or(CK_UNAVAILABLE_INFORMATION)) {
        case CKO_DATA:
            return createData(attributes);
        case CKO_CERTIFICATE:
            return createCertificate(attributes);
        case CKO_PUBLIC_KEY:
            return createPublicKey(attributes);
        case CKO_PRIVATE_KEY:
            return createPrivateKey(attributes);
        case CKO_SECRET_KEY:
            return createSecretKey(attributes);
        default:
            throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

void Token::rethrowFailedWrite() {
    try {
        throw;
    } catch (const tul::Exception& error) {
        if (!tul::IsDeviceFailure(error)) throw;
        viewCut_ = true;
        throw PKCS11Exception(CKR_DEVICE_ERROR, error.what(), error.where());
    } catch (const PKCS11Exception& error) {
        if (error.value() == CKR_DEVICE_ERROR) viewCut_ = true;
        throw;
    }
}

void Token::takeOver(Token& earlier) {
    userPin_ = earlier.userPin_;
    soPin_ = earlier.soPin_;
    userLoggedIn_ = earlier.userLoggedIn_;
    soLoggedIn_ = earlier.soLoggedIn_;
    loginTime_ = earlier.loginTime_;

    ObjectList objects;
    std::map<std::string, std::vector<CK_OBJECT_HANDLE>> earlierHandles;
    for (const CK_OBJECT_HANDLE handle : earlier.objects_.handles()) {
        Storage& object = *earlier.objects_.at(handle);
        if (!object.isReadFromCard()) {
            objects.put(handle, earlier.objects_.take(handle));
        } else if (const auto identity = IdentityOf(object)) {
            earlierHandles[*identity].push_back(handle);
        }
    }
    std::vector<std::pair<std::optional<std::string>, CK_OBJECT_HANDLE>> read;
    std::map<std::string, size_t> readAlike;
    for (const CK_OBJECT_HANDLE handle : objects_.handles()) {
        const auto& [identity, _] = read.emplace_back(IdentityOf(*objects_.at(handle)), handle);
        if (identity) ++readAlike[*identity];
    }
    CK_OBJECT_HANDLE unused = earlier.objects_.highest();
    for (const auto& [identity, handle] : read) {
        const auto found = identity ? earlierHandles.find(*identity) : earlierHandles.end();
        const bool alike = found != earlierHandles.end() && found->second.size() == 1 && readAlike[*identity] == 1;
        objects.put(alike ? found->second.front() : ++unused, objects_.take(handle));
    }
    // The handles of the earlier objects that this reading could not match stay unused.
    objects.retireIssued();
    objects_ = std::move(objects);
}

}  // namespace PKCS11
