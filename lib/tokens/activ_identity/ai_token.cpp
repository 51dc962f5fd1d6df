#include "lib/tokens/activ_identity/ai_token.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/pin/pin_status.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/aios/aios.h"
#include "lib/os/des.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"

namespace tul {
namespace {

constexpr std::string_view kAccessControl = aid::ActivIdentity;
constexpr std::string_view kPrivateData = "A00000007902FD";
constexpr std::string_view kCardManager = "A0000000030000";
constexpr uint8_t kTagBuffer = 0x01;
constexpr uint8_t kValueBuffer = 0x02;
constexpr size_t kPartSize = 255;
/// Each buffer starts with the number of its bytes.
constexpr uint8_t kCountSize = 2;
constexpr uint8_t kProprietaryClass = 0x80;
constexpr uint8_t kReadBuffer = 0x52;
constexpr size_t kLastOffset = 0xFFFF;
constexpr uint8_t k1024BitKey = 0x80;
constexpr size_t kPkiProperties = 48;
constexpr size_t kPinKeySize = 8;

/// Empty unless the setting holds 8 bytes in hexadecimal.
Blob PinKey() {
    const std::string text = ReadRegistryString(kAIPinKeySetting).value_or("");
    if (text.size() != 2 * kPinKeySize || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return {};
    }
    return hex2blob(text);
}

struct BufferPart {
    StatusWord status = sw::Ok;
    Blob content;
};

/// Up to `count` bytes of one of the applet's buffers from `offset`, read in parts, and the status that refused one.
/// The applet gives each part whole, so a shorter one is the last that it has: a card that gives a byte or two at a
/// time does not have a forged length asked for in thousands of commands.
BufferPart ReadBuffer(ISCardAccess& card, uint8_t cla, uint8_t buffer, size_t offset, size_t count) {
    BufferPart read;
    for (size_t position = offset; read.content.size() < count && position <= kLastOffset;
         position = offset + read.content.size()) {
        const auto part = static_cast<uint8_t>(std::min(count - read.content.size(), kPartSize));
        const Blob header{cla, kReadBuffer, static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position)};
        read.status = card.SendAPDU(header, Blob{buffer, part});
        if (!sw::IsSuccess(read.status)) return read;
        const Blob answer = card.GetResponse();
        read.content += answer;
        if (answer.size() < part) break;
    }
    return read;
}

/// Whether the applet carried the command out; a failure of the card is thrown.
bool Answered(StatusWord status) {
    return CarriedOut(status, "card failure", "AIToken");
}

}  // namespace

AIToken::AIToken(ISCardOS& os) : SCardToken(os), java_(RequireJavaCardOS(os, "CreateAIToken")) {
    ReadAppletProperties();
    DiscoverPKIApplets();
    ReadPrivateDirectory();
    PinScheme scheme;
    scheme.verify.selection = PinSelection::Application;
    pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, 0xFFFF, 0x00, hex2blob(kAccessControl), scheme));
}

void AIToken::SelectApplet(std::string_view aid) {
    java_.SelectApp(hex2blob(aid));
}

std::string AIToken::GetProfileName() {
    if (profileName_.empty()) profileName_ = GetCardOS().GetName();
    return profileName_;
}

std::unique_ptr<IKey> AIToken::NewKey(KeyKind /*kind*/) {
    throw SmartcardException("function not supported.", "AIToken::NewKey");
}

void AIToken::ReadAppletProperties() {
    const TransactionGuard transaction(GetCardAccess());
    pinField_ = 8;
    privateDataRead_ = false;
    SelectApplet(kAccessControl);
    ISCardAccess& card = GetCardAccess();
    if (!Answered(card.SendAPDU(kActivIdentityGetProperties))) return;
    const Blob properties = card.GetResponse();
    if (properties.size() > 6) {
        minPinLength_ = properties[5];
        maxPinLength_ = properties[6];
    }
    if (properties.size() > 19) pinField_ = properties[19];
}

void AIToken::ReadAppletInfo(PKIAppletInfo& info) {
    ISCardAccess& card = GetCardAccess();
    if (!Answered(card.SendAPDU(kActivIdentityGetProperties))) return;
    const Blob properties = card.GetResponse();
    // An answer too short for the record is taken for none.
    if (properties.size() < kPkiProperties || properties.size() < 30u + properties[29]) return;
    const SizeRange sizes = *kAIKeyLimits.rsaBits;
    info.keySize = static_cast<int32_t>(properties[28] == k1024BitKey ? sizes.min : sizes.max);
    info.objectAid = properties.slice(30, properties[29]);
    info.keyPresent = properties[46];
    info.container = properties[47];
}

std::vector<AIBufferEntry> AIToken::ParseTagBuffer(const Blob& buffer) {
    std::vector<AIBufferEntry> entries;
    size_t position = 0;
    while (position + 5 < buffer.size()) {
        AIBufferEntry entry{.tag = {buffer.slice(position, 5)}};
        if (buffer[position + 5] == 0xFF) {
            if (position + 7 >= buffer.size()) break;
            entry.length = LittleEndianAt(buffer, position + 6, 2);
            position += 8;
        } else {
            entry.length = buffer[position + 5];
            position += 6;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<AIBufferPair> AIToken::SplitValueBuffer(const Blob& values, const std::vector<AIBufferEntry>& entries) {
    std::vector<AIBufferPair> pairs;
    size_t offset = 0;
    for (const AIBufferEntry& entry : entries) {
        // Values that run past the buffer are not there.
        if (offset + entry.length > values.size()) break;
        pairs.push_back({entry.tag, DecodeAIStored(values.slice(offset, entry.length))});
        offset += entry.length;
    }
    return pairs;
}

Blob AIToken::ReadValueBuffer(size_t offset, size_t count) {
    BufferPart read = ReadBuffer(GetCardAccess(), kProprietaryClass, kValueBuffer, offset, count);
    Require(read.status, "Access denied", "AIToken::ReadValueBuffer");
    return std::move(read.content);
}

/// The selected applet's tag buffer, read whole in parts; empty if the applet refuses.
std::vector<AIBufferEntry> AIToken::ReadTagBuffer(uint8_t cla) {
    const BufferPart counted = ReadBuffer(GetCardAccess(), cla, kTagBuffer, 0, kCountSize);
    if (!Answered(counted.status) || counted.content.size() < kCountSize) return {};
    const BufferPart buffer =
        ReadBuffer(GetCardAccess(), cla, kTagBuffer, kCountSize, LittleEndianAt(counted.content, 0, kCountSize));
    if (!Answered(buffer.status)) return {};
    return ParseTagBuffer(buffer.content);
}

std::vector<AIBufferPair> AIToken::ReadBuffers(const Blob& aid) {
    return ReadOr(
        [&]() -> std::vector<AIBufferPair> {
            java_.SelectApp(aid);
            const std::vector<AIBufferEntry> entries = ReadTagBuffer(0x00);
            if (entries.empty()) return {};
            const Blob length = ReadValueBuffer(0, 2);
            if (length.size() < 2) return {};
            return SplitValueBuffer(ReadValueBuffer(2, LittleEndianAt(length, 0, 2)), entries);
        },
        [] { return std::vector<AIBufferPair>(); });
}

void AIToken::AddCertificate(std::unique_ptr<AICertificate> certificate) {
    certificates_.push_back({.kind = 3, .value = certificate->GetValue()});
    certificateObjects_.push_back(std::move(certificate));
}

void AIToken::CreateBufferObjects(const std::vector<AIBufferPair>& pairs) {
    for (const AIBufferPair& pair : pairs) {
        if (pair.tag.Code() == ai_object::DataObject) {
            dataObjects_.push_back(tulnew<AIData>(pair.value, false));
        } else if (pair.tag.Code() == ai_object::AppletCertificate) {
            AddCertificate(
                tulnew<AICertificate>(*this, pair.tag.Number(), false, std::vector<AIBufferPair>{}, pair.value));
        }
    }
}

void AIToken::DiscoverPKIApplets() {
    const TransactionGuard transaction(GetCardAccess());
    std::vector<Blob> objectApplets;
    for (const std::string_view aid : kAIPkiApplets) {
        try {
            SelectApplet(aid);
        } catch (const SmartcardException& error) {
            if (IsDeviceFailure(error)) throw;
            continue;
        }
        auto info = tulnew<PKIAppletInfo>();
        info->aid = hex2blob(aid);
        ReadAppletInfo(*info);
        if (std::ranges::find(objectApplets, info->objectAid) == objectApplets.end()) {
            objectApplets.push_back(info->objectAid);
        }
        applets_.push_back(std::move(info));
    }

    for (const Blob& objectApplet : objectApplets) {
        if (objectApplet.empty()) continue;
        const std::vector<AIBufferPair> pairs = ReadBuffers(objectApplet);
        CreateBufferObjects(pairs);
        for (const auto& info : applets_) {
            if (info->objectAid != objectApplet) continue;
            for (const AIBufferPair& pair : pairs) {
                if (pair.tag.Number() == info->container) info->objects.push_back(pair);
            }
        }
    }

    for (const auto& info : applets_) {
        if (info->keyPresent == 1) {
            auto key = tulnew<AITokenKey>(*this, *info);
            for (const AIBufferPair& pair : info->objects) {
                if (ai_object::Is(pair.tag.Code(), ai_object::KeyAttributes)) key->SetKeyAttributes(pair.value);
            }
            AddTokenKey(std::move(key));
        }
        for (const AIBufferPair& pair : info->objects) {
            if (pair.tag.bytes[4] != 0x66) continue;
            AddCertificate(tulnew<AICertificate>(*this, info->container, true, info->objects, Blob()));
        }
    }
}

void AIToken::ReadPrivateDirectory() {
    const TransactionGuard transaction(GetCardAccess());
    SelectApplet(kPrivateData);
    privateDirectory_ = ReadTagBuffer(0x80);
    for (const AIBufferEntry& entry : privateDirectory_) {
        if (entry.tag.Code() == ai_object::DataObject) dataObjects_.push_back(tulnew<AIData>(Blob(), true));
    }
}

void AIToken::ReadPrivateData() {
    if (privateDataRead_) return;
    try {
        const TransactionGuard transaction(GetCardAccess());
        SelectApplet(kPrivateData);
        const Blob length = ReadValueBuffer(0, 2);
        if (length.size() < 2) return;
        const std::vector<AIBufferPair> pairs =
            SplitValueBuffer(ReadValueBuffer(2, LittleEndianAt(length, 0, 2)), privateDirectory_);
        // The private data objects stand after the public ones, in the order of the directory's data entries.
        size_t firstPrivate = 0;
        while (firstPrivate < dataObjects_.size() && !dataObjects_[firstPrivate]->IsPrivate()) ++firstPrivate;
        size_t data = firstPrivate;
        for (const AIBufferPair& pair : pairs) {
            const uint16_t code = pair.tag.Code();
            if (code == ai_object::DataObject) {
                if (data < dataObjects_.size()) dataObjects_[data++]->SetContent(pair.value);
            } else if (ai_object::Is(code, ai_object::KeyAttributes)) {
                for (const auto& key : keys_) {
                    auto* aiKey = dynamic_cast<AITokenKey*>(key.get());
                    if (!aiKey || aiKey->GetInfo().container != pair.tag.Number()) continue;
                    aiKey->SetPrivateAttributes(pair.value);
                    break;
                }
            }
        }
        privateDataRead_ = true;
    } catch (const Exception& error) {
        // Tried again after the next verification. A card or reader that failed is told: the private objects would
        // show without their values.
        if (IsDeviceFailure(error)) throw;
    }
}

Blob AIToken::EncodePin(const Blob& pin) const {
    constexpr std::string_view kWhere = "AIToken::EncodePin";
    if (pin.size() > pinField_) {
        const Blob key = PinKey();
        if (key.empty()) throw PinLenRangeException("wrong PIN length", kWhere);
        const Blob cipher = des::EncryptCbc(key, des::ZeroPad(pin), key);
        return cipher.slice(cipher.size() - des::kBlockSize);
    }
    Blob field = pin;
    field.resize(pinField_, 0xFF);
    return field;
}

void AIToken::VerifyUserPin(const Blob& pin) {
    constexpr std::string_view kWhere = "AIToken::VerifyUserPin";
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    if (pin.empty()) {
        GetUserPin().VerifyPin(pin);
    } else {
        const Blob encoded = EncodePin(pin);
        SelectApplet(kAccessControl);
        RequirePinAccepted(card.SendAPDU(hex2blob(iso7816::Verify(0x00)), encoded), kVerifyStatus, kWhere);
    }
    try {
        ReadPrivateData();
    } catch (const Exception&) {
        // A login that fails leaves the card with no PIN verified; the failure of the reading is the one told.
        try {
            ResetSecurityState();
        } catch (const Exception&) {
            // A clean-up after the reading's error, which is the one told.
        }
        throw;
    }
}

void AIToken::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    constexpr std::string_view kWhere = "AIToken::ChangeUserPin";
    // An empty value would go as a field of FF and set a blank PIN or burn a try.
    if (oldPin.empty() || newPin.empty()) throw PinLenRangeException("wrong PIN length", kWhere);
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    const Blob data = EncodePin(oldPin) + EncodePin(newPin);
    SelectApplet(kAccessControl);
    RequirePinAccepted(card.SendAPDU(hex2blob(iso7816::ChangeReferenceData(0x01, 0x00)), data), kChangeStatus, kWhere);
}

int32_t AIToken::GetUserPinRetries() {
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    SelectApplet(kAccessControl);
    StatusWord status = card.SendAPDU("0020000000");
    if (sw::IsSuccess(status)) {
        ResetSecurityState();
        status = card.SendAPDU("0020000000");
    }
    ThrowCardFailure(status, "error verify", "AIToken::GetUserPinRetries");
    if (status == 0x6300 || status == sw::PinBlocked) return 0;
    if (status > 0x6300 && status <= 0x630F) return status & 0x0F;
    if (sw::IsSuccess(status)) return 127;
    return -1;
}

void AIToken::ResetSecurityState() {
    const TransactionGuard transaction(GetCardAccess());
    SelectApplet(kCardManager);
    SelectApplet(kAccessControl);
}

Blob AIToken::GetCPLCData() {
    if (!cplc_.empty()) return cplc_;
    // What the card answers leaves the data empty, to be asked for again on the next call.
    TolerateAnswers([&] {
        ISCardAccess& card = GetCardAccess();
        const TransactionGuard transaction(card);
        SelectApplet(kCardManager);
        if (!Answered(card.SendAPDU("80CA9F7F"))) return;
        const Blob data = card.GetResponse();
        if (data.size() < 21) return;
        cplc_ = Blob{data[5], data[6], data[19], data[20], data[15], data[16], data[17], data[18]};
    });
    return cplc_;
}

Blob AIToken::GetContainerId(uint8_t container) const {
    for (const auto& certificate : certificateObjects_) {
        if (certificate->IsOnCard() && certificate->GetContainer() == container) return certificate->GetIdentifier();
    }
    return {};
}

Blob AIToken::GetContainerLabel(uint8_t container) const {
    for (const auto& certificate : certificateObjects_) {
        if (certificate->IsOnCard() && certificate->GetContainer() == container) return certificate->GetLabel();
    }
    return {};
}

Blob AIToken::FindContainerName(uint8_t container) {
    Blob name = GetContainerLabel(container);
    for (size_t i = 0; name.empty() && i < GetTokenKeyCount(); ++i) {
        const auto* key = dynamic_cast<const AITokenKey*>(&GetTokenKey(i));
        if (key && key->GetInfo().container == container) name = key->GetLabel();
    }
    return name;
}

Blob AIToken::GetContainerCertificate(uint8_t container) {
    for (const auto& certificate : certificateObjects_) {
        if (certificate->GetContainer() != container) continue;
        if (Blob value = certificate->GetValue(); !value.empty()) return value;
    }
    for (size_t i = 0; i < GetTokenKeyCount(); ++i) {
        const auto* key = dynamic_cast<const AITokenKey*>(&GetTokenKey(i));
        if (key && key->GetInfo().container == container) return key->GetCertificate();
    }
    return {};
}

Blob AIToken::ComputeDigitalSignature(const Blob& data) {
    const TransactionGuard transaction(GetCardAccess());
    return AppletPrivateKeyOperation(GetCardAccess(), data, "AIToken::ComputeDigitalSignature");
}

bool DetectAIToken(ISCardOS& os) {
    auto* java = dynamic_cast<JavaCardOS*>(&os);
    return java && java->IsActivIdentityApplet();
}

std::unique_ptr<SCardToken> CreateAIToken(ISCardOS& os) {
    return tulnew<AIToken>(os);
}

}  // namespace tul
