// The PKCS#15 application that our installer puts on an empty ABACOS card, and its removal.

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/abacos/abacos_hal.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/os/abacos/abacos_settings.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {
namespace {

using installed_pkcs15::kApplicationDF;

constexpr uint16_t kApplicationSize = 0x0200;
constexpr uint8_t kSOEnvironment = 0x03;
constexpr uint8_t kUserChangeRule = 0x03;
constexpr uint8_t kSOTries = 10;
constexpr auto kMinPinLength = static_cast<uint8_t>(ABACOS::kPinLengths.min);
constexpr auto kMaxPinLength = static_cast<uint8_t>(ABACOS::kPinLengths.max);
constexpr uint8_t kApplicationKey = 0x03;
constexpr auto kApplicationKeyParameters = "080200000366000018000000000000000000000000000000";
constexpr uint8_t kChipSerialTag = 0x91;
/// Anyone reads the application's own files; no one changes them.
constexpr uint8_t kFixedFileAccess = 0x20;

constexpr installed_pkcs15::DirectoryFiles kDirectories{.first = 0x4400};
/// "PIN": the user PIN, which the SO PIN protects; "SO-PIN".
constexpr installed_pkcs15::PinObject kUserPinObject{.lengths = ABACOS::kPinLengths, .reference = ABACOS::kUserPin};
constexpr installed_pkcs15::PinObject kSOPinObject{.lengths = ABACOS::kPinLengths, .reference = ABACOS::kSOPin};
constexpr auto kApplicationFileVersion = "1.0";
constexpr size_t kApplicationFileZeros = 32;
constexpr auto kDefaultLabel = "ABACOS PKCS#15 Profile";

constexpr auto kInstallWhere = "ABACOS::InstallPKCS15Profile";

constexpr uint16_t kWrongPin = 0x63C0;
constexpr uint16_t kTriesMask = 0x000F;

/// Ends with a 00 byte, as the cards that we personalised have it.
Blob Terminated(ByteView text) {
    return Blob(text) + Blob{0x00};
}

Blob ApplicationFileContent() {
    Blob content{std::string_view(kApplicationFileVersion)};
    content += Blob(std::string(kApplicationFileZeros, '0'));
    content.resize(installed_pkcs15::kApplicationFileSize, 0x00);
    return content;
}

/// A failure selects the MF before it is thrown on, with its texts and code.
template <class Steps>
void FromTheMF(ISCardAccess& card, Steps steps) {
    try {
        steps();
    } catch (const LogicalException&) {
        try {
            ABACOSHAL::SelectMF(card);
        } catch (const Exception&) {
            // A clean-up after the error that is on its way.
        }
        throw;
    }
}

/// Whether the card PIN was refused as wrong with two tries or more left, so that one may be spent on finding out
/// whether it has the new value already.
bool LeavesATry(const SmartcardException& refusal) {
    return (refusal.code() & ~kTriesMask) == kWrongPin && (refusal.code() & kTriesMask) >= 2;
}

void WriteFixedFile(ISCardAccess& card, uint16_t fileId, const Blob& content) {
    ABACOSHAL::CreateFile(
        card, ABACOSHAL::kTypeEF,
        ABACOSHAL::createFCP4TransparentEF(fileId, kFixedFileAccess, 0x00, static_cast<uint16_t>(content.size())));
    ABACOSHAL::UpdateBinary(card, content, 0);
    ABACOSHAL::ActivateFID(card, fileId);
}

}  // namespace

void ABACOS::InstallPKCS15Profile(const ABACOSValues& values) {
    CheckPersonalizationParams(TokenProfileType::PKCS15, "ABACOS::Install_zrProfile", {}, values.soPin, values.userPin,
                               values.serialNumber, values.retryCounter);
    if (GetTokenProfileType() != TokenProfileType::Empty) {
        throw LogicalException("profile can only be created on an empty card", kInstallWhere);
    }
    ISCardAccess& card = GetCardAccess();
    FromTheMF(card, [&] {
        ABACOSHAL::SelectMF(card);
        PKCS15TokenInfo info;
        info.version = Blob(std::string_view(kApplicationFileVersion));
        info.serialNumber = values.serialNumber.empty() ? Blob(blob2hex(ABACOSHAL::GetData(card, kChipSerialTag)))
                                                        : values.serialNumber + Blob{0x00};
        info.manufacturerID = Blob(GetName());
        info.label = values.label.empty() ? Blob(std::string_view(kDefaultLabel)) : Terminated(AsBytes(values.label));
        info.preferredLanguage = Blob(std::string_view("en-EN"));
        const Blob tokenInfo = info.Export();

        const Blob delivered = ABACOSHAL::createFormat2Pin(abacos::DeliveryCardPin());
        const Blob cardPin = ABACOSHAL::createFormat2Pin(values.cardPin);
        ABACOSHAL::SelectMF(card);
        try {
            ABACOSHAL::ChangeReferenceData(card, kCardPin, delivered, cardPin);
        } catch (const SmartcardException& refusal) {
            // An installation cut short after this step has given the card PIN its new value already, before it made
            // the application: the VERIFY tells.
            if (!LeavesATry(refusal)) throw;
        }
        ABACOSHAL::Verify(card, kCardPin, cardPin);

        ABACOSHAL::CreateFile(card, ABACOSHAL::kTypeDF,
                              ABACOSHAL::createFCP4ApplicationDF(kApplicationDF, hex2blob(pkcs15::kApplicationId),
                                                                 kApplicationSize, kUserEnvironment));
        ABACOSHAL::PutData(card, ABACOSHAL::createSETemplate(kUserEnvironment, kUserPin, 0x00, 0x00));
        ABACOSHAL::PutData(
            card, ABACOSHAL::createPinObject(kUserPin, kUserChangeRule, static_cast<uint8_t>(values.retryCounter),
                                             kMinPinLength, kMaxPinLength, values.userPin));
        ABACOSHAL::PutData(card, ABACOSHAL::createSETemplate(kSOEnvironment, kSOPin, kSOPin, 0x00));
        ABACOSHAL::PutData(
            card, ABACOSHAL::createPinObject(kSOPin, 0x00, kSOTries, kMinPinLength, kMaxPinLength, values.soPin));
        ABACOSHAL::PutData(card, ABACOSHAL::createKeyObject(kApplicationKey, hex2blob(kApplicationKeyParameters)));

        WriteFixedFile(card, installed_pkcs15::kApplicationFile, ApplicationFileContent());
        WriteFixedFile(card, pkcs15::kODFFile, installed_pkcs15::ODF(kDirectories));
        WriteFixedFile(card, pkcs15::kTokenInfoFile, tokenInfo);
        WriteFixedFile(card, kDirectories[installed_pkcs15::Directory::AODF],
                       installed_pkcs15::PinObjects(kUserPinObject, kSOPinObject));

        ABACOSHAL::SelectMF(card);
        ABACOSHAL::ActivateFID(card, kApplicationDF);
        ABACOSHAL::SelectMF(card);
    });
}

void ABACOS::Erase_Profile(const Blob& cardPin) {
    ISCardAccess& card = GetCardAccess();
    FromTheMF(card, [&] {
        const Blob given = ABACOSHAL::createFormat2Pin(AsText(cardPin));
        const Blob delivered = ABACOSHAL::createFormat2Pin(abacos::DeliveryCardPin());
        ABACOSHAL::SelectMF(card);
        ABACOSHAL::Verify(card, kCardPin, given);
        ABACOSHAL::SelectDF(card, kApplicationDF);
        ABACOSHAL::DeleteFile(card);
        ABACOSHAL::SelectMF(card);
        ABACOSHAL::ChangeReferenceData(card, kCardPin, given, delivered);
    });
}

}  // namespace tul
