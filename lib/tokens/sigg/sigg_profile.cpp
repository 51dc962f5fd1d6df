#include "lib/tokens/sigg/sigg_profile.h"
#include "lib/cards/device_failure.h"

#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/core/allocation.h"
#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/os/sigg/sigg_os.h"
#include "lib/os/sized_read.h"
#include "lib/tokens/netkey/netkey_layout.h"
#include "lib/tokens/netkey/tcos_key.h"

namespace tul {
namespace {

// What a SigG card holds beside EF 2F02 and the signature certificate of netkey_layout.h.
/// The data objects of EF 2F02 that the token takes.
constexpr uint32_t kTokenDataTag = 0x5F20;
constexpr uint32_t kSerialNumberTag = 0x5A;
/// In the SigG application: its PIN templates and the steps of its signing operation.
constexpr uint16_t kInformationFile = 0x1F00;
/// In the SigG application: the files of its further certificates, read in this order, those that hold one listed.
constexpr uint16_t kFirstFurtherCertificateFile = 0xC008;
constexpr uint16_t kLastFurtherCertificateFile = 0xC00E;

constexpr size_t kFormat2Digits = 12;
constexpr size_t kUnblockingCodeSize = 8;
constexpr uint8_t kFormat2Reference = 0x80;
constexpr uint8_t kFormat2Version = 0x10;
constexpr uint8_t kSigningOperation = 0x12;
constexpr int32_t kFurtherCertificate = 0x10;
constexpr int32_t kSecondCertificate = 0xFFFF;
constexpr auto kSequence = "SigGKey::SendAPDUSequence";

Blob Application() {
    return hex2blob(SigGOS::kApplication);
}

/// The data objects of a file as the children of one element.
Blob Wrapped(const Blob& file) {
    return hex2blob("3080") + file + Blob(4, 0x00);
}

/// The components of `outer` with this tag, in order; none if it is primitive.
std::vector<const BERCoder*> Tagged(const BERCoder& outer, uint32_t tag) {
    std::vector<const BERCoder*> found;
    if (!outer.isConstructed()) return found;
    for (const BERCoder& component : outer) {
        if (component.getTag() == tag) found.push_back(&component);
    }
    return found;
}

/// The value of a primitive element, the whole encoding of a constructed one, so that it can be searched again.
Blob Content(const BERCoder& element) {
    return element.isConstructed() ? element.Export() : element.getValue();
}

/// The content of the first component with this tag; empty if there is none.
Blob First(const BERCoder& outer, uint32_t tag) {
    const std::vector<const BERCoder*> found = Tagged(outer, tag);
    return found.empty() ? Blob() : Content(*found.front());
}

PinScheme SigGScheme() {
    return {.limits = {6, 8}, .emptyPinWhere = "SigGPIN::CheckPinLength"};
}

}  // namespace

// SigGPIN

SigGPIN::SigGPIN(SCardToken& token, PinKind kind, int32_t flags, uint8_t reference, bool format2)
    : SCardPIN(token, kind, flags, reference, Application(), SigGScheme()), format2_(format2) {}

std::unique_ptr<ITokenPIN> SigGPIN::Clone() const {
    return tulnew<SigGPIN>(*this);
}

Blob SigGPIN::ConvertToFormat2(const Blob& pin) {
    constexpr auto kWhere = "SigGPIN::ConvertToFormat2";
    if (pin.empty()) throw SmartcardException("pin empty", kWhere);
    if (pin.size() > kFormat2Digits) throw SmartcardException("pin too long", kWhere);
    if (!std::all_of(pin.begin(), pin.end(), [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        throw SmartcardException("pin is not numeric", kWhere);
    }
    return Format2PinBlock(pin);
}

void SigGPIN::VerifyPin(const Blob& pin) {
    SCardPIN::VerifyPin(pin.empty() ? pin : AsSent(pin));
}

void SigGPIN::Send(std::string_view header, const Blob& data, std::string_view where) {
    token_.GetCardOS().SelectApp(GetPath());
    RequirePinAccepted(token_.GetCardAccess().SendAPDU(hex2blob(header) + Blob{GetReference()}, data), kChangeStatus,
                       where);
}

void SigGPIN::ChangePin(const Blob& oldPin, const Blob& newPin) {
    constexpr auto kWhere = "SigGPIN::ChangePin";
    // An empty value is refused as no PIN at all.
    if (!CheckPinLength(oldPin) || !CheckPinLength(newPin)) throw PinLenRangeException("wrong PIN length", kWhere);
    Send("002400", AsSent(oldPin) + AsSent(newPin), kWhere);
}

void SigGPIN::UnlockPin(ITokenPIN& authPin, const Blob& authValue, const Blob& newPin) {
    SetPINValue(authPin, authValue, newPin);
}

void SigGPIN::SetPINValue(ITokenPIN& /*authPin*/, const Blob& authValue, const Blob& newPin) {
    constexpr auto kWhere = "SigGPIN::SetPINValue";
    const TransactionGuard transaction(token_.GetCardAccess());
    if (!CheckPinLength(newPin)) throw PinLenRangeException("wrong PIN length (user pin)", kWhere);
    if (authValue.size() != kUnblockingCodeSize) throw PinLenRangeException("wrong PIN length (so pin)", kWhere);
    Send("002c00", AsSent(authValue) + AsSent(newPin), kWhere);
}

// SigGKey

SigGKey::SigGKey(SCardToken& token, Blob certificate, std::vector<Blob> commands)
    : TokenKey(token, key_usage::Sign, 0), certificate_(std::move(certificate)), commands_(std::move(commands)) {}

std::unique_ptr<IKey> SigGKey::Clone() const {
    return tulnew<SigGKey>(*this);
}

void SigGKey::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::Pin) return TokenKey::SetParam(id, value);
    for (size_t i = 0; i < token_.GetPINCount(); ++i) {
        ITokenPIN& pin = token_.GetPIN(i);
        if (typeid(pin) != typeid(SigGPIN)) continue;
        pin.VerifyPin(value);
        presentedPin_ = std::make_shared<Blob>(value);
        return;
    }
    throw SmartcardException("no SigGPIN defined", "SigGKey::SetParam");
}

void SigGKey::ManageSecurityEnvironment(int32_t usage) {
    if (usage != key_usage::Sign) throw SmartcardException("usage not supported", "SigGKey::ManageSecurityEnvironment");
    const TransactionGuard transaction(token_.GetCardAccess());
    // A card that refuses the environment signs in the one that it holds; one that failed the command is told, so
    // that its error never comes back as a signature.
    ThrowCardFailure(token_.GetCardAccess().SendAPDU(iso7816::RestoreEnvironment(0x01)), "MSE failure (Mode RESTORE)",
                     "SigGKey::ManageSecurityEnvironment");
}

Blob SigGKey::SignData(IEMSAAlg& encoder) {
    // The card OS reads the encoder out, so each attempt gets a copy.
    const auto attempt = [&] {
        const std::unique_ptr<IEMSAAlg> copy = encoder.Clone();
        GetCardOS().SelectApp(Application());
        if (!commands_.empty()) return SendAPDUSequence(*copy);
        ManageSecurityEnvironment(key_usage::Sign);
        return GetCardOS().ComputeDigitalSignature(*copy);
    };
    // Another program's signature resets the card too, maybe just after the PIN was presented: it is then presented
    // once more, in the same transaction as the signature.
    const Blob pin = presentedPin_ ? std::exchange(*presentedPin_, Blob()) : Blob();
    Blob signature = pin.empty() ? attempt() : PerformWithPin(pin, attempt);
    token_.ResetSecurityState();
    return signature;
}

Blob SigGKey::SendAPDUSequence(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    const Blob digestInfo = TakeDigestInfo(block, kSequence);

    ISCardAccess& card = token_.GetCardAccess();
    const Blob computeSignature = hex2blob(iso7816::kComputeSignature);
    const Blob hash = hex2blob(SigGOS::kHash);
    bool dataSent = false;
    for (const Blob& command : commands_) {
        StatusWord status;
        if ((command == computeSignature && !dataSent) || command == hash) {
            const Blob data = command == hash ? SigGOS::HashTemplate(digestInfo, kSequence) : digestInfo;
            status = card.SendAPDU(command, data, 0x00);
            dataSent = true;
        } else {
            status = card.SendAPDU(command == computeSignature ? command + Blob{0x00} : command);
        }
        if (!sw::IsSuccess(status)) throw SmartcardException("Sign error", kSequence, status);
    }
    return card.GetResponse();
}

Blob SigGKey::DecryptData(const Blob& /*cryptogram*/) {
    throw SmartcardException("Not implemented", "SigGKey::DecryptData");
}

// SigGProfile

SigGProfile::SigGProfile(ISCardOS& os) : SCardToken(os) {
    ReadCardData();
    ReadSignatureInfo();
    if (userCertificateFile_.empty()) userCertificateFile_ = short2blob(netkey::kSignatureCertificateFile);
    InitKeysAndPINs();
}

Blob SigGProfile::FindTagged(const Blob& data, uint32_t tag, size_t n) {
    if (data.empty()) return {};
    const BERCoder outer = BERCoder::Decode(data);
    const std::vector<const BERCoder*> found = Tagged(outer, tag);
    return n >= 1 && n <= found.size() ? Content(*found[n - 1]) : Blob();
}

void SigGProfile::ReadCardData() {
    // Only a SigG card OS finds the token.
    auto& os = dynamic_cast<SigGOS&>(GetCardOS());
    os.SelectMasterFile();
    // Only the first of each is taken: a card may answer every block of a file without size in full.
    const Blob data = Wrapped(os.ReadDataObjects(netkey::kCardDataFile, std::array{kTokenDataTag, kSerialNumberTag}));
    tokenData_ = FindTagged(data, kTokenDataTag, 1);
    serialNumber_ = FindTagged(data, kSerialNumberTag, 1);
}

void SigGProfile::ReadSignatureInfo() {
    auto& os = dynamic_cast<SigGOS&>(GetCardOS());
    os.SelectApp(Application());
    Blob info;
    try {
        info = Wrapped(os.ReadDataObjects(kInformationFile));
    } catch (const Exception& error) {
        // A card that failed the selection has not told that the file is missing.
        if (std::string_view(error.what()) == "error select file" && !IsDeviceFailure(error)) return;
        throw;
    }

    // One reading of the file for all its templates: it may hold thousands of them.
    const BERCoder file = BERCoder::Decode(info);
    for (const BERCoder* pinTemplate : Tagged(file, 0xA0)) {
        const Blob reference = First(*pinTemplate, 0x80);
        if (reference.size() >= 4 && reference[3] == kFormat2Reference) {
            pinReference_ = kFormat2Reference;
            format2_ = true;
            break;
        }
        const Blob version = First(*pinTemplate, 0x5F2F);
        if ((version.size() == 1 || version.size() == 2) && version.back() >= kFormat2Version) {
            format2_ = true;
            break;
        }
    }

    const std::vector<const BERCoder*> operations = Tagged(file, 0xA4);
    const auto signing = std::find_if(operations.begin(), operations.end(), [](const BERCoder* operation) {
        return First(*operation, 0x81) == Blob{kSigningOperation};
    });
    if (signing == operations.end()) return;
    userCertificateFile_ = First(**signing, 0x85);
    secondCertificateFile_ = First(**signing, 0x86);
    for (const BERCoder* step : Tagged(**signing, 0x80)) {
        Blob command = Content(*step);
        if (command.empty()) break;
        commands_.push_back(std::move(command));
    }
}

void SigGProfile::InitKeysAndPINs() {
    const Guard guard(*this);
    for (uint16_t file = kFirstFurtherCertificateFile; file <= kLastFurtherCertificateFile; ++file) {
        if (Blob certificate = ReadCertificate(short2blob(file)); !certificate.empty()) {
            certificates_.push_back({kFurtherCertificate, std::move(certificate)});
        }
    }
    if (Blob certificate = ReadCertificate(secondCertificateFile_); !certificate.empty()) {
        certificates_.push_back({kSecondCertificate, std::move(certificate)});
    }
    Blob user = ReadCertificate(userCertificateFile_);
    if (user.empty()) throw SmartcardException("no user certificate found", "SigGProfile::initKeysAndPINs");
    certificates_.push_back({key_usage::Sign, user});

    keys_.push_back(tulnew<SigGKey>(*this, std::move(user), commands_));
    pins_.push_back(tulnew<SigGPIN>(*this, PinKind::User, key_usage::Sign, pinReference_, format2_));
    dynamic_cast<SigGKey&>(*keys_.back()).SetPIN(*pins_.back());
}

Blob SigGProfile::ReadCertificate(const Blob& fileId) {
    if (fileId.empty()) return {};
    try {
        ISCardOS& os = GetCardOS();
        os.SelectApp(Application());
        const Blob selection = os.SelectFile(SelectType::EF, fileId);
        const Blob der =
            CertificateOfFile(ReadLeadingElement(GetCardAccess(), selection, "SigGProfile::ReadCertificate"));
        return der.empty() ? der : Certificate("X509", der).Export();
    } catch (const Exception& error) {
        // A file that is missing or holds no certificate is skipped; only the user's is required.
        if (IsDeviceFailure(error)) throw;
        return {};
    }
}

std::string SigGProfile::GetProfileName() {
    const Lock lock(lock_);
    if (name_.empty()) name_ = GetCardOS().GetName() + " SigG profile";
    return name_;
}

std::unique_ptr<IKey> SigGProfile::NewKey(KeyKind /*kind*/) {
    return tulnew<SigGKey>(*this, Blob(), std::vector<Blob>());
}

void SigGProfile::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("function not supported.", "SigGProfile::WriteCertificate");
}

bool DetectSigGToken(ISCardOS& os) {
    auto* sigG = dynamic_cast<SigGOS*>(&os);
    return sigG && sigG->IsSigGCard();
}

std::unique_ptr<SCardToken> CreateSigGToken(ISCardOS& os) {
    return tulnew<SigGProfile>(os);
}

}  // namespace tul
