/*
 * Runs a token on a chip whose application holds a GDO directory file that lists certificates,
 * PINs and RSA keys. Construction parses the directory into gdo_ and fills the token's lists from
 * it; keys and certificates keep pointers to its objects. A change works on the card's files
 * first, then on the directory in memory, and writes the directory to the card last. Changing
 * wraps these steps and puts the old directory back when one fails. Objects marked free are used
 * again before new ones are made.
 */
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "lib/cards/device_failure.h"

#include <algorithm>
#include <optional>

#include "lib/cards/encoding/card_values.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/cards/os/card_os_kind.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/status_words.h"
#include "lib/core/allocation.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kApplication = kCardOSGDOApplication;
using gdo::kDirectoryFile;
constexpr uint16_t kPublicKeyFileSize = cardos_key_df::kPublicKeyRecordsSize;
constexpr uint8_t kPinOffset = 0x80;
constexpr uint8_t kUsageBits = 0x03;
constexpr uint8_t kSignAndDecipher = 0x03;
constexpr size_t kFileIdSize = 2;
constexpr size_t kMaxShortData = 255;
/// What the card OS writes of a file in one command.
constexpr size_t kPiece = 0x7F;
constexpr auto kUserPinLabel = "PIN";
constexpr auto kPukLabel = "PUK";

/// The security environment that a key's DF restores before its key is named.
constexpr uint8_t kSecurityEnvironment = 0x40;
// The three FF bytes at offsets 6 to 8 only hold places: GenerateKeyPair puts the key's number at
// 6 and the two id bytes of the public-key file at 7 and 8.
constexpr auto kGenerate = "004600000820FFFFFF00000018";
constexpr size_t kGenerateKeyAt = 6;
constexpr size_t kGenerateFileAt = 7;
const Blob kKeyAccess(8, 0x01);
const Blob kNoSecureMessaging(16, 0xFF);
/// A record holds a tag, two length bytes, the zero and the magnitude.
constexpr size_t kRecordOverhead = 4;

// Drops leading zeros, so 00 01 02 and 01 02 compare as the same number. A number of zeros only
// becomes empty.
Blob Magnitude(const Blob& number) {
    const auto first = std::find_if(number.begin(), number.end(), [](uint8_t byte) { return byte != 0; });
    return Blob(first, number.end());
}

bool SameMagnitude(const Blob& a, const Blob& b) {
    return Magnitude(a) == Magnitude(b);
}

/// The object control information of a private key part, with the key's number.
Blob PrivateKeyObject(const CardOSKeyObject& object, uint8_t keyNumber, const Blob& component) {
    return CardOS::BuildOCI(object, keyNumber, kKeyAccess, CardOS::EncodeKeyComponent(component), kNoSecureMessaging);
}

/// Every length of the records and objects is one byte, and each goes in one short command.
bool FitsOneCommand(size_t size) {
    return size <= kMaxShortData;
}

/// The file id of the key's public-key record file.
Blob PublicKeyFile(const GDOBaseObject& key) {
    // The key's public-key attribute is itself a directory object, and its id is the file's.
    return PublicKeyObject(key.GetAttribute(gdo::kPublicKey)).GetAttribute(gdo::kId);
}

uint8_t KeyNumberOf(const GDOBaseObject& key) {
    const Blob id = key.GetAttribute(gdo::kId);
    return id.empty() ? 0 : id[0];
}

int32_t UsageOf(const GDOBaseObject& object) {
    const Blob usage = object.GetAttribute(gdo::kUsage);
    return usage.empty() ? 0 : usage[0] & kUsageBits;
}

std::string Numbered(std::string_view text, size_t number) {
    return std::string(text) + " " + std::to_string(number);
}

}  // namespace

// The key

M4SiemensKey::M4SiemensKey(SCardToken& token, int32_t usage, int32_t keyNumber, RSAObject* object)
    : TokenKey(token, usage, keyNumber), object_(object) {}

std::unique_ptr<IKey> M4SiemensKey::Clone() const {
    return tulnew<M4SiemensKey>(*this);
}

M4SiemensProfile& M4SiemensKey::Profile() const {
    auto* profile = dynamic_cast<M4SiemensProfile*>(&token_);
    if (!profile) throw SmartcardException("bad token.", "M4SiemensKey::Generate");
    return *profile;
}

void M4SiemensKey::Generate(IRNGAlg* /*generator*/) {
    if (usage_ != 0) throw SmartcardException("key exists already.", "M4SiemensKey::Generate");
    M4SiemensProfile& profile = Profile();
    // The PIN comes first, so a wrong one stops everything before an object is taken or a file
    // made. The key listed in the token is a second one, with the usage and number read from the
    // object.
    profile.VerifyUserPin(pinValue_);
    RSAObject& object = profile.GenerateKeyObject();
    object_ = &object;
    profile.AddTokenKey(tulnew<M4SiemensKey>(profile, UsageOf(object), KeyNumberOf(object), &object));
}

void M4SiemensKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    constexpr auto kWhere = "M4SiemensKey::ManageSecurityEnvironment";
    if (!object_) throw SmartcardException("MSE failure (Mode SET)", kWhere);
    // The order matters: the environment is restored from the key's own DF, so that is selected
    // first, and the key is then named in the restored environment.
    Profile().SelectPlace(*object_);
    ISCardAccess& card = GetCardOS().GetCardAccess();
    const StatusWord restored = card.SendAPDU(cardos_mse::Restore(kSecurityEnvironment));
    // The card's refusal is told without its status; a failure of the card's own with it, as one.
    ThrowCardFailure(restored, "MSE failure (Mode SET)", kWhere);
    if (!sw::IsSuccess(restored)) throw SmartcardException("MSE failure (Mode SET)", kWhere);
    const StatusWord status = card.SendAPDU(cardos_mse::SetKey(cardos_mse::kCipher, static_cast<uint8_t>(keyNumber_)));
    if (!sw::IsSuccess(status)) throw SmartcardException("MSE failure (Mode RESTORE)", kWhere, status);
}

Blob M4SiemensKey::ReadPublicKey() const {
    // The key takes the records as they come.
    return Profile().ReadPublicKey(*object_, CardOS::PublicKeyRecords::InOrder);
}

IKey* M4SiemensKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    if (!object_) return nullptr;
    // A key that was read is kept, so later calls don't go to the card; the fallback's null is not
    // kept, and the next call reads again.
    return ReadOr(
        [&] {
            // The modulus comes first and the public exponent second, the order in which
            // ImportKeypair hands them over for writing.
            const BERCoder key = BERCoder::Decode(ReadPublicKey());
            return KeepPublicKey(MakeRSAPublicKey(key[0].getValue(), key[1].getValue()));
        },
        []() -> IKey* { return nullptr; });
}

Blob M4SiemensKey::GetCertificate() const {
    if (!certificate_.empty() || !object_) return certificate_;
    const BERCoder key = BERCoder::Decode(ReadPublicKey());
    // The certificate that belongs to the key is the one with the same modulus and exponent,
    // whatever its id. Only a hit is kept, so a certificate written later is still found by the
    // next call.
    for (size_t i = 0; i < token_.GetCertificateCount(); ++i) {
        const Blob der = token_.GetCertificate(i).value;
        const auto certified = Certificate("X509", der).CreatePublicKey();
        if (SameMagnitude(certified->GetBlobParam(KeyParam::Modulus), key[0].getValue()) &&
            SameMagnitude(certified->GetBlobParam(KeyParam::PublicKey), key[1].getValue())) {
            return certificate_ = der;
        }
    }
    return {};
}

Blob M4SiemensKey::GetKeyReference() const {
    return object_ ? object_->GetAttributeHex(gdo::kIdType) : Blob();
}

// Reading the card

M4SiemensProfile::M4SiemensProfile(CardOS_M4& os) : SCardToken(os), m4_(os) {
    // The three loads read the directory that initGDO parses, so it comes first.
    initGDO();
    LoadCertificates();
    LoadPINs();
    LoadKeys();
}

void M4SiemensProfile::initGDO() {
    const Guard guard(*this);
    try {
        m4_.SelectApp(hex2blob(kApplication));
        gdo_ = std::move(gdo::DirectoryFile(m4_.ReadBinary(kDirectoryFile)).directory);
    } catch (const Exception&) {
        throw SmartcardException("no GDO file", "M4SiemensProfile::initGDO");
    }
}

void M4SiemensProfile::SelectPlace(const GDOBaseObject& object) {
    const Blob aid = object.GetAttribute(gdo::kAid);
    const Blob path = object.GetAttribute(gdo::kPath);
    // The application goes first, because selecting it moves the card away from a path selected
    // before. An object may lack either, and with neither the card stays where it is.
    if (!aid.empty()) m4_.SelectApp(aid);
    if (!path.empty()) m4_.SelectFile(SelectType::Path, path);
}

Blob M4SiemensProfile::ReadPublicKey(const RSAObject& object, CardOS::PublicKeyRecords records) {
    // Another program's commands between the selection and the reads would move the card's current file and record.
    const TransactionGuard transaction(GetCardAccess());
    SelectPlace(object);
    m4_.SelectFile(SelectType::Path, PublicKeyFile(object));
    return m4_.ReadRecordPublicKey("M4SiemensKey::GetPublicKey", records);
}

void M4SiemensProfile::LoadCertificates() {
    const Guard guard(*this);
    const GDOObjectSequence* certificates = FindSequence(gdo::kCertificates);
    if (!certificates) return;
    for (size_t i = 0; i < certificates->GetCount(); ++i) {
        GDOBaseObject& object = certificates->GetGDOObject(i);
        if (!object.IsInUse()) continue;
        try {
            AddCertificate(object, {UsageOf(object), ReadCertificate(object)});
        } catch (const SmartcardException& error) {
            if (!pkcs15::IsMissingFile(error)) throw;
            // A card pulled between deleting the file and writing the directory: the object is free, and the next
            // certificate written takes it.
            object.SetAttributeByte(gdo::kState, gdo::kFreed);
        }
    }
}

void M4SiemensProfile::LoadPINs() {
    const Guard guard(*this);
    const GDOObjectSequence* pins = FindSequence(gdo::kPins);
    if (!pins) return;
    for (size_t i = 0; i < pins->GetCount(); ++i) {
        const GDOBaseObject& object = pins->GetGDOObject(i);
        const Blob id = object.GetAttribute(gdo::kId);
        const Blob label = object.GetAttribute(gdo::kLabel);
        // The id carries the reference plus 0x80: an id of 0x81 gives reference 0x01. The cast
        // wraps, so an object without an id gives 0x80.
        const auto reference = static_cast<uint8_t>((id.empty() ? 0 : id[0]) - kPinOffset);
        if (label == Blob(std::string_view(kUserPinLabel))) {
            pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, reference,
                                             object.GetAttribute(gdo::kAid)));
        } else if (label == Blob(std::string_view(kPukLabel))) {
            // The PUK becomes the token's SO PIN, the kind that VerifyPIN1, ChangePIN1 and
            // UnblockPIN2 look for.
            pins_.push_back(
                tulnew<SCardPIN>(*this, PinKind::SO, pin_flag::Unblocks, reference, object.GetAttribute(gdo::kAid)));
        }
    }
}

void M4SiemensProfile::LoadKeys() {
    const Guard guard(*this);
    GDOObjectSequence* keys = FindSequence(gdo::kRsaKeys);
    if (!keys) return;
    for (size_t i = 0; i < keys->GetCount(); ++i) {
        // Objects of another type are passed over. The token key keeps a pointer into the
        // directory, so the object must outlive it.
        auto* object = dynamic_cast<RSAObject*>(&keys->GetGDOObject(i));
        // An object whose private key is gone still holds its public key.
        if (!object || !(object->IsInUse() || object->State() & gdo::kPublicOnly)) continue;
        keys_.push_back(tulnew<M4SiemensKey>(*this, UsageOf(*object), KeyNumberOf(*object), object));
    }
}

// What the token tells

TokenState M4SiemensProfile::GetTokenState() {
    const Lock lock(lock_);
    // Judged by the certificates alone: a card with keys but no certificate tells NoKeys.
    return certificates_.empty() ? TokenState::NoKeys : TokenState::HasKeys;
}

std::string M4SiemensProfile::GetProfileName() {
    const Lock lock(lock_);
    if (profileName_.empty()) profileName_ = m4_.GetName() + " GDO profile";
    return profileName_;
}

std::unique_ptr<IKey> M4SiemensProfile::NewKey(KeyKind /*kind*/) {
    // A blank key: usage 0 is what Generate asks for, and until it has run the key has no object
    // in the directory.
    return tulnew<M4SiemensKey>(*this, 0, 0, nullptr);
}

SizeRange M4SiemensProfile::PinLengths(std::string_view label) {
    const GDOObjectSequence* pins = FindSequence(gdo::kPins);
    for (size_t i = 0; pins && i < pins->GetCount(); ++i) {
        const GDOBaseObject& object = pins->GetGDOObject(i);
        // The first object with the label decides, and a limit it lacks counts as 0. Without such
        // an object the range is the default one.
        if (object.GetAttribute(gdo::kLabel) != Blob(label)) continue;
        const Blob min = object.GetAttribute(gdo::kMinLen);
        const Blob max = object.GetAttribute(gdo::kMaxLen);
        return {min.empty() ? 0u : min[0], max.empty() ? 0u : max[0]};
    }
    return {};
}

SizeRange M4SiemensProfile::GetUserPinLengths() {
    return PinLengths(kUserPinLabel);
}

SizeRange M4SiemensProfile::GetSOPinLengths() {
    return PinLengths(kPukLabel);
}

// PINs

ITokenPIN& M4SiemensProfile::getUserPIN(PinKind kind) {
    for (const auto& pin : pins_) {
        if (pin->GetKind() == kind) return *pin;
    }
    throw SmartcardException("no user pin", "M4SiemensProfile::getUserPIN");
}

void M4SiemensProfile::VerifyPIN2(const Blob& value) {
    getUserPIN(PinKind::User).VerifyPin(value);
}

void M4SiemensProfile::VerifyPIN1(const Blob& value) {
    getUserPIN(PinKind::SO).VerifyPin(value);
}

void M4SiemensProfile::ChangePIN2(const Blob& oldValue, const Blob& newValue) {
    getUserPIN(PinKind::User).ChangePin(oldValue, newValue);
}

void M4SiemensProfile::ChangePIN1(const Blob& oldValue, const Blob& newValue) {
    getUserPIN(PinKind::SO).ChangePin(oldValue, newValue);
}

void M4SiemensProfile::UnblockPIN2(const Blob& puk, const Blob& newValue) {
    getUserPIN(PinKind::User).UnlockPin(getUserPIN(PinKind::SO), puk, newValue);
}

// The directory

template <class Operation>
decltype(auto) M4SiemensProfile::Changing(Operation&& operation) {
    // Runs an operation that changes the directory, and may be nested. Each level exports the
    // directory as it found it and restores the memory from that on an exception; the outermost
    // level also puts the card's directory back, but only when a write had begun. In
    // StoreCertificate, for example, the inner change has written the directory by the time
    // AddCertificate runs, so an exception there makes the outer level write the old content
    // again.
    const Guard guard(*this);
    const Blob before = gdo_->Export();
    const bool outer = !changing_;
    // Clears both flags when the outermost level leaves, by return or by exception. It is declared
    // before the try block, so its destructor runs after the handler has read directoryWritten_.
    struct Change {
        bool& changing;
        bool& written;
        const bool outer;
        ~Change() {
            if (outer) changing = written = false;
        }
    } change{changing_, directoryWritten_, outer};
    changing_ = true;
    try {
        return operation();
    } catch (...) {
        gdo_->Restore(before);
        if (outer) {
            // A directory written in part would not open again: the card takes the old one back, if it can.
            if (directoryWritten_) {
                try {
                    WriteDirectory(before);
                } catch (const Exception&) {
                    // The change's own error is the one to report.
                }
            }
        }
        throw;
    }
}

void M4SiemensProfile::WriteDirectory(const Blob& content) {
    // The operation may have left the card in the DF of a key or certificate, so the application
    // is selected again.
    m4_.SelectApp(hex2blob(kApplication));
    // Read anew: what the writes leave out must be what the card holds, whatever another program has written.
    const Blob bytes = m4_.ReadBinary(kDirectoryFile);
    std::optional<gdo::DirectoryFile> file;
    try {
        file.emplace(bytes);
    } catch (const SmartcardException&) {
        // Neither the start nor a copy holds a directory: the card refused a write part of the way.
        m4_.UpdateBinary(kDirectoryFile, content, 0);
        return;
    }
    for (const gdo::DirectoryFile::Piece& piece : file->WritesOf(content, kPiece)) {
        m4_.UpdateBinary(kDirectoryFile, piece.bytes, static_cast<uint16_t>(piece.offset));
    }
}

void M4SiemensProfile::WriteGDO() {
    const Guard guard(*this);
    const Blob content = gdo_->Export();
    // Set before the write, so that one that breaks off halfway counts too and Changing puts the
    // old directory back. Outside a Changing it stays false, as no level is there to undo the
    // write.
    directoryWritten_ = changing_;
    WriteDirectory(content);
}

void M4SiemensProfile::SetAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id, bool key) {
    AttributeObject attributes;
    // A key's attributes hold the label before the id, a certificate's the id before the label.
    if (key) {
        attributes.SetAttributeHex(gdo::kLabelType, label);
        attributes.SetAttributeHex(gdo::kIdType, id);
    } else {
        attributes.SetAttributeHex(gdo::kIdType, id);
        attributes.SetAttributeHex(gdo::kLabelType, label);
    }
    // The new attributes replace the old value as a whole. WriteGDO then takes the entire
    // directory to the card, so callers set state and usage before they call this.
    object.SetAttribute(gdo::kAttributes, attributes.Export());
    WriteGDO();
}

void M4SiemensProfile::CreateKeyAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id) {
    Changing([&] {
        object.SetAttributeByte(gdo::kState, gdo::kFilled);
        object.SetAttributeByte(gdo::kUsage, kSignAndDecipher);
        // The default label counts the keys listed so far, and the new one is not among them yet:
        // with two keys it is "RSA key 2". An empty id is replaced by the digits of the local
        // time.
        SetAttributeObject(object, label.empty() ? Blob(Numbered("RSA key", keys_.size())) : label,
                           id.empty() ? GetLocalTimeDigits() : id, true);
    });
}

void M4SiemensProfile::CreateCertificateAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id) {
    Changing([&] {
        object.SetAttributeByte(gdo::kState, gdo::kFilled);
        object.SetAttributeByte(gdo::kUsage, kSignAndDecipher);
        // The same defaults as for a key. The very first certificate is called "certificate 0", as
        // StoreCertificate lists it only afterwards.
        SetAttributeObject(object, label.empty() ? Blob(Numbered("certificate", certificates_.size())) : label,
                           id.empty() ? GetLocalTimeDigits() : id, false);
    });
}

void M4SiemensProfile::RelabelKeyObject(GDOBaseObject& object, const Blob& label, const Blob& id) {
    Changing([&] { SetAttributeObject(object, label, id, true); });
}

void M4SiemensProfile::RelabelCertificateObject(GDOBaseObject& object, const Blob& label, const Blob& id) {
    Changing([&] { SetAttributeObject(object, label, id, false); });
}

// Certificates

Blob M4SiemensProfile::DecompressCertificate(const Blob& certificate) {
    // Unpacks nothing: bytes that parse as an X.509 certificate come back unchanged, and others
    // are refused as not supported. The parsed object serves only as a test.
    try {
        [[maybe_unused]] const Certificate parsed("X509", certificate);
    } catch (const Exception&) {
        throw SmartcardException("function not supported.", "M4SiemensProfile::DecompressCertificate");
    }
    return certificate;
}

Blob M4SiemensProfile::ReadCertificate(const GDOBaseObject& object) {
    // Another program's commands between the selection and the read would move the card's current file.
    const Guard guard(*this);
    SelectPlace(object);
    const Blob bytes = m4_.ReadBinary(object.GetAttribute(gdo::kId));
    return dynamic_cast<const CertObject*>(&object) ? DecompressCertificate(bytes) : bytes;
}

GDOBaseObject& M4SiemensProfile::getFreeCertSequence() {
    const Guard guard(*this);
    const GDOObjectSequence* certificates = FindSequence(gdo::kCertificates);
    if (!certificates)
        throw SmartcardException("no free certificate Sequence", "M4SiemensProfile::getFreeCertSequence");
    // Takes the first object not in use, and makes a new one only when there is none. A free
    // object stays free until CreateCertificateAttributeObject marks it, so two calls before that
    // give the same one.
    for (size_t i = 0; i < certificates->GetCount(); ++i) {
        GDOBaseObject& object = certificates->GetGDOObject(i);
        if (!object.IsInUse()) return object;
    }
    return gdo_->MakeNewObject(gdo::kCertificates);
}

GDOBaseObject& M4SiemensProfile::WriteCertificateFile(GDOBaseObject* object, const Blob& certificate) {
    // The file is created with a 16-bit size, and the cast below would cut a larger one.
    if (certificate.size() > UINT16_MAX) throw SmartcardException("bad size", "M4SiemensProfile::WriteCertificateFile");
    GDOBaseObject& target = object ? *object : getFreeCertSequence();
    // Keeps other programs' commands away from the selection, the creation and the write, which
    // all depend on the selected DF.
    const TransactionGuard transaction(GetCardAccess());
    const Blob fileId = target.GetAttribute(gdo::kId);
    SelectPlace(target);
    MakeCertificateFile(fileId, static_cast<uint16_t>(certificate.size()));
    m4_.UpdateBinary(fileId, certificate, 0);
    return target;
}

void M4SiemensProfile::MakeCertificateFile(const Blob& fileId, uint16_t size) {
    try {
        m4_.CreateEF(fileId, size, false);
        return;
    } catch (const SmartcardException& error) {
        // After a reader error no further command is tried, so it leaves before the admin phase is
        // opened.
        if (IsReaderError(error)) throw;
        // The refused CREATE FILE has left the chip in ADMINISTRATION; it goes back on every path.
        CardOSAdminPhase admin(m4_);
        if (error.code() != sw::FileExists) throw;
        // What a write cut short left in the file of a free object: it may be shorter than this certificate, longer,
        // or of another kind.
        m4_.DeleteEF(fileId);
        m4_.CreateEF(fileId, size, false);
        admin.Done();
    }
}

void M4SiemensProfile::RequireSameKey(const Blob& certificate, const M4SiemensKey& key) {
    // Compared without leading zeros, as the card and the certificate may pad their numbers
    // differently. A key whose public part can't be read counts as the wrong one.
    const auto certified = Certificate("X509", certificate).CreatePublicKey();
    const IKey* publicKey = key.GetPublicKey();
    if (!publicKey ||
        !SameMagnitude(certified->GetBlobParam(KeyParam::Modulus), publicKey->GetBlobParam(KeyParam::Modulus)) ||
        !SameMagnitude(certified->GetBlobParam(KeyParam::PublicKey), publicKey->GetBlobParam(KeyParam::PublicKey))) {
        throw SmartcardException("wrong key or certificate.", "M4SiemensProfile::WriteCertificate");
    }
}

void M4SiemensProfile::WriteCertificate(const Blob& certificate, const IKey* key) {
    const Guard guard(*this);
    Blob id;
    // A key of this class must match the certificate and lends it its id, which ties the two
    // together. For another key, or null, neither happens, and the empty id is later replaced by
    // the time digits.
    if (const auto* cardKey = dynamic_cast<const M4SiemensKey*>(key)) {
        RequireSameKey(certificate, *cardKey);
        id = cardKey->GetKeyReference();
    }
    StoreCertificate(certificate, {}, id);
}

void M4SiemensProfile::WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) {
    StoreCertificate(certificate, label, id);
}

GDOBaseObject& M4SiemensProfile::StoreCertificate(const Blob& certificate, const Blob& label, const Blob& id) {
    return Changing([&]() -> GDOBaseObject& {
        // The file is complete before the directory names it, and the list gets it last. A card
        // pulled in between holds a leftover file that no used entry lists, which
        // MakeCertificateFile clears away when the object is taken again.
        GDOBaseObject& object = WriteCertificateFile(nullptr, certificate);
        CreateCertificateAttributeObject(object, label, id);
        AddCertificate(object, {kSignAndDecipher, certificate});
        return object;
    });
}

void M4SiemensProfile::SetObjectState(GDOBaseObject& object, uint8_t state) {
    Changing([&] {
        object.SetAttributeByte(gdo::kState, state);
        WriteGDO();
    });
}

void M4SiemensProfile::AddCertificate(const GDOBaseObject& object, CertificateEntry entry) {
    // The two lists run in parallel: the same index means the same certificate, so they must grow
    // and shrink together.
    certificates_.push_back(std::move(entry));
    certificateObjects_.push_back(&object);
}

void M4SiemensProfile::DeleteObjectFile(GDOBaseObject& object) {
    const Guard guard(*this);
    // Tells the handler below whether the file has gone. From then on the rollback in Changing
    // would bring back an entry whose file no longer exists, so forget marks the object free
    // again.
    bool fileGone = false;
    // Read anew, an object whose file has gone is free and lists no certificate, whatever the directory says.
    const auto forget = [&] {
        object.SetAttributeByte(gdo::kState, gdo::kFreed);
        // The object's place in one list is the certificate's index in the other. For an object
        // that is not listed, only the state changes.
        const auto place = std::find(certificateObjects_.begin(), certificateObjects_.end(), &object);
        if (place == certificateObjects_.end()) return;
        certificates_.erase(certificates_.begin() + (place - certificateObjects_.begin()));
        certificateObjects_.erase(place);
    };
    try {
        Changing([&] {
            SelectPlace(object);
            CardOSAdminPhase admin(m4_);
            // A deletion cut short after the file had gone is finished by the next one.
            pkcs15::UnlessGone([&] { m4_.DeleteEF(object.GetAttribute(gdo::kId)); });
            fileGone = true;
            admin.Done();
            object.SetAttributeByte(gdo::kState, gdo::kFreed);
            WriteGDO();
        });
    } catch (const Exception&) {
        // Changing has restored the memory by now, so what forget does is not undone.
        if (fileGone) forget();
        throw;
    }
    forget();
}

// Keys

RSAObject& M4SiemensProfile::getFreeKeyObject() {
    constexpr auto kWhere = "M4SiemensProfile::getFreeKeyObject";
    const Guard guard(*this);
    const GDOObjectSequence* keys = FindSequence(gdo::kRsaKeys);
    if (!keys) throw SmartcardException("no free key object", kWhere);
    for (size_t i = 0; i < keys->GetCount(); ++i) {
        auto* object = dynamic_cast<RSAObject*>(&keys->GetGDOObject(i));
        // A free object is taken to have its DF already, so only its public-key file is made empty
        // for the new records.
        if (object && !object->IsInUse()) {
            EmptyPublicKeyFile(*object);
            return *object;
        }
    }
    RSAObject& object = gdo_->MakeNewRSAObject();
    const Blob path = object.GetAttribute(gdo::kPath);
    // Without this check the subtractions below would wrap for a short path.
    if (path.size() < kFileIdSize) throw SmartcardException("bad TokenObjects", kWhere);
    const Blob aid = object.GetAttribute(gdo::kAid);
    if (!aid.empty()) m4_.SelectApp(aid);
    // A path of 6 bytes gives a parent of 4 and a new DF of 2. A path of 2 bytes has no parent,
    // and the DF is made directly in the application.
    const Blob parent = path.slice(0, path.size() - kFileIdSize);
    if (!parent.empty()) m4_.SelectFile(SelectType::Path, parent);
    // A card pulled before an earlier generation had written the directory has the object's DF already, perhaps with
    // its public-key file: the DF is taken as it is and the file made empty again.
    pkcs15::OverLeftover([&] { m4_.CreateDF(path.slice(path.size() - kFileIdSize)); }, [&] { SelectPlace(object); });
    CardOSAdminPhase admin(m4_);
    const Blob file = PublicKeyFile(object);
    pkcs15::OverLeftover([&] { m4_.CreateRecordEF(file, kPublicKeyFileSize); },
                         [&] {
                             m4_.DeleteEF(file);
                             m4_.CreateRecordEF(file, kPublicKeyFileSize);
                         });
    m4_.SetAdminPhase();
    m4_.CreatePrivkeyOCIs(KeyNumberOf(object), kKeyBits);
    admin.Done();
    return object;
}

void M4SiemensProfile::GenerateKeyPair(RSAObject& object) {
    const Guard guard(*this);
    Blob command = hex2blob(kGenerate);
    const Blob file = PublicKeyFile(object);
    if (file.size() != kFileIdSize) throw SmartcardException("bad FID", "M4SiemensProfile::GenerateKeyPair");
    command[kGenerateKeyAt] = KeyNumberOf(object);
    command[kGenerateFileAt] = file[0];
    command[kGenerateFileAt + 1] = file[1];
    SelectPlace(object);
    // Declared outside the block, so that the admin phase is closed before a refusal is thrown.
    StatusWord status;
    {
        CardOSAdminPhase admin(m4_);
        status = GetCardAccess().SendAPDU(command);
        admin.Done();
    }
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Generate key pair failed", "M4SiemensProfile::GenerateKeyPair", status);
    }
}

void M4SiemensProfile::ImportKeypair(RSAObject& object, const Blob& modulus, const Blob& privateExponent,
                                     const Blob& publicExponent) {
    constexpr auto kWhere = "M4SiemensProfile::ImportKeypair";
    const uint8_t number = KeyNumberOf(object);
    // Both objects are built and measured before the first command, so an oversized key is refused
    // with nothing written. A 128-byte modulus is 1024 bits and makes a record of 128 + 4 = 132
    // bytes, within the 255 that FitsOneCommand allows.
    const Blob modulusObject = PrivateKeyObject(cardos_key_object::kModulus, number, modulus);
    const Blob exponentObject = PrivateKeyObject(cardos_key_object::kPrivateExponent, number, privateExponent);
    // A component that did not fit would reach the card with its length cut.
    if (Magnitude(modulus).size() * 8 > kKeyBits || !FitsOneCommand(Magnitude(modulus).size() + kRecordOverhead) ||
        !FitsOneCommand(Magnitude(publicExponent).size() + kRecordOverhead) || !FitsOneCommand(modulusObject.size()) ||
        !FitsOneCommand(exponentObject.size())) {
        throw SmartcardException("key size > 1024 bit not supported", kWhere);
    }

    const Guard guard(*this);
    SelectPlace(object);
    m4_.SelectFile(SelectType::Path, PublicKeyFile(object));
    // Appending relies on an empty record file, which getFreeKeyObject provides; older records
    // would otherwise stand in front of the new ones.
    m4_.AppendPublicKeyRecords(modulus, publicExponent, kWhere);
    CardOSAdminPhase admin(m4_);
    m4_.PutDataOCI(modulusObject, "cannot write private key modulus.", kWhere, 0);
    m4_.PutDataOCI(exponentObject, "cannot write private key exponent.", kWhere, 0);
    admin.Done();
}

// Shared by generation and import: takes a free object, lets install put a key in it, then lists
// it in the directory, all as one change. The directory is written last, so a key that install
// could not finish is not listed.
template <class Install>
RSAObject& M4SiemensProfile::InstallKeyObject(Install install, const Blob& label, const Blob& id) {
    return Changing([&]() -> RSAObject& {
        RSAObject& object = getFreeKeyObject();
        try {
            install(object);
            CreateKeyAttributeObject(object, label, id);
        } catch (const Exception&) {
            // The directory does not list the object: the key that may be in it goes, so that nothing unlisted holds
            // one.
            try {
                // The failed step may have left another place selected: writing the directory, for
                // one, selects the application. Making the private key objects anew then
                // overwrites what install left.
                SelectPlace(object);
                CardOSAdminPhase admin(m4_);
                m4_.CreatePrivkeyOCIs(KeyNumberOf(object), kKeyBits);
                admin.Done();
            } catch (const Exception&) {
                // The card's first error is the one to report.
            }
            throw;
        }
        return object;
    });
}

RSAObject& M4SiemensProfile::GenerateKeyObject(const Blob& label, const Blob& id) {
    return InstallKeyObject([&](RSAObject& object) { GenerateKeyPair(object); }, label, id);
}

RSAObject& M4SiemensProfile::ImportKeyObject(const Blob& modulus, const Blob& privateExponent,
                                             const Blob& publicExponent, const Blob& label, const Blob& id) {
    const Guard guard(*this);
    // The sizes are checked before a new object's files are made.
    if (Magnitude(modulus).size() * 8 > kKeyBits || Magnitude(privateExponent).size() * 8 > kKeyBits ||
        Magnitude(publicExponent).size() * 8 > kKeyBits) {
        throw SmartcardException("key size > 1024 bit not supported", "M4SiemensProfile::ImportKeypair");
    }
    return InstallKeyObject([&](RSAObject& object) { ImportKeypair(object, modulus, privateExponent, publicExponent); },
                            label, id);
}

std::unique_ptr<IKey> M4SiemensProfile::WriteKey(const IKey& key) {
    const Guard guard(*this);
    RSAObject& object = ImportKeyObject(key.GetBlobParam(KeyParam::Modulus), key.GetBlobParam(KeyParam::PrivateKey),
                                        key.GetBlobParam(KeyParam::PublicKey));
    auto made = tulnew<M4SiemensKey>(*this, UsageOf(object), KeyNumberOf(object), &object);
    // The token lists a clone and the caller owns the other; both point to the same directory
    // object.
    keys_.push_back(made->Clone());
    return made;
}

void M4SiemensProfile::DeleteKey(IKey& key) {
    auto* cardKey = dynamic_cast<M4SiemensKey*>(&key);
    if (!cardKey || !cardKey->GetObject()) throw SmartcardException("wrong key", "M4SiemensProfile::DeleteKey");
    // The key stays in keys_; DeleteAll takes it out after this returns.
    Changing([&] { DeleteKeyObject(*cardKey->GetObject()); });
}

void M4SiemensProfile::DeleteAll() {
    const Guard guard(*this);
    if (const GDOObjectSequence* certificates = FindSequence(gdo::kCertificates)) {
        for (size_t i = 0; i < certificates->GetCount(); ++i) {
            GDOBaseObject& object = certificates->GetGDOObject(i);
            if (object.IsInUse()) DeleteObjectFile(object);
        }
    }
    certificates_.clear();
    certificateObjects_.clear();
    // A key leaves the list only after its deletion has succeeded, so a failure keeps it and the
    // ones before it listed.
    while (!keys_.empty()) {
        DeleteKey(*keys_.back());
        keys_.pop_back();
    }
}

void M4SiemensProfile::DeleteKeyObject(RSAObject& object) {
    EmptyPublicKeyFile(object);
    // The state is set before SetAttributeObject, whose write takes it to the card. The empty
    // label and id replace the old key's in the directory.
    object.SetAttributeByte(gdo::kState, gdo::kFreed);
    SetAttributeObject(object, {}, {}, true);
}

void M4SiemensProfile::EmptyPublicKeyFile(const RSAObject& object) {
    const Blob file = PublicKeyFile(object);
    SelectPlace(object);
    CardOSAdminPhase admin(m4_);
    // A file already missing is no error, as it is made again right after. Deleting and creating
    // it is how the old records are removed.
    pkcs15::UnlessGone([&] { m4_.DeleteEF(file); });
    m4_.CreateRecordEF(file, kPublicKeyFileSize);
    admin.Done();
}

bool DetectM4SiemensProfile(ISCardOS& os) {
    // Only the exact class counts; a class derived from CardOS_M4 is turned down here without a
    // command to the card.
    if (!IsExactly<CardOS_M4>(os)) return false;
    try {
        os.SelectApp(hex2blob(kApplication));
        return true;
    } catch (const Exception&) {
        // A chip without the application holds no GDO layout. A probe of the recognition: the slot's DeviceFailureLog
        // tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateM4SiemensProfile(ISCardOS& os) {
    auto* m4 = dynamic_cast<CardOS_M4*>(&os);
    if (!m4) throw SmartcardException("wrong OS.", "M4SiemensProfile::M4SiemensProfile");
    return tulnew<M4SiemensProfile>(*m4);
}

}  // namespace tul
