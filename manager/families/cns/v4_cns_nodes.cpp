/*
 * Builds the tree's nodes for a CNS card from what the library token holds and what the card
 * answers. The system container fills a single key pair: the certificate and public key need no
 * login, while the private key's node marks that a login has taken place. Whether the
 * authentication key exists and whether the profile is closed is asked of the token inside the
 * enabling conditions, so commands follow the card's state without new nodes. After a change,
 * Renew drops the pair and builds it again. The remaining nodes take their rows from a record, a
 * library key or a row of the file layout.
 */
#include "manager/families/cns/v4_cns_nodes.h"

#include "lib/cards/configuration.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "manager/families/cns/v4_cns.h"

namespace manager {
namespace {

using tul::KeyParam;

/// The ID of the authentication key's nodes, and the setting that renames it.
constexpr std::string_view kAuthenticationKeyId = "BSO_Kpri_P11";

/// The authentication key: the library token's first key.
tul::IKey* AuthenticationKey(V4CNSzrToken& token) {
    // The count is checked before the key is fetched, and the directory index after it, since
    // another key may stand at that position. Callers must expect null.
    tul::V4CNSProfile& profile = token.GetCNSProfile();
    if (profile.GetTokenKeyCount() <= tul::V4CNSProfile::kAuthenticationKey) return nullptr;
    tul::IKey& key = profile.GetTokenKey(tul::V4CNSProfile::kAuthenticationKey);
    return key.GetParam(KeyParam::DirectoryIndex) == tul::V4CNSProfile::kAuthenticationKeyIndex ? &key : nullptr;
}

const tul::CNSFile& CardCertificateFile() {
    return tul::CNSFileOf(tul::CNSObject::CardCertificate);
}

/// EF.C_Carta: the certificate and the zeros that fill the file.
class V4CNSSystemCertificate : public CertificateNode {
public:
    // The ID is the one that both key nodes of the pair show, so a renaming setting changes all
    // three alike.
    V4CNSSystemCertificate(V4CNSzrToken& token, Blob content) : CertificateNode(token, std::move(content)) {
        SetParam("Label", V4CNSzrToken::SystemKeyName(CardCertificateFile().name));
        SetParam("ID", V4CNSzrToken::SystemKeyName(kAuthenticationKeyId));
        AddCertificateParams();
        AddPlaceCommands(true);
    }
};

// This node stands even while the card has no authentication key, because it carries the commands
// that generate or import one. Describe then shows the key type at most.
class V4CNSSystemPrivateKey : public KeyNode {
public:
    explicit V4CNSSystemPrivateKey(V4CNSzrToken& token)
        : KeyNode(token, TypeName::PrivateKey, V4CNSzrToken::SystemKeyName(tul::cns_key_objects::kName)),
          token_(token) {
        SetParam("Label", GetLabel());
        SetParam("ID", V4CNSzrToken::SystemKeyName(kAuthenticationKeyId));
        Describe();
        Menu menu = PrivateKeyMenu();
        // Inserting at end() - 1 puts both commands before the last entry of the common menu,
        // which therefore must not be empty.
        menu.insert(menu.end() - 1, {{Command::GenerateAuthenticationKey, "&Generate private key"},
                                     {Command::ImportAuthenticationKey, "&Import private key from pfx file"}});
        SetMenus(menu);
        // Evaluated whenever a command's state is asked, not once here, so a login or logout takes
        // effect on the existing node.
        const auto open = [this] { return IsLoggedIn() && !token_.IsProfileClosed(); };
        EnableIf({Command::RequestCertificate, Command::CreateSelfSignedCertificate},
                 [this, open] { return open() && token_.HasAuthenticationKey(); });
        // Generation is offered only while there is no key, whereas the import below may also
        // replace an existing one.
        EnableIf({Command::GenerateAuthenticationKey},
                 [this, open] { return open() && !token_.HasAuthenticationKey(); });
        EnableIf({Command::ImportAuthenticationKey}, open);
        // Testing the key changes nothing on the card, so a closed profile does not rule it out.
        EnableIf({Command::CheckPrivateKey}, [this] { return IsLoggedIn() && token_.HasAuthenticationKey(); });
    }

    // The library may list the key before the card has one, so the card's answer decides whether
    // commands get it.
    tul::IKey* GetTokenKey() override { return token_.HasAuthenticationKey() ? AuthenticationKey(token_) : nullptr; }

private:
    void Describe() {
        const tul::IKey* key = AuthenticationKey(token_);
        if (!key) return;
        SetParam("Key type", "RSA");
        if (!token_.HasAuthenticationKey()) return;
        SetParam("Key usage", KeyUsageText(key->GetParam(KeyParam::Usage)));
        // The size comes from a read that may fail, and Attempt keeps such a failure from costing
        // the whole node.
        SetParam("Key size", Attempt([key] { return KeySizeText(key->GetParam(KeyParam::KeySize)); }));
    }

    V4CNSzrToken& token_;
};

class V4CNSSystemPublicKey : public KeyNode {
public:
    /// Throws while the card has no authentication key.
    explicit V4CNSSystemPublicKey(V4CNSzrToken& token)
        : KeyNode(token, TypeName::PublicKey, V4CNSzrToken::SystemKeyName(tul::cns_key_objects::kName)) {
        SetParam("Label", GetLabel());
        SetParam("ID", V4CNSzrToken::SystemKeyName(kAuthenticationKeyId));
        SetParam("Key type", "RSA");
        // A public key node without a key would have no modulus to show. The exception ends the
        // construction, and the container's pair stays without this node.
        const tul::IKey* key = AuthenticationKey(token);
        if (!key || !token.HasAuthenticationKey()) {
            throw tul::SmartcardException("no authentication key", "V4CNSSystemPublicKey");
        }
        AddRsaParams(*key);
    }
};

/// The node's name of a file, which is also the name of the setting that renames it.
std::string ManagerName(const tul::CNSFile& file) {
    return std::string(file.managerName.empty() ? file.name : file.managerName);
}

// A missing setting and an empty one both give the fallback, so a name can't be set to nothing.
std::string SettingOr(const char* name, std::string_view fallback) {
    std::string value = tul::ReadRegistryString(name).value_or("");
    return value.empty() ? std::string(fallback) : value;
}

}  // namespace

V4CNSzrPrivateKey::V4CNSzrPrivateKey(V4CNSzrToken& token, size_t index) : qvPrivateKey(token, index, RecordRowsOnly{}) {
    // The cast gives null both when the token holds no key for this record and when the key is of
    // another class. The rows of the record then stand alone.
    const auto* key = dynamic_cast<const tul::V4CNSKey*>(token.FindCardKey(index));
    if (!key) return;
    int32_t bits = 0;
    // A size that can't be read is none.
    Attempt([&] { bits = key->GetParam(KeyParam::KeySize); });
    if (bits == 0) return;
    SetParam("Key usage", KeyUsageText(key->GetParam(KeyParam::Usage)));
    SetParam("Key size", KeySizeText(bits));
}

V4CNSzrPublicKey::V4CNSzrPublicKey(V4CNSzrToken& token, size_t privateKeyIndex)
    : qvPublicKey(token, privateKeyIndex, RecordRowsOnly{}) {
    const tul::ProfileDirectoryEntry entry = record_.GetEntry();
    // The entry may describe something other than a public key, or a key that is not RSA, whose
    // value would not have the two parts read below.
    if (entry.type != tul::ProfileObjectType::PublicKey || GetKeyType() != CKK_RSA) return;
    // Without its node, deleting the container would leave the record behind.
    Attempt([&] {
        // The decoded value holds the modulus first and the exponent second. Both are read under
        // one Attempt, so a failure leaves the node with the rows it already has.
        const tul::BERCoder key = tul::BERCoder::Decode(record_.Open().ReadPublicKeyObj(entry.valueRecord));
        SetParam("Modulo", tul::blob2hex(key[0].getValue()));
        SetParam("Public exponent", tul::blob2hex(key[1].getValue()));
    });
}

V4CNSSystemSecretKey::V4CNSSystemSecretKey(V4CNSzrToken& token, tul::IKey& key)
    : KeyNode(token, TypeName::SecretKey), key_(key) {
    const tul::BlockCipherKeyInfoRecord info(key.GetBlobParam(KeyParam::KeyInfo));
    SetLabel(SettingOr(info.label.c_str(), info.label));
    SetParam("Label", GetLabel());
    SetParam("Algorithm", info.cipherName);
    // The record counts bytes and the row shows bits: a length of 24 gives 192.
    SetParam("Key size", KeySizeText(static_cast<int32_t>(info.keyLength * 8)));
    SetMenus({{Command::SetSecretKey, "&Set Secret Key"}});
    // The row is looked up by the card's own label, not by the one a setting may have put in its
    // place, or a renamed key would lose its command.
    const tul::CNSKey* row = tul::FindCNSKey(info.label);
    const bool settable = row && row->smAlgorithm != 0;
    // Whether the key can be set is fixed when the node is made and captured by value; the login
    // is asked each time.
    EnableIf({Command::SetSecretKey}, [this, settable] { return settable && IsLoggedIn(); });
    Enable({Command::Delete, Command::CheckSecretKey}, When::Never);
}

// The node keeps references to the token and to the layout's row, so both must outlive it.
V4CNSzrSystemData::V4CNSzrSystemData(V4CNSzrToken& token, const tul::CNSFile& file)
    : DataNode(token, SettingOr(ManagerName(file).c_str(), ManagerName(file))), token_(token), file_(file) {
    SetParam("Label", GetLabel());
    SetParam("Application", SettingOr(tul::kCNSApplication, tul::kCNSApplication));
    SetMenus({{Command::UpdateData, "&Update Data"}, {Command::ExportDataValue, "Export Data &Value"}});
    // Three cases: a file that closing the profile fixes needs a login and an open profile, one
    // that stays writable may need just the login, and the rest can be updated at any time.
    if (!tul::StaysWritable(file)) {
        EnableIf({Command::UpdateData}, [this] { return IsLoggedIn() && !token_.IsProfileClosed(); });
    } else if (tul::WriteNeedsLogin(file)) {
        Enable({Command::UpdateData}, When::LoggedIn);
    } else {
        Enable({Command::UpdateData}, When::Always);
    }
}

bool V4CNSzrSystemData::IsPrivate() {
    return tul::ReadNeedsLogin(file_) && token_.IsProfileClosed();
}

void V4CNSzrSystemData::RenewLogin() {
    // Secure messaging authorises some writes, which need no login.
    if (IsLoggedIn()) DataNode::RenewLogin();
}

Blob V4CNSzrSystemData::ReadValue() {
    return token_.GetCNSProfile().ReadFile(file_);
}

void V4CNSzrSystemData::WriteValue(const Blob& value) {
    token_.GetCNSProfile().WriteFile(file_, value);
}

// A file keeps its size: 3 bytes written to a file of 10 leave 7 older ones behind them, so the
// written value alone would show too little.
Blob V4CNSzrSystemData::ValueAfterWrite(const Blob& /*written*/) {
    // What is left of a longer content follows what was written.
    return ReadValue();
}

bool V4CNSzrSystemData::SetValue(const Blob& value) {
    if (DataNode::SetValue(value)) return true;
    return Fail("Invalid system data object.");
}

V4CNSSystemContainer::V4CNSSystemContainer(V4CNSzrToken& token)
    : ContainerNode(token, V4CNSzrToken::SystemKeyName("BSO_Kpri_CSP")), token_(token) {
    Enable({Command::SetDefaultContainer, Command::ChangeContainerLabel, Command::Delete}, When::Never);
}

// Only missing nodes are created, so repeated calls keep what is there. The certificate and the
// public key are tried separately, and a failure of one does not stop the other.
void V4CNSSystemContainer::CreatePublicNodes() {
    KeyPair& pair = GetPairs().front();
    if (!pair.certificate) {
        Attempt([&] {
            Blob content = token_.GetCNSProfile().ReadFile(CardCertificateFile());
            // An empty file has no certificate to show.
            tul::Certificate decoded("X509");
            decoded.Import(content);
            // The content is moved into the node only after the decoder has accepted it, and it
            // keeps the file's trailing zeros.
            pair.certificate = std::make_unique<V4CNSSystemCertificate>(token_, std::move(content));
        });
    }
    if (!pair.publicKey) TryToCreate<V4CNSSystemPublicKey>(pair.publicKey, token_);
}

void V4CNSSystemContainer::CreatePrivateKeyNodes() {
    KeyPair& pair = GetPairs().front();
    if (!pair.privateKey) TryToCreate<V4CNSSystemPrivateKey>(pair.privateKey, token_);
    // The public key is tried again because the token does not ask the card on every call, so an
    // earlier attempt may have missed a key that is there.
    if (!pair.publicKey) TryToCreate<V4CNSSystemPublicKey>(pair.publicKey, token_);
}

void V4CNSSystemContainer::Renew(const std::optional<Blob>& cardCertificate) {
    KeyPair& pair = GetPairs().front();
    // Must be read before the pair is cleared, since the private key's node is the sign that the
    // private nodes were shown.
    const bool loggedIn = pair.privateKey != nullptr;
    pair = {};
    // Set before CreatePublicNodes, which then finds a certificate in place and does not read the
    // file.
    if (cardCertificate) pair.certificate = std::make_unique<V4CNSSystemCertificate>(token_, *cardCertificate);
    CreatePublicNodes();
    if (loggedIn) CreatePrivateKeyNodes();
}

Blob V4CNSSystemContainer::FitToCardFile(V4CNSzrToken& token, const Blob& certificate) {
    tul::Certificate("X509").Import(certificate);
    Blob content = token.GetCNSProfile().ReadFile(CardCertificateFile());
    // Equal sizes still fit, with no zeros added.
    if (certificate.size() > content.size()) {
        throw tul::SmartcardException("Can't write certificate, not enough memory in certificate file.",
                                      "V4CNSSystemContainer::StoreCertificate");
    }
    // The zeros end what is left of a longer certificate.
    const size_t size = content.size();
    // The file's size is kept aside because the assignment replaces it. A certificate of 900 bytes
    // for a file of 2048 gets 1148 zeros.
    content = certificate;
    content.resize(size);
    return content;
}

// Expects content from FitToCardFile, since nothing is checked or filled here. The PIN is required
// first, so without one no write is begun.
void V4CNSSystemContainer::StoreCertificate(V4CNSzrToken& token, const Blob& content) {
    token.RequireCachedPin();
    token.GetCNSProfile().WriteFile(CardCertificateFile(), content);
}

// The certificate is checked and fitted before anything is written, and the node is replaced only
// after the write. If a step throws, the pair keeps its old node. The new node gets the filled
// content, just as a reading of the file would give it.
bool V4CNSSystemContainer::WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin /*origin*/) {
    return Attempt([&] {
        Blob content = FitToCardFile(token_, certificate);
        StoreCertificate(token_, content);
        pair.certificate = std::make_unique<V4CNSSystemCertificate>(token_, std::move(content));
    });
}

void V4CNSSystemContainer::ThrowUnsupported() {
    throw tul::SmartcardException(kUnsupportedFunction, "V4CNSSystemContainer");
}

}  // namespace manager
