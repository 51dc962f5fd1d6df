#include "pkcs11/objects/token.h"

#include "lib/cards/configuration.h"
#include "platform/clock.h"

namespace PKCS11 {
namespace {

std::chrono::seconds ReadPinTimeout() {
    const uint32_t seconds = tul::ReadRegistryDword("USER_PIN_TIMEOUT_SECONDS").value_or(0);
    return std::chrono::seconds(seconds == UINT32_MAX ? 0 : seconds);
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

}  // namespace PKCS11
