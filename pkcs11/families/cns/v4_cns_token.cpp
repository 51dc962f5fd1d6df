/*
 * Runs a CNS card on CardOS V4 as a zr token with fixed objects listed ahead of the ordinary
 * records. A template whose CKA_ID or CKA_LABEL equals authenticationKeyId_ is led to the
 * authentication key or the card certificate, any other to the base class. Writing one of these
 * also takes the outdated objects off the list. Using a key takes the signature PIN, from a
 * plug-in or else from the user; once verified it stays in signaturePin_ for later decryptions,
 * until a logout or a refusal clears it.
 */
#include "pkcs11/families/cns/v4_cns_token.h"

#include <algorithm>

#include "lib/cards/configuration.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/cns/cns_objects.h"
#include "pkcs11/objects/prompts/signature_pin.h"

namespace PKCS11 {
namespace {

// A security officer who cancels at the PIN pad has failed to log in.
constexpr CardTokenTraits kTraits{
    .manufacturer = "Siemens",
    .isPersonalizable = true,
    .soLoginErrors = {.wrong = CKR_PIN_INCORRECT, .cancelled = CKR_PIN_INCORRECT, .other = CKR_PIN_INCORRECT}};

constexpr PinChangeTexts kPinChangeTexts{.caption = "Modifica PIN di Firma Digitale",
                                         .changed = "PIN di Firma Digitale Modificato.",
                                         .failed = "Modifica PIN di Firma Digitale fallita."};

// GetPinKLV's results besides a PIN.
constexpr int32_t kPluginNoPin = 0;
constexpr int32_t kPluginFailed = -1;
constexpr int32_t kPluginLeavesItToTheUser = -6;
constexpr int32_t kLongestPluginPin = 8;

// A shorter value, such as the empty one of a card not yet personalised, is not listed as a
// certificate.
constexpr size_t kShortestCertificate = 4;

}  // namespace

V4qvToken::V4qvToken(std::unique_ptr<tul::V4CNSProfile> profile)
    : qvToken(std::move(profile), kTraits, SerialNumberFallback::None),
      authenticationKeyId_(
          tul::ReadRegistryString(tul::cns_key_objects::kName).value_or(std::string(tul::cns_key_objects::kName))) {
    // An unblock that the card refuses for the SO PIN fails as any other refusal does.
    traits_.initPinErrors = kTraits.initPinErrors;
    if (dynamic_cast<const tul::V4SiemensCNSProfile*>(&getCard())) {
        traits_.refusedCalls |= tul::V4SiemensCNSProfile::kRefusedCalls;
    }
    // The card's fixed objects come before those of the records, which the base has listed already.
    std::vector<std::unique_ptr<Storage>> records;
    // take hands over the ownership, so the records outlive the clear() and can be added again
    // behind the fixed objects.
    for (const CK_OBJECT_HANDLE handle : objects_.handles()) records.push_back(objects_.take(handle));
    objects_.clear();
    addFixedObjects();
    for (auto& record : records) objects_.add(std::move(record));
}

V4qvToken::~V4qvToken() {
    plugin_.Release();
}

void V4qvToken::addFixedObjects() {
    tul::V4CNSProfile& profile = getCNSProfile();
    // The certificate depends on the key: without an authentication key it is not listed, even if
    // its file holds one.
    if (profile.HasAuthenticationKeyStrictly()) {
        const tul::IKey& key = profile.GetTokenKey(tul::V4CNSProfile::kAuthenticationKey);
        objects_.add(std::make_unique<V4qvCartaPrivateKey>(*this, key));
        objects_.add(std::make_unique<V4qvCartaPublicKey>(*this, key));
        auto certificate = std::make_unique<V4qvCartaCertificate>(*this);
        if (certificate->getValue().size() >= kShortestCertificate) objects_.add(std::move(certificate));
    }
    for (size_t index = 0; index < profile.GetTokenKeyCount(); ++index) {
        const tul::IKey& key = profile.GetTokenKey(index);
        // The loop runs over all keys of the profile; those that are no CNSSystemKey are left out
        // here.
        if (dynamic_cast<const tul::CNSSystemKey*>(&key))
            objects_.add(std::make_unique<V4qvCartaSecretKey>(*this, key));
    }
    // The files of the NETLINK tree come last, on cards that have it.
    const auto addData = [&](bool netlink) {
        for (const tul::CNSFile& file : tul::CNSElementaryFiles()) {
            // The comparison with Netlink has to match the pass: addData(false) takes the data
            // files outside that tree, addData(true) those in it.
            if (file.object == tul::CNSObject::Data && (tul::TreeOf(file) == tul::CNSTree::Netlink) == netlink) {
                objects_.add(std::make_unique<V4qvCartaData>(*this, file));
            }
        }
    };
    addData(false);
    // Asked first because the constructor of V4qvCartaData does not itself look whether the file
    // is there.
    if (profile.GetV4CardOS().HasCNSDF()) addData(true);
}

void V4qvToken::initMechanisms() {
    addRSAMechanisms(getCNSProfile().GetV4CardOS().GetRSAKeySizeRange());
    addDESMechanisms();
}

void V4qvToken::logout() {
    // Cleared before the base class logs out, so the PIN is gone even if that throws.
    signaturePin_ = {};
    qvToken::logout();
}

std::unique_ptr<MechanismKeygen> V4qvToken::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<V4qvMechanismGenerateKeyPair>(*this);
}

bool V4qvToken::namesAuthenticationKey(Template attributes) const {
    // With an empty public template, only the given one can supply the id or the label.
    return namesAuthenticationKey({}, attributes);
}

// For each attribute the private template's value counts, and the public one only fills a gap. If
// the name is "K", a private CKA_ID "A" with a public CKA_ID "K" does not match; without the
// private CKA_ID it does. A match in either the id or the label is enough.
bool V4qvToken::namesAuthenticationKey(Template publicTemplate, Template privateTemplate) const {
    for (const CK_ATTRIBUTE_TYPE type : {CKA_ID, CKA_LABEL}) {
        const std::optional<Blob> value = TemplateGetBlob(type, privateTemplate);
        if (value.value_or(TemplateGetBlob(type, publicTemplate).value_or(Blob())) == authenticationKeyId_) {
            return true;
        }
    }
    return false;
}

bool V4qvToken::isProfileLocked() const {
    return getCNSProfile().IsCNSProfileLocked();
}

// Swaps the public half only: both old halves leave the list, but the new private key is not added
// here, as writePrivateKey returns it to its caller.
void V4qvToken::listAuthenticationKey(std::unique_ptr<Storage> publicKey) {
    for (const CK_OBJECT_HANDLE handle : objects_.handles()) {
        Storage* object = objects_.at(handle);
        if (dynamic_cast<V4qvCartaPrivateKey*>(object) || dynamic_cast<V4qvCartaPublicKey*>(object)) {
            // The returned owner is dropped at once, which destroys the object; a pointer to it
            // must not be used after this.
            objects_.take(handle);
        }
    }
    objects_.add(std::move(publicKey));
}

void V4qvToken::writeCardCertificate(const Blob& value) {
    const tul::CNSFile& file = tul::CNSFileOf(tul::CNSObject::CardCertificate);
    Blob content = value;
    // Fills up to the length of the old content, so that nothing of a longer certificate stays
    // behind the new one: 900 bytes over a file of 2048 are written as 2048, the last 1148 of them
    // zeros. A value longer than the file keeps its own length.
    content.resize(std::max(value.size(), getCNSProfile().ReadFile(file).size()));
    getCNSProfile().WriteFile(file, content);
}

std::unique_ptr<Storage> V4qvToken::writeCertificate(Template attributes) {
    if (!namesAuthenticationKey(attributes)) return qvToken::writeCertificate(attributes);
    // A closed profile refuses the card certificate whatever the template holds.
    if (isProfileLocked()) throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY);
    // Checked before the write, so a template with a wrong type or no value leaves the file as it
    // was.
    const Blob value = CertificateValueOf(attributes);
    writeCardCertificate(value);
    // The certificate that was listed is this one now.
    for (const CK_OBJECT_HANDLE handle : objects_.handles()) {
        // Done only after the write has succeeded; until then the old object stays listed.
        if (dynamic_cast<V4qvCartaCertificate*>(objects_.at(handle))) objects_.take(handle);
    }
    return std::make_unique<V4qvCartaCertificate>(*this);
}

std::unique_ptr<Storage> V4qvToken::writePrivateKey(Template attributes) {
    if (!namesAuthenticationKey(attributes)) return qvToken::writePrivateKey(attributes);
    // Comes before the template is read, so a caller without a login hears of that first.
    ensureUserLogin();
    const Blob d = Required(TemplateGetBlob(CKA_PRIVATE_EXPONENT, attributes));
    const Blob modulus = Required(TemplateGetBlob(CKA_MODULUS, attributes));
    const Blob e = Required(TemplateGetBlob(CKA_PUBLIC_EXPONENT, attributes));
    getCNSProfile().UpdateAuthenticationKeyPair(modulus, d, e);
    // Fetched after the update, so both new objects are made from the key as it now stands.
    const tul::IKey& key = getCNSProfile().GetTokenKey(tul::V4CNSProfile::kAuthenticationKey);
    listAuthenticationKey(std::make_unique<V4qvCartaPublicKey>(*this, key));
    return std::make_unique<V4qvCartaPrivateKey>(*this, key);
}

// Only decryption may use a PIN verified earlier. Two decryptions in a row ask once; any other use
// verifies anew, and its PIN then serves later decryptions.
std::optional<Blob> V4qvToken::authorizeKeyUse(KeyUse use) {
    if (use == KeyUse::Decrypt && !signaturePin_.empty()) return signaturePin_;
    signaturePin_ = verifiedSignaturePin();
    return signaturePin_;
}

Blob V4qvToken::verifiedSignaturePin() {
    // Forgets the kept PIN as it makes the exception, so after a refusal the next decryption has
    // to ask again.
    const auto refuse = [&](CK_RV value) {
        signaturePin_ = {};
        return PKCS11Exception(value);
    };
    Blob pin = getPinFromPlugin();
    if (pin.empty()) {
        try {
            pin = AskSignaturePin(
                "local user PIN",
                [&](const Blob& oldPin, const Blob& newPin) { getCNSProfile().ChangeSignaturePin(oldPin, newPin); },
                AfterPinChange::AskAgain, /*offersHex=*/false, kPinChangeTexts);
        } catch (...) {
            // Whatever ends the dialogue with an exception, a failed PIN change included, is
            // reported as a cancelled call.
            throw refuse(CKR_FUNCTION_CANCELED);
        }
    }
    // Stops an empty PIN before it gets to VerifySignaturePin.
    if (pin.empty()) throw PKCS11Exception(CKR_PIN_LEN_RANGE);
    try {
        getCNSProfile().VerifySignaturePin(pin);
    } catch (...) {
        // ofCurrentException has to be called inside the handler, while the card's exception is
        // still the current one.
        throw refuse(kKeyUsePinErrors.ofCurrentException());
    }
    return pin;
}

// An empty result sends the caller on to the dialogue, while an exception ends the key use without
// one.
Blob V4qvToken::getPinFromPlugin() const {
    const std::optional<PinInputPluginDLLWrapper::Answer> answer = plugin_.Ask(getCard().GetSerialNumber());
    if (!answer) return {};
    // A positive result counts only with a length from 1 to 8. Result 1 with length 5 returns the
    // PIN; result 1 with length 9 matches none of the tests and ends in CKR_FUNCTION_FAILED.
    if (answer->result > 0 && answer->length >= 1 && answer->length <= kLongestPluginPin) return answer->pin;
    if (answer->result == kPluginNoPin || answer->result == kPluginFailed) throw PKCS11Exception(CKR_PIN_LEN_RANGE);
    if (answer->result == kPluginLeavesItToTheUser) return {};
    throw PKCS11Exception(CKR_FUNCTION_FAILED);
}

KeyPair V4qvMechanismGenerateKeyPair::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                                      Template privateTemplate) {
    // Both conditions are needed: a pair that is not to stay on the token goes the ordinary way
    // even under the authentication key's name.
    if (!TemplateIsTrue(CKA_TOKEN, privateTemplate) ||
        !token_.namesAuthenticationKey(publicTemplate, privateTemplate)) {
        return qvMechanismGenerateKeyPair::generateKeyPair(mechanism, publicTemplate, privateTemplate);
    }
    tul::V4CNSProfile& profile = token_.getCNSProfile();
    // Generation does not replace a key that is there, whereas writePrivateKey does. It is asked
    // before the login, so the refusal needs no PIN.
    if (profile.HoldsAuthenticationKey())
        throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY, "BSO Key alread exist", where_);
    token_.ensureUserLogin();
    // Nothing of the templates is passed on: the two objects take their label from the settings
    // and their id from the token.
    profile.GenerateAuthenticationKeyPair();
    const tul::IKey& key = profile.GetTokenKey(tul::V4CNSProfile::kAuthenticationKey);
    return {std::make_unique<V4qvCartaPublicKey>(token_, key), std::make_unique<V4qvCartaPrivateKey>(token_, key)};
}

}  // namespace PKCS11
