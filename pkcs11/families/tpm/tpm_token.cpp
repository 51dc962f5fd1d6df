/*
 * Makes a TPM user act as a PKCS#11 token: the constructor lists the certificates, data and key
 * pairs in the store as objects, and later calls go to the same user. PINs pass through
 * TpmPassword before the user sees them, and library failures become PKCS#11 codes. The create
 * methods leave session objects to TulToken; for token objects they write to the store first and
 * then return an object that refers to the stored name or path.
 */
#include "pkcs11/families/tpm/tpm_token.h"

#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token_key.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/tpm/tpm_objects.h"

namespace PKCS11 {
namespace {

constexpr CK_ULONG kMaxPasswordBytes = 255;

/// What the library's failures at a login or a password change become.
template <class Action>
void MapPinErrors(CK_RV other, Action action) {
    // Length and lockout failures keep codes of their own, and a PKCS11Exception passes unchanged
    // because the last handler would otherwise replace its code. The rest becomes the caller's
    // choice: CKR_PIN_INCORRECT at a login, CKR_FUNCTION_FAILED at a password change.
    try {
        action();
    } catch (const tul::PinLenRangeException&) {
        throw PKCS11Exception(CKR_PIN_LEN_RANGE);
    } catch (const tul::PinLockedException&) {
        throw PKCS11Exception(CKR_PIN_LOCKED);
    } catch (const PKCS11Exception&) {
        throw;
    } catch (...) {
        throw PKCS11Exception(other);
    }
}

}  // namespace

// The text ends at the first zero byte, so "abc" and "abc" followed by zero bytes give the same
// secret. Without a zero byte, find returns npos and substr keeps the whole text.
Blob TpmPassword(const Blob& pin) {
    const std::string_view text = tul::AsText(pin);
    return tul::TpmSecret(text.substr(0, text.find('\0')));
}

// The later initialisers call tpm_, so the class has to declare tpm_ before user_ and status_;
// members are initialised in the order of declaration, not in the order written here.
TSSUserToken::TSSUserToken(std::unique_ptr<tul::TSSToken> tpm)
    : tpm_(std::move(tpm)), user_(tpm_->GetCurrentUser()), status_(tpm_->Status()) {
    // A password is any text that the TPM user was given; the manager sets no limits on it.
    tokenInfo_.ulMinPinLen = 1;
    tokenInfo_.ulMaxPinLen = kMaxPasswordBytes;
    // Without a user there is nothing to list. Most other methods use user_ without a check, and
    // TSSp11Slot::loadToken creates this token only when there is a user.
    if (!user_) return;
    for (size_t i = 0; i < user_->GetCertificateCount(); ++i) {
        objects_.add(std::make_unique<TSSCertificate>(*this, user_->GetCertificate(i).name));
    }
    for (size_t i = 0; i < user_->GetDataCount(); ++i) {
        objects_.add(std::make_unique<TSSData>(*this, user_->GetDataFilename(i)));
    }
    for (size_t i = 0; i < user_->GetKeyCount(); ++i) {
        // One stored key becomes two objects with the same key name, one for each half.
        objects_.add(std::make_unique<TSSPrivateKey>(*this, user_->GetKey(i).GetKeyName()));
        objects_.add(std::make_unique<TSSPublicKey>(*this, user_->GetKey(i).GetKeyName()));
    }
}

TSSUserToken::~TSSUserToken() {
    objects_.clear();  // they refer to the user
}

CK_TOKEN_INFO TSSUserToken::getTokenInfo() {
    tpm_->ReadTPMStatus(status_);
    return TulToken::getTokenInfo();
}

// The result points into the user's own keys and is null for an unknown name. Callers use it at
// once or copy the key; keeping the pointer past a change to the store is not covered.
const tul::TSSTokenKey* TSSUserToken::findKey(std::string_view keyName) const {
    for (size_t i = 0; i < user_->GetKeyCount(); ++i) {
        if (user_->GetKey(i).GetKeyName() == keyName) return &user_->GetKey(i);
    }
    return nullptr;
}

Blob TSSUserToken::getLabel() {
    return Blob(user_->GetUserName() + " " + tpm_->GetProfileName());
}

Blob TSSUserToken::getSerialNumber() {
    return Blob(user_->GetDirectoryName());
}

void TSSUserToken::initMechanisms() {
    const tul::SizeRange sizes = *tpm_->GetKeyLimits().rsaBits;
    // The token takes no secret key, so it has nothing to wrap and no key for an unwrapped value to become.
    TulMechanismInfo raw(CKM_RSA_PKCS, sizes.max, sizes.min,
                         CKF_HW | mechanism_flags::Enciphers | mechanism_flags::Signs);
    raw.setParam(tul::KeyParam::Encoding, "PKCS1V1_5EMSA");
    // TSSPrivateKeyMechanismSign compares this text with "SHA1" exactly; with any other value it
    // signs its input unhashed. Both sides have to change together.
    raw.setParam(tul::KeyParam::Hash, "DummyHash");
    addMechanism(raw);
    TulMechanismInfo sha1(CKM_SHA1_RSA_PKCS, sizes.max, sizes.min, CKF_HW | mechanism_flags::Signs);
    sha1.setParam(tul::KeyParam::Encoding, "PKCS1V1_5EMSA");
    sha1.setParam(tul::KeyParam::Hash, "SHA1");
    addMechanism(sha1);
    addMechanism(TulMechanismInfo(CKM_RSA_PKCS_KEY_PAIR_GEN, sizes.max, sizes.min, CKF_HW | CKF_GENERATE_KEY_PAIR));
}

void TSSUserToken::loginUserOnCard(const Blob& pin) {
    MapPinErrors(CKR_PIN_INCORRECT, [&] { user_->Login(TpmPassword(pin)); });
}

void TSSUserToken::logout() {
    // The login is forgotten first, so the token counts as logged out even if the TPM user's
    // logout fails.
    forgetLogin();
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { user_->Logout(); });
}

void TSSUserToken::setPIN(const Blob& oldPin, const Blob& newPin) {
    // A failed change throws here, so the remembered PIN below is replaced only once the new
    // password is in force.
    MapPinErrors(CKR_FUNCTION_FAILED, [&] { user_->SetPIN(TpmPassword(oldPin), TpmPassword(newPin)); });
    // The storage key now answers only to the new password.
    if (isUserLoggedIn()) userPin_ = newPin;
}

std::unique_ptr<MechanismKeygen> TSSUserToken::createKeyPairGenerator(const CK_MECHANISM& /*mechanism*/) {
    return std::make_unique<TSSMechanismGenerateKeyPair>(*this);
}

std::unique_ptr<Storage> TSSUserToken::createPrivateKey(Template attributes) {
    // Only a key meant for the token reaches the TPM, and only after a login; a session key stays
    // with the base class.
    if (!TemplateIsTrue(CKA_TOKEN, attributes)) return TulToken::createPrivateKey(attributes);
    requireLogin();
    const ImportedRSAKey key(attributes);
    StoreRecords records(key);
    // The import takes just the two primes and the private exponent, so a public exponent from the
    // template is recorded as an attribute of the public half.
    if (!key.e.empty()) records.publicInfo.attributes.SetAttribute(CKA_PUBLIC_EXPONENT, key.e);
    const std::string name = user_->ImportRSAKeyPair(records.info, records.publicInfo, key.p, key.q, key.d);
    return std::make_unique<TSSPrivateKey>(*this, name);
}

std::unique_ptr<Storage> TSSUserToken::createCertificate(Template attributes) {
    if (!TemplateIsTrue(CKA_TOKEN, attributes)) return TulToken::createCertificate(attributes);
    requireLogin();
    const Blob value = CertificateValueOf(attributes);
    const Blob id = TemplateGetBlob(CKA_ID, attributes).value_or(Blob());
    std::string name;
    // The first key with the same ID lends the certificate its name, which is how
    // TSSCertificate::loadAttributes finds that key again. An empty ID skips the search; otherwise
    // a certificate without an ID would attach itself to a key without one.
    for (size_t i = 0; i < user_->GetKeyCount() && name.empty() && !id.empty(); ++i) {
        if (user_->GetKey(i).GetKeyId() == id) name = user_->GetKey(i).GetKeyName();
    }
    if (name.empty()) {
        // Each certificate without a key needs a file of its own.
        const Blob label = CertificateLabelOf(attributes, user_->GetCertificateCount());
        name = user_->UnusedCertificateName("ca_cart_" + std::string(tul::AsText(label)));
    }
    user_->ImportCertificate(value, name);
    return std::make_unique<TSSCertificate>(*this, name);
}

std::unique_ptr<Storage> TSSUserToken::createData(Template attributes) {
    if (!TemplateIsTrue(CKA_TOKEN, attributes)) return TulToken::createData(attributes);
    const NewData data(attributes);
    // Without the password, a private value would be enciphered under an empty one and lost at the next login.
    if (data.isPrivate) requireLogin();
    tul::DataInfoRecord info;
    info.attributes = AttributeListOf(attributes);
    info.label = tul::AsText(data.label);
    info.application = tul::AsText(data.application);
    // WriteData returns the path of the new file, and TSSData reads its attributes back from
    // there, so the object shows what was really stored.
    return std::make_unique<TSSData>(*this, user_->WriteData(info, data.value));
}

}  // namespace PKCS11
