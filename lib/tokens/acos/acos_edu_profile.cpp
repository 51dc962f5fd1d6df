#include "lib/tokens/acos/acos_edu_profile.h"

#include <algorithm>

#include "lib/cards/os/card_os_kind.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/tokens/acos/acos_edu_settings.h"
#include "lib/tokens/acos/acos_pins.h"

namespace tul {
namespace {

constexpr uint16_t kDirectory = 0xDFA3;
constexpr uint16_t kKeyFiles[] = {0x0001, 0x0002};
constexpr uint16_t kStoreFiles[] = {0x0003, 0x0004};
constexpr uint16_t kDataFiles[] = {0x0005, 0x0006, 0x0007};
constexpr size_t kDataLimits[] = {500, 500, 20};
constexpr uint8_t kUserPins[] = {0x83, 0x84};
constexpr uint8_t kKeyPins[] = {0x85, 0x86};
constexpr uint8_t kFirstKey = 0x81;

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kMagic = 0xED;
constexpr uint8_t kVersion = 1;
constexpr size_t kLengthAt[] = {2, 4};
constexpr size_t kTrailerLengthAt = 6;

constexpr auto kInit = "ACOSeduProfile::Init()";
constexpr auto kWrite = "ACOSeduProfile::WriteCertificate";

uint16_t LittleEndianAt(const Blob& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void SetLittleEndianAt(Blob& bytes, size_t offset, size_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

/// VERIFY of the access code, which opens the store for writing.
void OpenStore(ISCardAccess& card, std::string_view error, std::string_view where) {
    Blob code = AcosEduAccessCode();
    const StatusWord status = card.SendAPDU(hex2blob("00202087"), code);
    Wipe(code.data(), code.size());
    if (status != sw::Ok && status != sw::OkAlternative) throw SmartcardException(error, where, status);
}

bool SamePublicKey(const IKey& one, const IKey& other) {
    return one.GetBlobParam(KeyParam::Modulus) == other.GetBlobParam(KeyParam::Modulus) &&
           one.GetBlobParam(KeyParam::PublicKey) == other.GetBlobParam(KeyParam::PublicKey);
}

}  // namespace

ACOSeduProfile::ACOSeduProfile(ACOS& os) : ACOSFileProfile(os) {
    Init();
}

void ACOSeduProfile::SelectDataPath() {
    Select(kDirectory, "could not change to ACOS.edu profile directory", "SCardOS::SelectDataPath");
}

void ACOSeduProfile::Init() {
    const Guard guard(*this);
    ACOS& os = GetACOS();
    SelectDataPath();
    Blob store;
    for (const uint16_t file : kStoreFiles) {
        capacity_ += os.GetEFSize(file);
        store += os.ReadBinary(file);
    }
    if (store.size() < kHeaderSize) throw LogicalException("ACOS.edu certificate store too small", kInit);
    header_ = store.slice(0, kHeaderSize);
    const Blob body = store.slice(kHeaderSize, store.size() - kHeaderSize);

    certificates_.clear();
    if (header_[0] == kMagic) {
        if (header_[1] != kVersion) throw LogicalException("ACOS.edu certificate file version not supported", kInit);
        const size_t first = LittleEndianAt(header_, kLengthAt[0]);
        const size_t second = LittleEndianAt(header_, kLengthAt[1]);
        const size_t trailer = LittleEndianAt(header_, kTrailerLengthAt);
        if (first + second + trailer > body.size()) {
            throw LogicalException("ACOS.edu certificate header information inconsistent", kInit);
        }
        free_ = static_cast<int32_t>(body.size() - first - second - trailer);
        certificates_.push_back({key_usage::Sign | key_usage::Decrypt, body.slice(0, first)});
        certificates_.push_back({key_usage::Sign | key_usage::Decrypt, body.slice(first, second)});
        trailer_ = body.slice(body.size() - trailer, trailer);
    } else {
        // A fresh card: an empty store, and the private-key PINs moved from the transport value.
        header_ = Blob{kMagic, kVersion, 0, 0, 0, 0, 0, 0};
        ISCardAccess& card = GetCardAccess();
        OpenStore(card, "login to change certificates failed", kInit);
        os.UpdateBinary(kStoreFiles[0], header_, 0);
        card.SendAPDU(hex2blob("00A4000C"), short2blob(kMasterFileId));
        card.SendAPDU(hex2blob("00A4000C"), short2blob(kDirectory));
        const char* errors[] = {"setting private key PIN 1 failed", "setting private key PIN 2 failed"};
        for (size_t i = 0; i < std::size(kKeyPins); ++i) {
            Blob values = AcosEduTransportValue() + AcosEduInitialPin() + Blob(4, 0xFF);
            const StatusWord status = card.SendAPDU(hex2blob("802430") + Blob{kKeyPins[i]}, values);
            Wipe(values.data(), values.size());
            if (status != sw::Ok && status != sw::OkAlternative) throw SmartcardException(errors[i], kInit, status);
        }
        free_ = static_cast<int32_t>(body.size());
        certificates_.assign(2, {key_usage::Sign | key_usage::Decrypt, {}});
    }

    for (const uint8_t reference : kUserPins) {
        pins_.push_back(tulnew<ACOSeduPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, reference));
    }
    try {
        for (size_t i = 0; i < std::size(kKeyFiles); ++i) {
            if (!Selects(kKeyFiles[i])) continue;
            auto key = tulnew<ACOSeduKey>(*this, key_usage::Sign | key_usage::Decrypt, kFirstKey + i,
                                          static_cast<int32_t>(i + 1));
            key->SetPIN(*pins_[i]);
            AddTokenKey(std::move(key));
        }
    } catch (const Exception&) {
        // The keys found so far stay.
    }
    for (size_t kind = 0; kind < kDataKinds; ++kind) {
        try {
            data_[kind] = os.ReadBinary(kDataFiles[kind]);
        } catch (const Exception&) {
            // An area that can't be read is empty.
        }
    }
}

std::unique_ptr<IKey> ACOSeduProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    if (kind == KeyKind::Private) return tulnew<ACOSeduKey>(*this, 0, 0, 0);
    return nullptr;
}

std::optional<size_t> ACOSeduProfile::FindKeyOf(const Blob& certificate) {
    const Lock lock(lock_);
    const std::unique_ptr<IKey> wanted = Certificate("X509", certificate).CreatePublicKey();
    for (size_t index = 0; index < keys_.size(); ++index) {
        const auto* known = dynamic_cast<const ACOSeduKey*>(keys_[index].get());
        const IKey* publicKey = known ? known->GetPublicKey() : nullptr;
        if (publicKey && SamePublicKey(*publicKey, *wanted)) return index;
    }
    return {};
}

Blob ACOSeduProfile::Store(const Blob& header, const std::array<Blob, 2>& slots, int32_t free) const {
    return header + slots[0] + slots[1] + Blob(static_cast<size_t>(free), 0x00) + trailer_;
}

void ACOSeduProfile::WriteCertificate(const Blob& certificate, const IKey* key) {
    const Guard guard(*this);
    const auto* eduKey = dynamic_cast<const ACOSeduKey*>(key);
    if (!eduKey && !certificate.empty()) {
        if (const std::optional<size_t> index = FindKeyOf(certificate)) {
            eduKey = dynamic_cast<const ACOSeduKey*>(keys_[*index].get());
        }
    }
    if (!eduKey) throw SmartcardException("could not match certificate to a ACOS.edu key", kWrite);
    const int32_t slot = eduKey->GetParam(KeyParam::DirectoryIndex);
    if (slot != 1 && slot != 2) throw LogicalException("illegal certificate index referenced", kWrite);

    // A copy, which becomes the store in memory only once the card holds it.
    std::array<Blob, 2> slots{certificates_.at(0).value, certificates_.at(1).value};
    Blob& target = slots[static_cast<size_t>(slot - 1)];
    const int64_t free = static_cast<int64_t>(target.size()) + free_ - static_cast<int64_t>(certificate.size());
    if (free < 0) throw LogicalException("the certificate is too large for the ACOS.edu", kWrite);
    target = certificate;
    Blob header = header_;
    SetLittleEndianAt(header, kLengthAt[slot - 1], certificate.size());
    if (header[0] != kMagic) throw LogicalException("certificate file format not supported", kWrite);
    if (header[1] != kVersion) throw LogicalException("certificate file version not supported", kWrite);

    const Blob store = Store(header, slots, static_cast<int32_t>(free));
    ACOS& os = GetACOS();
    const auto front = static_cast<size_t>(os.GetEFSize(kStoreFiles[0]));
    const auto back = static_cast<size_t>(os.GetEFSize(kStoreFiles[1]));
    if (store.size() != front + back) {
        throw LogicalException("the certificate data size does not match the available storage space", kWrite);
    }
    OpenStore(GetCardAccess(), "login to change the certificates failed", kWrite);
    os.UpdateBinary(kStoreFiles[0], store.slice(0, front), 0);
    os.UpdateBinary(kStoreFiles[1], store.slice(front, back), 0);

    header_ = header;
    free_ = static_cast<int32_t>(free);
    certificates_[static_cast<size_t>(slot - 1)].value = certificate;
}

void ACOSeduProfile::VerifyUserPin(const Blob& pin) {
    const Lock lock(lock_);
    for (const auto& userPin : pins_) userPin->VerifyPin(pin);
}

void ACOSeduProfile::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    const Lock lock(lock_);
    for (const auto& userPin : pins_) userPin->ChangePin(oldPin, newPin);
}

void ACOSeduProfile::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    const Lock lock(lock_);
    for (const auto& userPin : pins_) userPin->UnlockPin(*userPin, soPin, newPin);
}

void ACOSeduProfile::VerifySOPin(const Blob& /*pin*/) {
    throw SmartcardException("the SO PIN can not be verified on ACOS.edu cards", "ACOSeduProfile::ChangeSOPin");
}

void ACOSeduProfile::ChangeSOPin(const Blob& /*oldPin*/, const Blob& /*newPin*/) {
    throw SmartcardException("the SO PIN can not be changed on ACOS.edu cards", "ACOSeduProfile::ChangeSOPin");
}

size_t ACOSeduProfile::GetDataObjectCount() const {
    return static_cast<size_t>(
        std::count_if(data_.begin(), data_.end(), [](const Blob& data) { return !data.empty(); }));
}

Blob ACOSeduProfile::GetDataObject(size_t kind) const {
    return kind < kDataKinds ? data_[kind] : Blob();
}

void ACOSeduProfile::UpdateData(size_t kind, const Blob& value) {
    const Guard guard(*this);
    if (kind >= kDataKinds || value.size() > kDataLimits[kind]) {
        throw SmartcardException("bad object size", "ACOSeduProfile::UpdateData");
    }
    GetACOS().UpdateBinary(kDataFiles[kind], value, 0);
    data_[kind] = value;
}

void ACOSeduProfile::DeleteObj(size_t kind) {
    const Guard guard(*this);
    if (kind >= kDataKinds) throw SmartcardException("bad object id", "ACOSeduProfile::DeleteObj");
    UpdateData(kind, Blob(data_[kind].size(), 0x00));
}

void ACOSeduProfile::GenerateKeyPair() {
    throw SmartcardException("function not supported", "ACOSeduProfile::GenerateKeyPair");
}

std::unique_ptr<IKey> ACOSeduKey::Clone() const {
    return tulnew<ACOSeduKey>(*this);
}

void ACOSeduKey::Generate(IRNGAlg* /*generator*/) {
    // A wrong PIN is told first.
    VerifyPIN(pinValue_);
    ACOSeduProfile::GenerateKeyPair();
}

Blob ACOSeduKey::GetCertificate() const {
    const size_t slot = static_cast<size_t>(keyNumber_ - kFirstKey);
    if (keyNumber_ < kFirstKey || slot >= token_.GetCertificateCount()) return {};
    return token_.GetCertificate(slot).value;
}

IKey* ACOSeduKey::GetPublicKey() const {
    return PublicKeyIn(static_cast<uint16_t>(keyNumber_ - 0x80));
}

void ACOSeduKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSKey::ManageSecurityEnvironment";
    const std::string_view environment = AcosRSAEnvironment(usage);
    if (environment.empty()) throw SmartcardException("usage not supported", kWhere);
    SendAcosEnvironment(GetFileProfile().GetCardAccess(), environment, keyNumber_, kWhere);
}

bool DetectACOSeduProfile(ISCardOS& os) {
    if (!IsExactly<ACOS>(os)) return false;
    try {
        return AcosSelects(os.GetCardAccess(), kDirectory);
    } catch (const Exception&) {
        return false;
    }
}

std::unique_ptr<SCardToken> CreateACOSeduProfile(ISCardOS& os) {
    return tulnew<ACOSeduProfile>(RequireCardOS<ACOS>(os, "ACOSeduProfile"));
}

}  // namespace tul
