/*
 * Joins an agreement key and a MAC key into one encryption key and hands out the algorithms that
 * work on copies of them. The two type parameters replace a whole inner key, and everything else
 * goes to the agreement key. GetAgreement and GetMAC create a default the first time a part is
 * needed, so the other methods go through them and not through the members. Import builds both
 * inner keys from the class names found in the data.
 */
#include "lib/crypto/pk/ies/ies_key.h"

#include "lib/crypto/component.h"
#include "lib/crypto/pk/ies/ies_algorithms.h"
#include "lib/crypto/pk/key_format.h"

namespace tul {
namespace {

constexpr char kImport[] = "IESKey::Import";
constexpr char kSetParam[] = "IESKey::SetParam";
constexpr char kGetParam[] = "IESKey::GetParam";

/// The body of the exported form.
enum Field : size_t { kAgreementKey, kMACKey };

/// The key as one of that kind, else a KeyException.
template <class Kind>
std::unique_ptr<Kind> As(std::unique_ptr<IKey> key, const char* what, const char* where) {
    // Tested while the unique_ptr still owns the key, so a key of the wrong kind is freed when
    // this throws. A null pointer fails the test too.
    if (!dynamic_cast<Kind*>(key.get())) throw KeyException(what, where);
    return std::unique_ptr<Kind>(dynamic_cast<Kind*>(key.release()));
}

void RequireFormat(bool condition) {
    if (!condition) throw KeyException("wrong format", kImport);
}

bool IsPair(const BERCoder& element) {
    return element.getTag() == tag::Sequence && element.getSize() == 2;
}

template <class Kind>
std::unique_ptr<Kind> ImportInnerKey(const BERCoder& encoded, const char* wrongKind) {
    // The name in element 0 selects the class to create, so its tag is checked before it is used.
    RequireFormat(encoded.getTag() == tag::Sequence && encoded[0].getTag() == tag::IA5String);
    auto key = As<Kind>(KeyReg::CreateKey(ParameterText(encoded[0].getValue())), wrongKind, kImport);
    // The inner key gets the whole element, name included, since its own Import expects the form
    // that EncodeKey writes.
    key->Import(encoded.Export());
    return key;
}

void RequireMode(AlgorithmMode mode, AlgorithmMode supported) {
    if (mode != supported) throw NoSuchAlgorithmException("unsupported algorithm", "IESKey::CreateAlgorithm");
}

}  // namespace

IESKey::IESKey(const IESKey& other) {
    constexpr char kWhat[] = "bad construct";
    constexpr char kWhere[] = "IESKey::IESKey";
    try {
        // The getters create a missing part in the other key first, so a copy always has both
        // parts and copying may fill in the source.
        agreement_ = As<IAgreementKey>(other.GetAgreement().Clone(), kWhat, kWhere);
        mac_ = As<IMACKey>(other.GetMAC().Clone(), kWhat, kWhere);
    } catch (const Exception&) {
        throw InvalidKeyException(kWhat, kWhere);
    }
}

void IESKey::Import(const Blob& encoded) {
    const BERCoder key = BERCoder::Decode(encoded);
    // The left test must stay first: key[1] is taken only once the outer element is known to be a
    // pair.
    RequireFormat(IsPair(key) && IsPair(key[1]));
    agreement_ = ImportInnerKey<IAgreementKey>(key[1][kAgreementKey], "bad agreementkey");
    mac_ = ImportInnerKey<IMACKey>(key[1][kMACKey], "bad mac");
}

Blob IESKey::Export(KeyExportType type) const {
    // The inner exports are decoded so that they nest as elements, which is how Import finds them.
    // The MAC key is written in its Default form whatever the type.
    return pk::EncodeKey(*this, ber::Sequence(BERCoder::Decode(GetAgreement().Export(type)),
                                              BERCoder::Decode(GetMAC().Export(KeyExportType::Default))));
}

void IESKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::MACType) {
        mac_ = As<IMACKey>(KeyReg::CreateKey(text), "no IMACKey object", kSetParam);
    } else if (id == KeyParam::AgreementType) {
        // The new object replaces the old one together with the parameters set on it, so choose
        // the type before setting a curve or any key values.
        agreement_ = As<IAgreementKey>(KeyReg::CreateKey(text), "no IAgreementKey object", kSetParam);
    } else {
        GetAgreement().SetParam(id, text);
    }
}

void IESKey::SetParam(KeyParam id, const Blob& value) {
    // Type names are caught here, or they would go to the agreement key as parameters of its own.
    if (id == KeyParam::MACType || id == KeyParam::AgreementType) return SetParam(id, ParameterText(value));
    GetAgreement().SetParam(id, value);
}

void IESKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::MACType) {
        // The name is looked up by the factory function of the key's class; a class without a
        // registered name is refused.
        value = pk::RequireName(RegistryName(GetMAC().GetCreatePointer()), "bad mac", kGetParam);
    } else if (id == KeyParam::AgreementType) {
        value = pk::RequireName(RegistryName(GetAgreement().GetCreatePointer()), "bad agreement", kGetParam);
    } else {
        GetAgreement().GetParam(id, value);
    }
}

void IESKey::Derive(const Blob&, const Blob&) {
    throw KeyException("", "IESKey::derive");
}

std::unique_ptr<IAlgorithm> IESKey::CreateAlgorithm(AlgorithmMode mode) const {
    RequireMode(mode, AlgorithmMode::Decrypt);
    return tulnew<pk::IESDecAlg>(GetAgreement(), GetMAC());
}

std::unique_ptr<IAlgorithm> IESKey::CreateAlgorithm(AlgorithmMode mode, const Blob& recipient) const {
    RequireMode(mode, AlgorithmMode::Encrypt);
    // Takes only the agreement key out of the recipient's exported key, as the peer for the
    // derivation. The recipient's MAC key is not read: the tag is made with this key's MAC, so
    // both sides must be set to the same one.
    return tulnew<pk::IESEncAlg>(GetAgreement(), GetMAC(), BERCoder::Decode(recipient)[1][kAgreementKey].Export());
}

IMACKey& IESKey::GetMAC() const {
    // The member is mutable so that a const method can fill it. The first call on a fresh key is
    // therefore a write, which matters when threads share the key.
    if (!mac_) mac_ = As<IMACKey>(KeyReg::CreateKey("HashMAC"), "bad mac", "IESKey::GetMAC");
    return *mac_;
}

IAgreementKey& IESKey::GetAgreement() const {
    if (!agreement_) {
        agreement_ = As<IAgreementKey>(KeyReg::CreateKey("ECDH"), "bad keyagreement", "IESKey::GetAgreement");
    }
    return *agreement_;
}

}  // namespace tul
