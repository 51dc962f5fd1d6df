/*
 * Builds the tree nodes for the keys and certificates of a GDO card and carries their deletions
 * and certificate writes to the library's profile. A container starts from one key object, makes
 * the public key node and looks up a certificate with the same ID; the private key node follows in
 * a separate call. The nodes keep references and pointers to the profile's objects and keys, so
 * these must outlive them. Operations that change the card ask for the cached PIN first.
 */
#include "manager/families/gdo/nodes.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"
#include "lib/math/integer.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

namespace gdo = tul::gdo;
using tul::KeyParam;

// Casts to a reference, so a token with another profile ends in std::bad_cast and not in a null
// pointer.
tul::M4SiemensProfile& ProfileOf(const tzToken& token) {
    return dynamic_cast<tul::M4SiemensProfile&>(token.GetCardToken());
}

Blob IdOf(const tul::GDOBaseObject& object) {
    return object.GetAttributeHex(gdo::kIdType);
}

std::string LabelOf(const tul::GDOBaseObject& object) {
    return std::string(tul::AsText(object.GetAttributeHex(gdo::kLabelType)));
}

/// The token's key of this object, or null. Not the first of its ID: two keys made within one second share one, and
/// each node acts on its own.
tul::M4SiemensKey* FindLibraryKey(tul::M4SiemensProfile& profile, const tul::RSAObject& object) {
    for (size_t i = 0; i < profile.GetTokenKeyCount(); ++i) {
        auto* key = dynamic_cast<tul::M4SiemensKey*>(&profile.GetTokenKey(i));
        if (key && key->GetObject() == &object) return key;
    }
    return nullptr;
}

}  // namespace

M4SiemensCertificate::M4SiemensCertificate(tzToken& token, tul::GDOBaseObject& object, bool inContainer)
    : CertificateNode(token, ProfileOf(token).ReadCertificate(object)), object_(object) {
    SetParam("Label", LabelOf(object));
    SetParam("ID", BlobToDisplayText(IdOf(object)));
    AddCertificateParams();
    AddPlaceCommands(inContainer);
}

void M4SiemensCertificate::DeleteObject() {
    GetToken()->RequireCachedPin();
    ProfileOf(*GetToken()).DeleteObjectFile(object_);
}

M4SiemensPrivateKey::M4SiemensPrivateKey(tzToken& token, tul::RSAObject& object)
    : KeyNode(token, TypeName::PrivateKey) {
    SetParam("Label", LabelOf(object));
    SetParam("ID", BlobToDisplayText(IdOf(object)));
    Attempt([&] { key_ = FindLibraryKey(ProfileOf(token), object); });
    // key_ stays null when no library key belongs to the object. The node is still shown, with
    // usage and size left blank, but DeleteObject then refuses.
    SetParam("Key usage", key_ ? KeyUsageText(key_->GetParam(KeyParam::Usage)) : "");
    SetParam("Key size", key_ ? KeySizeText(key_->GetParam(KeyParam::KeySize)) : "");
    SetMenus(PublicKeyMenu());
    Enable({Command::RequestCertificate, Command::CreateSelfSignedCertificate}, When::LoggedIn);
}

void M4SiemensPrivateKey::DeleteObject() {
    if (!key_) throw tul::SmartcardException("wrong key", "M4SiemensProfile::DeleteKey");
    GetToken()->RequireCachedPin();
    ProfileOf(*GetToken()).DeleteKey(*key_);
}

M4SiemensPublicKey::M4SiemensPublicKey(tzToken& token, const tul::RSAObject& object)
    : KeyNode(token, TypeName::PublicKey) {
    SetParam("Label", LabelOf(object));
    SetParam("ID", BlobToDisplayText(IdOf(object)));
    // The decoded sequence holds the modulus first and the public exponent second. A failure here
    // leaves the constructor, and the container decides whether it may go without this node.
    const tul::BERCoder key = tul::BERCoder::Decode(ProfileOf(token).ReadPublicKey(object));
    AddRsaParams(*tul::MakeRSAPublicKey(key[0].getValue(), key[1].getValue()));
}

// The base is built before identifier_ is set, so the title reads the ID from the object itself.
// identifier_ is a copy and keeps the container's name whatever later becomes of the object.
M4SiemensContainer::M4SiemensContainer(tzToken& token, tul::RSAObject& object, Source source)
    : ContainerNode(token, "Container: " + BlobToDisplayText(IdOf(object))),
      object_(object),
      identifier_(IdOf(object)) {
    SetParam("Label", BlobToDisplayText(identifier_));
    if (source == Source::JustWritten) {
        GetPair().publicKey = std::make_unique<M4SiemensPublicKey>(token, object_);
    } else {
        TryToCreate<M4SiemensPublicKey>(GetPair().publicKey, token, object_);
    }
    ShowCertificate();
    SetMenus({{Command::Delete, "&Delete Container"}});
    Enable({Command::Delete}, When::LoggedIn);
}

void M4SiemensContainer::ShowCertificate() {
    // Makes repeated calls harmless: an import calls this for every container of its ID, including
    // those that already show a certificate.
    if (GetPair().certificate) return;
    const tul::GDOObjectSequence* certificates = ProfileOf(*GetToken()).FindSequence(gdo::kCertificates);
    for (size_t i = 0; certificates && i < certificates->GetCount(); ++i) {
        tul::GDOBaseObject& certificate = certificates->GetGDOObject(i);
        // A freed object doesn't count, even if its ID matches. Two containers with the same ID
        // both stop at the same object and show the same certificate.
        if (certificate.IsInUse() && IdOf(certificate) == identifier_) {
            GetPair().certificate = std::make_unique<M4SiemensCertificate>(*GetToken(), certificate, true);
            return;
        }
    }
}

bool M4SiemensContainer::AwaitsCertificate(const Blob& id, const Blob& modulus) {
    // Settled without the card where possible; only a container that passes both tests has its
    // public key read.
    if (GetPair().certificate || identifier_ != id) return false;
    try {
        const tul::BERCoder key = tul::BERCoder::Decode(ProfileOf(*GetToken()).ReadPublicKey(object_));
        // Compared as numbers, so that a leading zero octet, as in 00 C3 against C3, makes no
        // difference.
        return tul::Integer::FromOctetString(key[0].getValue()) == tul::Integer::FromOctetString(modulus);
    } catch (const std::exception& error) {
        // A public key that does not read is another's.
        if (tul::IsDeviceFailure(error)) throw;
        // A device failure has been thrown on by now: taken for a mismatch, it would let the
        // import go on and write the key a second time.
        return false;
    }
}

void M4SiemensContainer::CreatePrivateKeyNodes() {
    TryToCreate<M4SiemensPrivateKey>(GetPair().privateKey, *GetToken(), object_);
}

bool M4SiemensContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) {
    return Attempt([&] {
        tul::M4SiemensProfile& profile = ProfileOf(*GetToken());
        GetToken()->RequireCachedPin();
        // The translated label is what the card stores, so its text depends on the language in
        // use; certificates are matched to keys by ID, not by label.
        const char* label = origin == CertificateOrigin::SelfSigned ? "Self signed Certificate" : "user certificate";
        tul::GDOBaseObject& object = profile.StoreCertificate(certificate, Blob(Translate(label)), identifier_);
        // The new node reads the certificate back from the card, and the pair keeps its former
        // node until that has succeeded.
        pair.certificate = std::make_unique<M4SiemensCertificate>(*GetToken(), object, true);
    });
}

}  // namespace manager
