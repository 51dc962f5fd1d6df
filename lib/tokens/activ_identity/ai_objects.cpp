#include "lib/tokens/activ_identity/ai_objects.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/activ_identity/ai_token.h"
#include "lib/tokens/inflate.h"

namespace tul {
namespace {

constexpr size_t kMostStored = 2000;
constexpr uint16_t kMoreLeft = 0x6364;
constexpr uint8_t kPart = 0x64;

}  // namespace

Blob DecodeAIStored(const Blob& stored) {
    if (stored.empty() || stored.size() > kMostStored) return {};
    if (stored[0] == 0x00) return stored.slice(1);
    if (stored[0] != 0x01) return {};
    const auto inflated = Inflate(ByteView(stored).subspan(1), DeflateFraming::Zlib);
    return inflated && inflated->size() <= kMostStored ? *inflated : Blob();
}

std::vector<std::pair<uint32_t, Blob>> ParseAIAttributes(const Blob& list) {
    std::vector<std::pair<uint32_t, Blob>> attributes;
    size_t position = 0;
    while (position + 8 <= list.size()) {
        const uint32_t type = LittleEndianAt(list, position, 4);
        const size_t length = LittleEndianAt(list, position + 4, 4);
        if (length > list.size() - position - 8) break;
        attributes.emplace_back(type, list.slice(position + 8, length));
        position += 8 + length;
    }
    return attributes;
}

DataInfoRecord AIData::GetDataInfo() {
    DataInfoRecord record;
    if (private_) record.attributes.SetBoolAttribute(CKA_PRIVATE, true);
    for (const auto& [type, value] : ParseAIAttributes(content_)) {
        if (type == CKA_LABEL) record.label = std::string(AsText(value));
        if (type == CKA_APPLICATION) record.application = std::string(AsText(value));
        if (type == CKA_VALUE) value_ = value;
    }
    return record;
}

Blob AIData::GetValue() {
    if (value_.empty()) GetDataInfo();
    return value_;
}

void AIData::SetContent(const Blob& content) {
    content_ = content;
    value_.clear();
}

AICertificate::AICertificate(AIToken& token, uint8_t container, bool onCard, const std::vector<AIBufferPair>& objects,
                             const Blob& attributes)
    : token_(token), container_(container), onCard_(onCard) {
    Blob list = attributes;
    for (const AIBufferPair& pair : objects) {
        if (ai_object::Is(pair.tag.Code(), ai_object::CertificateValue)) value_ = pair.value;
        if (ai_object::Is(pair.tag.Code(), ai_object::CertificateAttributes)) list = pair.value;
    }
    for (const auto& [type, value] : ParseAIAttributes(list)) {
        if (type == CKA_LABEL) label_ = value;
        if (type == CKA_VALUE) value_ = value;
        if (type == CKA_ISSUER) issuer_ = value;
        if (type == CKA_SERIAL_NUMBER) serialNumber_ = value;
        if (type == CKA_SUBJECT) subject_ = value;
        if (type == CKA_ID) identifier_ = value;
    }
    GetValue();
}

Blob AICertificate::GetValue() {
    if (value_.empty() && onCard_) value_ = ReadFromApplet();
    return value_;
}

Blob AICertificate::ReadFromApplet() {
    constexpr auto kWhere = "AICertificate::GetValue";
    return ReadOr(
        [&]() -> Blob {
            auto& java = RequireJavaCardOS(token_.GetCardOS(), kWhere);
            ISCardAccess& card = token_.GetCardAccess();
            const TransactionGuard transaction(card);
            Blob aid = hex2blob(kAIPkiApplets[0]);
            aid.back() = container_;
            java.SelectApp(aid);
            StatusWord status = card.SendAPDU("0036000064");
            ThrowCardFailure(status, "card failure", kWhere);
            if (status != kMoreLeft || card.GetResponse().size() != kPart) return {};
            Blob stored = card.GetResponse();
            while (status == kMoreLeft && stored.size() <= kMostStored) {
                status = card.SendAPDU("0036000064");
                ThrowCardFailure(status, "card failure", kWhere);
                const Blob part = card.GetResponse();
                // "More left" without data would be asked for again for ever.
                if (status == kMoreLeft && part.empty()) return {};
                if (sw::SW1(status) == 0x63 || sw::IsSuccess(status)) stored += part;
            }
            if (status < kMoreLeft && sw::SW1(status) == 0x63) {
                const Blob last{0x00, 0x36, 0x00, 0x00, static_cast<uint8_t>(status & 0xFF)};
                const StatusWord lastStatus = card.SendAPDU(last);
                ThrowCardFailure(lastStatus, "card failure", kWhere);
                if (lastStatus == sw::Ok) stored += card.GetResponse();
            }
            return DecodeAIStored(stored);
        },
        [] { return Blob(); });
}

AITokenKey::AITokenKey(AIToken& token, const PKIAppletInfo& info)
    : TokenKey(token, key_usage::Sign | key_usage::Decrypt, info.container), ai_(token), info_(info) {
    keySizeHint_ = info.keySize;
}

AITokenKey::AITokenKey(const AITokenKey& other)
    : TokenKey(other),
      ai_(other.ai_),
      info_(other.info_),
      label_(other.label_),
      identifier_(other.identifier_),
      modulus_(other.modulus_),
      privateAttributes_(other.privateAttributes_),
      certificate_(other.certificate_) {}

std::unique_ptr<IKey> AITokenKey::Clone() const {
    return tulnew<AITokenKey>(*this);
}

void AITokenKey::SetKeyAttributes(const Blob& attributes) {
    for (const auto& [type, value] : ParseAIAttributes(attributes)) {
        if (type == CKA_LABEL) label_ = value;
        if (type == CKA_ID) identifier_ = value;
        if (type == CKA_MODULUS) modulus_ = value;
    }
}

PublicKeyInfoRecord AITokenKey::GetPublicKeyInfo() const {
    PublicKeyInfoRecord record;
    const PKIAppletInfo& info = info_;
    for (const AIBufferPair& pair : info.objects) {
        if (!ai_object::Is(pair.tag.Code(), ai_object::PublicKeyAttributes)) continue;
        for (const auto& [type, value] : ParseAIAttributes(pair.value)) {
            if (type == CKA_LABEL) record.label = std::string(AsText(value));
            if (type == CKA_ID) record.id = value;
            if (type == CKA_WRAP || type == CKA_MODULUS || type == CKA_MODULUS_BITS || type == CKA_PUBLIC_EXPONENT ||
                type == CKA_KEY_GEN_MECHANISM) {
                record.attributes.SetAttribute(type, value);
            }
        }
        break;
    }
    return record;
}

int32_t AITokenKey::GetParam(KeyParam id) const {
    if (id == KeyParam::KeySize) return info_.keySize;
    return TokenKey::GetParam(id);
}

Blob AITokenKey::GetKeyReference() const {
    if (identifier_.empty()) identifier_ = ai_.GetContainerId(info_.container);
    return identifier_;
}

Blob AITokenKey::GetCertificate() const {
    if (!certificate_.empty()) return certificate_;
    for (const auto& certificate : ai_.GetCertificateObjects()) {
        if (certificate->GetContainer() == info_.container && certificate->IsOnCard()) {
            return certificate_ = certificate->GetValue();
        }
    }
    return {};
}

IKey* AITokenKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    if (!modulus_.empty()) {
        try {
            return KeepPublicKey(MakeRSAPublicKey(modulus_, hex2blob("010001")));
        } catch (const Exception&) {
            // The certificate's key, then.
        }
    }
    return TokenKey::GetPublicKey();
}

std::unique_ptr<IAlgorithm> AITokenKey::CreateAlgorithm(AlgorithmMode mode) const {
    constexpr auto kWhere = "AITokenKey::CreateAlgorithm";
    // Signing and deciphering are the bare card operations, SignHash and DecryptData, which callers use as they are.
    if (mode != AlgorithmMode::Encrypt) throw SmartcardException("function not supported.", kWhere);
    IKey* publicKey = GetPublicKey();
    if (!publicKey) throw SmartcardException("no public key", kWhere);
    return publicKey->CreateAlgorithm(mode);
}

Blob AITokenKey::SignData(IEMSAAlg& /*encoder*/) {
    throw SmartcardException("function not supported.", "AITokenKey::SignData");
}

void AITokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    throw SmartcardException("function not supported.", "AITokenKey::ManageSecurityEnvironment");
}

bool AITokenKey::TakesSignInput(size_t size) const {
    constexpr size_t kLeastPadding = 11;
    const size_t length = static_cast<size_t>(info_.keySize) / 8;
    return size == length || size + kLeastPadding <= length;
}

Blob AITokenKey::SignHash(const Blob& data) {
    const size_t length = static_cast<size_t>(info_.keySize) / 8;
    Blob block = data;
    if (data.size() != length) {
        // A longer input was cut, and one without room for the padding padded wrongly, both with success.
        if (!TakesSignInput(data.size())) throw SmartcardException("Invalid data size", "AITokenKey::SignHash");
        block = Blob{0x00, 0x01};
        block.resize(length - data.size() - 1, 0xFF);
        block.push_back(0x00);
        block += data;
    }
    return PerformWithPin([&] { return PrivateKeyOperation(block, "AITokenKey::SignHash"); });
}

Blob AITokenKey::DecryptData(const Blob& cryptogram) {
    if (cryptogram.size() != static_cast<size_t>(info_.keySize) / 8) {
        // The container's applet is selected first, as for a cryptogram of the right size.
        const TransactionGuard transaction(token_.GetCardAccess());
        RequireJavaCardOS(token_.GetCardOS(), "AITokenKey::DecryptData").SelectApp(info_.aid);
        throw SmartcardException("Invalid encrypted data size", "AITokenKey::DecryptData");
    }
    return PerformWithPin([&] { return PrivateKeyOperation(cryptogram, "AITokenKey::DecryptData"); });
}

void AITokenKey::VerifyPIN(const Blob& value) {
    ai_.VerifyUserPin(value);
}

Blob AITokenKey::PrivateKeyOperation(const Blob& block, const char* where) {
    RequireJavaCardOS(token_.GetCardOS(), where).SelectApp(info_.aid);
    return ai_.ComputeDigitalSignature(block);
}

}  // namespace tul
