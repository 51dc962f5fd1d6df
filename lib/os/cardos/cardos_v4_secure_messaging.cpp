#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/key.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/os/secure_messaging.h"

// Commands under secure messaging. The card takes only the keys that the file's attributes name, so the host writes
// fresh ones in plain just before the protected command; they live for that one command.

namespace tul {
namespace {

constexpr uint8_t kKeyClass = 0x10;
constexpr auto kKeyControl = "0305FF45FFFF0000";
constexpr size_t kAlgorithmAt = 2;
constexpr auto kKeyAccess = "00000000000000";
constexpr size_t kFreshKeySize = cns_sm::kKeySize;
constexpr uint8_t kEncAlgorithm = cns_sm::kCipher;
constexpr uint8_t kMacAlgorithm = cns_sm::kMac;

Blob KeyObject(uint8_t number, uint8_t algorithm, const Blob& key) {
    Blob control = hex2blob(kKeyControl);
    control[kAlgorithmAt] = algorithm;
    return CardOS::BuildOCI(kKeyClass, number, control, hex2blob(kKeyAccess), key);
}

Blob FreshKey(size_t length) {
    Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, "TripleDES");
    key.SetParam(KeyParam::KeySize, static_cast<int32_t>(length));
    key.Generate();
    return key.GetBlobParam(KeyParam::RawKey);
}

}  // namespace

Blob CardOS_V4::SendSM(const Blob& command, uint8_t encKeyNumber, uint8_t macKeyNumber) {
    constexpr auto kWhere = "CardOS_V4::SendSM";
    ISCardAccess& card = GetCardAccess();
    CardOSAdminPhase admin(*this);
    int encCode = SMTranslator::kNone;
    int macCode = SMTranslator::kNone;
    Blob encKey, macKey;
    if (encKeyNumber) {
        encCode = kEncAlgorithm;
        encKey = FreshKey(kFreshKeySize);
        PutDataOCI(KeyObject(encKeyNumber, kEncAlgorithm, encKey), "Set encryption key failed", kWhere);
    }
    if (macKeyNumber) {
        macCode = kMacAlgorithm;
        macKey = FreshKey(kFreshKeySize);
        PutDataOCI(KeyObject(macKeyNumber, kMacAlgorithm, macKey), "Set signature key failed", kWhere);
    }
    const SMTranslator translator;
    const StatusWord status = card.SendAPDU(translator.translateToSM(command, encKey, encCode, macKey, macCode));
    // Taken before the phase switch, whose commands have answers of their own.
    Blob response = card.GetResponse();
    admin.Done();
    Require(status, "Command send failed", kWhere);

    // An answer without data objects, such as that of UPDATE BINARY, is no secured one; any other is checked.
    if (!SMTranslator::IsSecured(response)) return response;
    return translator.translateFromSM(response, command, encKey, encCode, macKey, macCode);
}

void CardOS_V4::CreateEFPure(uint16_t fileId, uint16_t size) {
    CreateEFPure(CNSControlParameters({.id = fileId, .size = size}), fileId, size);
}

void CardOS_V4::CreateEFPure(const Blob& controlParameters, uint16_t fileId, uint16_t size) {
    SCardOS::CreateEF(controlParameters);
    SCardOS::UpdateBinary(fileId, Blob(size), 0);
}

void CardOS_V4::CreateDFPure(uint16_t fileId, uint16_t size) {
    CreateDFPure(CNSControlParameters({.id = fileId, .size = size, .kind = CNSFileKind::DF}));
}

void CardOS_V4::CreateDFPure(const Blob& controlParameters) {
    constexpr auto kWhere = "CardOS_V4::CreateDFPure";
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(iso7816::kCreateFile), controlParameters);
    if (status == sw::NotEnoughMemory) throw CardOutOfMemoryException("not enough memory.", kWhere, status);
    Require(status, "cannot create DF. Perhaps not enough memory.", kWhere);
}

void CardOS_V4::FixSM(uint8_t encKeyNumber, uint8_t macKeyNumber) {
    const Blob attributes = hex2blob("cb18ffff") + Blob{encKeyNumber, macKeyNumber} + Blob(20, 0xFF);
    Require(GetCardAccess().SendAPDU(hex2blob(cns_commands::kPutDataFci), attributes), "PUT DATA_FCI: Fix SMs error",
            "CardOS_V4::FixSM");
}

void CardOS_V4::SetDES3KeyPure(uint8_t number, const Blob& key) {
    const Blob access = Blob{0x00, cns_access::kUserPin} + Blob(7, cns_access::kNever);
    PutDataOCI(BuildOCI(0x08, number, hex2blob("03000300FFFF0000"), access, key), "cannot write DES3 key",
               "CardOS_V4::SetDES3KeyPure", 0);
}

void CardOS_V4::ClearDES3Key(uint8_t number) {
    SetDES3KeyPure(number, Blob(kCNSPlainKeySize));
}

void CardOS_V4::SetDES3KeyHeader(uint8_t reference) {
    PutDataOCI(BuildOCI(0x00, 0x06, hex2blob("02007F00FFFF0000"), hex2blob("00FFFFFFFFFFFFFF"),
                        Blob{reference, cns_pins::kUser.reference, 0xFF}),
               "cannot write DES3 key", "CardOS_V4::SetDES3KeyPure", 0);
}

Blob CardOS_V4::GenerateSMKey(uint8_t number, size_t length, uint8_t algorithm) {
    Blob key = FreshKey(length);
    PutDataOCI(KeyObject(number, algorithm, key), "PUT DATA OCI", "CardOS_V4::GenerateSMKey");
    return key;
}

Blob CardOS_V4::SetSMKey(uint8_t number, const Blob& key, uint8_t algorithm) {
    // A key that the card refuses leaves it in its working phase, as it was.
    CardOSAdminPhase admin(*this);
    PutDataOCI(KeyObject(number, algorithm, key), "PUT DATA OCI", "CardOS_V4::SetSMKey");
    admin.Done();
    return key;
}

}  // namespace tul
