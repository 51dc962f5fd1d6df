#include "lib/tokens/netkey/netkey_token.h"
#include "lib/cards/device_failure.h"

#include <bit>
#include <optional>
#include <span>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/allocation.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/os/sized_read.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/netkey/netkey_layout.h"

namespace tul {
namespace {

using namespace netkey;

constexpr auto kWriteCertificate = "NetKeyToken::WriteCertificate";
constexpr auto kWriteFile = "NetKeyToken::WriteFile";
constexpr size_t kRecordValueStart = 3;
constexpr size_t kWriteChunk = 200;

Blob WithoutLeadingZeros(const Blob& number) {
    const auto first = std::find_if(number.begin(), number.end(), [](uint8_t byte) { return byte != 0; });
    return Blob(first, number.end());
}

/// Big-endian two's complement of minimal length, for a number that the card gives unsigned.
Blob SignedNumber(const Blob& number) {
    Blob value = WithoutLeadingZeros(number);
    if (value.empty() || value.front() & 0x80) value.insert(value.begin(), 0x00);
    return value;
}

struct PublicNumbers {
    Blob modulus;
    Blob exponent;
};

PublicNumbers NumbersOf(const Blob& certificate) {
    const auto key = Certificate("X509", certificate).CreatePublicKey();
    Blob modulus;
    Blob exponent;
    key->GetParam(KeyParam::Modulus, modulus);
    key->GetParam(KeyParam::PublicKey, exponent);
    return {WithoutLeadingZeros(modulus), WithoutLeadingZeros(exponent)};
}

/// The value of a public-key record, after its three bytes of tag and length.
std::optional<Blob> RecordValue(ISCardOS& os) {
    const Blob record = os.ReadRecord(0);
    if (record.size() <= kRecordValueStart) return std::nullopt;
    return record.slice(kRecordValueStart);
}

/// The modulus and exponent of the current record file, if it has both.
std::optional<PublicNumbers> ReadPublicKey(ISCardOS& os) {
    try {
        auto modulus = RecordValue(os);
        auto exponent = RecordValue(os);
        if (!modulus || !exponent) return std::nullopt;
        return PublicNumbers{WithoutLeadingZeros(*modulus), WithoutLeadingZeros(*exponent)};
    } catch (const SmartcardException& error) {
        // A key file whose records can't be read gives no key; the other key files are still read.
        if (IsDeviceFailure(error)) throw;
        return std::nullopt;
    }
}

bool IsTcos2(ISCardOS& os) {
    return typeid(os) == typeid(TCOS2);
}

/// Whether the steps run without a card error.
template <class Steps>
bool Succeeds(ISCardOS& os, Steps steps) {
    if (!IsTcos2(os)) return false;
    try {
        steps();
        return true;
    } catch (const SmartcardException& error) {
        // A step that the card refuses: the layout is not this one. One that it fails tells nothing.
        if (IsDeviceFailure(error)) throw;
        return false;
    }
}

/// The EF.DIR of the later TCOS versions, which find no record in it.
void ReadDirectoryRecord(ISCardOS& os) {
    os.SelectFile(SelectType::EF, kDirectory);
    os.ReadRecord(0);
}

}  // namespace

// NetKey

NetKey::NetKey(SCardToken& token) : TcosKey(token, 0, 0, {}, "NetKey") {}

NetKey::NetKey(SCardToken& token, Blob modulus, Blob exponent, uint8_t applicationNumber, Blob application,
               int32_t usage, uint8_t reference)
    : TcosKey(token, usage, reference, std::move(application), "NetKey"),
      modulus_(std::move(modulus)),
      exponent_(std::move(exponent)),
      applicationNumber_(applicationNumber) {}

NetKey::NetKey(const NetKey& other)
    : TcosKey(other),
      modulus_(other.modulus_),
      exponent_(other.exponent_),
      applicationNumber_(other.applicationNumber_) {}

std::unique_ptr<IKey> NetKey::Clone() const {
    const TransactionGuard transaction(token_.GetCardAccess());
    GetCardOS().SelectApp(GetApplication());
    return tulnew<NetKey>(*this);
}

int32_t NetKey::GetParam(KeyParam id) const {
    if (id == KeyParam::ApplicationNumber) return applicationNumber_;
    if (id != KeyParam::PinNotSet) return TcosKey::GetParam(id);
    // A key that no PIN guards has none set.
    ITokenPIN* pin =
        ReadOr([&]() -> ITokenPIN* { return &const_cast<NetKey*>(this)->GetPIN(); }, [] { return nullptr; });
    return pin && pin->IsInitialized() ? 0 : 1;
}

void NetKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Modulus) {
        value = SignedNumber(modulus_);
    } else if (id == KeyParam::PublicKey) {
        value = SignedNumber(exponent_);
    } else {
        TokenKey::GetParam(id, value);
    }
}

bool NetKey::Matches(const Blob& certificate) const {
    try {
        const PublicNumbers numbers = NumbersOf(certificate);
        return !modulus_.empty() && numbers.modulus == modulus_ && numbers.exponent == exponent_;
    } catch (const Exception&) {
        // What does not parse as an RSA certificate certifies no key of the card.
        return false;
    }
}

Blob NetKey::GetCertificate() const {
    if (!certificate_.empty()) return certificate_;
    for (size_t i = 0; i < token_.GetCertificateCount(); ++i) {
        Blob entry = token_.GetCertificate(i).value;
        if (Matches(entry)) return certificate_ = std::move(entry);
    }
    return {};
}

IKey* NetKey::GetPublicKey() const {
    if (IKey* key = TokenKey::GetPublicKey()) return key;
    if (modulus_.empty()) return nullptr;
    return KeepPublicKey(MakeRSAPublicKey(modulus_, exponent_));
}

int32_t NetKey::GetKeySize() const {
    if (modulus_.empty()) return TokenKey::GetKeySize();
    const auto bits = static_cast<int32_t>(modulus_.size() * 8 - std::countl_zero(modulus_.front()));
    return (bits + 7) / 8 * 8;
}

// NetKeyToken

const NetKeyVariant NetKeyToken::kOld{"NetKey(old) Card", kNetKeyApplication, 0, false, false};
const NetKeyVariant NetKeyToken::kPks{"NetKey(PKS) Card", kSignatureApplication, 0, false, false};
const NetKeyVariant NetKeyToken::k2000{"NetKey(2000) Card", kNetKeyApplication, kMainApplicationNumber, true, false};
const NetKeyVariant NetKeyToken::kE4{"NetKey(E4) Card", kNetKeyApplication, kMainApplicationNumber, true, true};

NetKeyToken::NetKeyToken(ISCardOS& os, const NetKeyVariant& variant) : SCardToken(os), variant_(variant) {
    const TransactionGuard transaction(GetCardAccess());
    const Blob application = hex2blob(variant_.application);
    os.SelectApp(application);
    ReadKeys(variant_.applicationNumber, application);

    const uint8_t number = variant_.applicationNumber;
    if (variant_.globalPin) AddPin(kGlobalPin, number, application);
    for (const PinRow& pin : kApplicationPins) AddPin(pin, number, application);
    if (!variant_.furtherApplications) return;

    const Blob signatureApplication = hex2blob(kSignatureApplication);
    os.SelectApp(signatureApplication);
    ReadKeys(kSignatureApplicationNumber, signatureApplication);
    AddPin(kApplicationPins[0], kSignatureApplicationNumber, signatureApplication);
    ReadAdditionalKey();
}

void NetKeyToken::AddPin(const PinRow& pin, uint8_t applicationNumber, const Blob& application) {
    const bool first = pins_.empty();
    pins_.push_back(tulnew<NetKeyPIN>(*this, pin.kind, pin.flags, pin.reference, applicationNumber, application));
    // The first PIN of the card protects its keys, and the SigG application's its own.
    for (const auto& key : keys_) {
        auto& netKey = dynamic_cast<NetKey&>(*key);
        if (first || (applicationNumber == kSignatureApplicationNumber &&
                      netKey.GetApplicationNumber() == kSignatureApplicationNumber)) {
            netKey.SetPIN(*pins_.back());
        }
    }
}

void NetKeyToken::ReadKeys(uint8_t applicationNumber, const Blob& application) {
    ISCardOS& os = GetCardOS();
    for (const KeyFile& file : kKeyFiles) {
        try {
            os.SelectFile(SelectType::EF, file.id);
        } catch (const SmartcardException& error) {
            if (IsDeviceFailure(error)) throw;
            continue;  // This application has no such key.
        }
        if (const auto numbers = ReadPublicKey(os)) {
            keys_.push_back(tulnew<NetKey>(*this, numbers->modulus, numbers->exponent, applicationNumber, application,
                                           file.usage, file.reference));
        }
    }
}

void NetKeyToken::ReadAdditionalKey() {
    ISCardOS& os = GetCardOS();
    const Blob application = hex2blob(kAdditionalApplication);
    try {
        os.SelectApp(application);
        os.SelectFile(SelectType::EF, kAdditionalKeyFile.id);
    } catch (const SmartcardException& error) {
        if (IsDeviceFailure(error)) throw;
        return;  // No third application, or no key in it.
    }
    const auto numbers = ReadPublicKey(os);
    if (!numbers) return;
    auto key = tulnew<NetKey>(*this, numbers->modulus, numbers->exponent, kMainApplicationNumber, application,
                              kAdditionalKeyFile.usage, kAdditionalKeyFile.reference);
    // The global PIN, which comes first on the card that has this application.
    key->SetPIN(*pins_.front());
    keys_.push_back(std::move(key));
}

TokenState NetKeyToken::GetTokenState() {
    const TransactionGuard transaction(GetCardAccess());
    // Without its EF.DIR the card holds no NetKey layout that can be used; a card that fails the selection is told.
    return ReadOr(
        [this] {
            GetCardOS().SelectFile(SelectType::EF, kDirectory);
            return TokenState::HasKeys;
        },
        [] { return TokenState::Unusable; });
}

Blob NetKeyToken::GetSerialNumber() {
    const TransactionGuard transaction(GetCardAccess());
    return ReadTcosSerialNumber(GetCardOS());
}

std::unique_ptr<IKey> NetKeyToken::GetKeyByCertificate(const Blob& certificate) {
    const TransactionGuard transaction(GetCardAccess());
    for (const auto& key : keys_) {
        const auto& netKey = dynamic_cast<const NetKey&>(*key);
        if (!netKey.Matches(certificate)) continue;
        GetCardOS().SelectMasterFile();
        return netKey.Clone();
    }
    return nullptr;
}

std::unique_ptr<IKey> NetKeyToken::NewKey(KeyKind /*kind*/) {
    const Lock lock(lock_);
    return tulnew<NetKey>(*this);
}

size_t NetKeyToken::GetCertificateCount() {
    const Guard guard(*this);
    return CountCertificatesOnce([&] {
        ReadCertificates(variant_.application);
        if (!variant_.furtherApplications) return;
        ReadCertificates(kSignatureApplication);
        try {
            GetCardOS().SelectApp(hex2blob(kAdditionalApplication));
            ReadCertificateFile(kAdditionalKeyFile.usage, kAdditionalCertificateFile);
        } catch (const SmartcardException& error) {
            if (IsDeviceFailure(error)) throw;  // Else there is no third application.
        }
    });
}

void NetKeyToken::ReadCertificates(std::string_view application) {
    try {
        GetCardOS().SelectApp(hex2blob(application));
    } catch (const SmartcardException& error) {
        // An application that can't be selected lists no certificates; the others are still read.
        if (IsDeviceFailure(error)) throw;
        return;
    }
    for (const CertificateGroup& group : kCertificateGroups) {
        for (const uint16_t file : group.files) ReadCertificateFile(group.kind, file);
    }
}

void NetKeyToken::ReadCertificateFile(int32_t kind, uint16_t fileId) {
    ISCardOS& os = GetCardOS();
    ISCardAccess& card = GetCardAccess();
    // An unreadable file holds no certificate.
    TolerateAnswers([&] {
        const Blob selection = os.SelectFile(SelectType::EF, fileId);
        const StatusWord status = card.SendAPDU(iso7816::ReadBinary(0, 0x01));
        if (!CarriedOut(status, "error read binary", "NetKeyToken::ReadCertificateFile")) return;
        const Blob first = card.GetResponse();
        if (first.empty() || first.front() == 0xFF) return;
        Blob certificate = CertificateOfFile(ReadLeadingElement(card, selection, "NetKeyToken::ReadCertificateFile"));
        if (!certificate.empty()) certificates_.push_back({kind, std::move(certificate)});
    });
}

void NetKeyToken::WriteCertificate(const Blob& certificate, const IKey* /*key*/) {
    if (certificate.empty()) throw SmartcardException("certificate is empty", kWriteCertificate);
    const TransactionGuard transaction(GetCardAccess());

    const auto key = std::find_if(keys_.begin(), keys_.end(),
                                  [&](const auto& k) { return dynamic_cast<const NetKey&>(*k).Matches(certificate); });
    if (key == keys_.end()) throw SmartcardException("false key", kWriteCertificate);
    const auto& netKey = dynamic_cast<const NetKey&>(**key);

    const int32_t usage = netKey.GetParam(KeyParam::Usage);
    const auto group = std::ranges::find_if(
        kCertificateGroups, [&](const CertificateGroup& row) { return row.kind == usage && row.writable > 0; });
    if (group == std::end(kCertificateGroups)) throw SmartcardException("interner fehler", kWriteCertificate);
    const std::span<const uint16_t> candidates = group->files.first(group->writable);

    ISCardOS& os = GetCardOS();
    os.SelectApp(netKey.GetApplication());
    const auto free = std::ranges::find_if(candidates, [&](uint16_t file) {
        try {
            const Blob content = os.ReadBinary(file);
            return content.empty() || content.front() == 0xFF;
        } catch (const SmartcardException& error) {
            // Not there: the next one. A card that has gone is not a full one.
            if (pkcs15::IsReaderError(error)) throw;
            return false;
        }
    });
    if (free == candidates.end()) throw SmartcardException("not free space", kWriteCertificate);
    // A refused write is the caller's to know, not a reason to take the next file.
    WriteFile(*free, certificate);
    // The certificates are read again, the new one with them, when they are next asked for.
    RereadCertificates();
}

void NetKeyToken::WriteFile(uint16_t fileId, const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    const Blob parameters = hex2blob("8302") + short2blob(fileId) + hex2blob("8201018102") +
                            short2blob(static_cast<uint16_t>(data.size())) +
                            hex2blob("85020500860cb0000000ffffee000000ffff");
    const StatusWord created = card.SendAPDU(hex2blob("80e00000"), parameters);
    if (created != sw::Ok && created != sw::FileExists) {
        throw SmartcardException("create certificate file error", kWriteFile);
    }
    // From the end: the first byte, until written, leaves the file free, so that a card pulled in between lists no
    // cut certificate and takes the next write in the same file.
    const size_t chunks = (data.size() + kWriteChunk - 1) / kWriteChunk;
    for (size_t chunk = chunks; chunk-- > 0;) {
        const size_t offset = chunk * kWriteChunk;
        const Blob header = hex2blob(iso7816::UpdateBinary(static_cast<uint16_t>(offset)));
        const StatusWord status =
            card.SendAPDU(header, data.slice(offset, std::min(kWriteChunk, data.size() - offset)));
        if (status != sw::Ok && status != 0x6381) throw SmartcardException("write certificate file error", kWriteFile);
    }
}

int32_t NetKeyToken::GetUserPinRetries() {
    if (!variant_.globalPin) return -1;
    const TransactionGuard transaction(GetCardAccess());
    auto* pin = dynamic_cast<NetKeyPIN*>(&GetUserPin());
    return pin ? pin->GetRetryCounter() : -1;
}

// Detection and creation

bool DetectNetKeyOldToken(ISCardOS& os) {
    return Succeeds(os, [&] {
        os.ReadBinary(kDirectory);
        os.SelectApp(hex2blob(kNetKeyApplication));
    });
}

bool DetectNetKeyPKSToken(ISCardOS& os) {
    return Succeeds(os, [&] {
        os.ReadBinary(kDirectory);
        os.SelectApp(hex2blob(kSignatureApplication));
    });
}

bool DetectNetKeyE4Token(ISCardOS& os) {
    return Succeeds(os, [&] {
        ReadDirectoryRecord(os);
        os.SelectApp(hex2blob(kNetKeyApplication));
        os.SelectApp(hex2blob(kSignatureApplication));
    });
}

bool DetectNetKey2000Token(ISCardOS& os) {
    bool hasSignatureApplication = true;
    const bool netKey = Succeeds(os, [&] {
        ReadDirectoryRecord(os);
        os.SelectApp(hex2blob(kNetKeyApplication));
        try {
            os.SelectApp(hex2blob(kSignatureApplication));
        } catch (const SmartcardException& error) {
            // No signature application; a card that failed the selection is told by the slot's DeviceFailureLog.
            if (std::string_view(error.what()) != "error select AID") throw;
            hasSignatureApplication = false;
        }
    });
    return netKey && !hasSignatureApplication;
}

std::unique_ptr<SCardToken> CreateNetKeyOldToken(ISCardOS& os) {
    return tulnew<NetKeyToken>(os, NetKeyToken::kOld);
}

std::unique_ptr<SCardToken> CreateNetKeyPKSToken(ISCardOS& os) {
    return tulnew<NetKeyToken>(os, NetKeyToken::kPks);
}

std::unique_ptr<SCardToken> CreateNetKeyE4Token(ISCardOS& os) {
    return tulnew<NetKeyToken>(os, NetKeyToken::kE4);
}

std::unique_ptr<SCardToken> CreateNetKey2000Token(ISCardOS& os) {
    return tulnew<NetKeyToken>(os, NetKeyToken::k2000);
}

}  // namespace tul
