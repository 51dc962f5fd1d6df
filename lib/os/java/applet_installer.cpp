#include "lib/os/java/applet_installer.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/layout.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kPersonalize = "80A80000";
constexpr size_t kSmallestSize = 4096;
constexpr size_t kCardPinSize = 10;
constexpr uint16_t kCardPinRetries = 10;

uint8_t LowByte(size_t number) {
    return static_cast<uint8_t>(number);
}

}  // namespace

Blob FullCardPin(Blob cardPin) {
    cardPin.resize(kCardPinSize);
    return cardPin;
}

Blob PinBlock(SizeRange lengths, uint16_t retries, const Blob& pin) {
    return Blob{LowByte(lengths.min), LowByte(lengths.max), LowByte(retries), 0x00, LowByte(pin.size())} + pin;
}

Blob CardPinBlock(const Blob& cardPin) {
    return PinBlock({kCardPinSize, kCardPinSize}, kCardPinRetries, FullCardPin(cardPin));
}

AppletInstaller::AppletInstaller(JavaCardOS& os, const AppletImage& image, std::string_view where)
    : os_(os), guard_(os), image_(image), where_(where) {
    RequireAppletImage(image);
}

void AppletInstaller::Authenticate() {
    os_.SelectCardManager();
    os_.OpenSecureChannel(0, SecurityLevel::None);
}

Blob AppletInstaller::SerialNumber(const Blob& given) {
    return given.empty() ? Blob(blob2hex(os_.GetSerialNumber())) : given;
}

void AppletInstaller::Load() {
    removed_ = false;
    os_.LoadApplet(image_);
    os_.SelectApp(hex2blob(image_.aids.instance));
}

void AppletInstaller::Remove() {
    if (!removed_) os_.RemoveApplet(image_.aids);
    removed_ = true;
}

size_t AppletInstaller::UsableSize(size_t size) {
    return std::min<size_t>(size, UINT16_MAX);
}

StatusWord AppletInstaller::Personalize(AppletLayout layout, size_t size, const Blob& pinBlocks) {
    Blob header = hex2blob(kPersonalize);
    header[apdu::kP1] = static_cast<uint8_t>(layout);
    return os_.GetCardAccess().SendAPDU(header, short2blob(static_cast<uint16_t>(UsableSize(size))) + pinBlocks);
}

StatusWord AppletInstaller::PersonalizeWithFallingSize(AppletLayout layout, size_t size, const Blob& pinBlocks) {
    for (size = UsableSize(size);; size -= kSizeStep) {
        const StatusWord status = Personalize(layout, size, pinBlocks);
        if (sw::IsSuccess(status) || size < kSmallestSize + kSizeStep) return status;
    }
}

void AppletInstaller::RemoveAndFail(StatusWord status) {
    Remove();
    Fail(status);
}

void AppletInstaller::Fail(StatusWord status) const {
    throw SmartcardException("write file structure failed", where_, status);
}

void AppletInstaller::VerifyPin(uint8_t reference, const Blob& pin, std::string_view what) {
    Require(os_.GetCardAccess().SendAPDU(APDUBuilder().MakeVerifyAPDU(reference, pin)), what, where_);
}

void AppletInstaller::VerifyUserPin(const Blob& pin) {
    os_.SelectMasterFile();
    VerifyPin(java_layout::kUserPin, pin, "verify userpin failure");
}

void AppletInstaller::ReplaceFile(uint16_t fileId, const Blob& content) {
    try {
        os_.DeleteEF(fileId);
    } catch (const SmartcardException& error) {
        // A card that failed the deletion, or has gone, has not refused it.
        if (IsDeviceFailure(error)) throw;
        return;
    }
    os_.CreateEF(fileId, static_cast<uint16_t>(content.size()), false);
    os_.UpdateBinary(fileId, content, 0);
}

void AppletInstaller::MoveDirectory(DirectoryKind kind, const Blob& content) {
    const Blob odf = os_.ReadBinary(java_layout::kObjectDirectory);
    PKCS15ODF entries;
    entries.Import(odf);
    const Blob& path = entries.GetEntry(kind).path.efidOrPath;
    const size_t at = OffsetOfDirectoryFileId(odf, kind, path, where_);
    const uint16_t fileId = blob2short(pkcs15::LastFileId(path));
    const Blob otherId = pkcs15::OtherDirectoryFileId(pkcs15::LastFileId(path));
    // Until the ODF names the new file, the applet's directory stays whole: a card that refuses a step keeps it.
    if (!TolerateAnswers([&] {
            os_.CreateEF(otherId, pkcs15::FileSize(content.size()), false);
            os_.UpdateBinary(otherId, content, 0);
            os_.UpdateBinary(java_layout::kObjectDirectory, otherId, static_cast<uint16_t>(at));
        })) {
        return;
    }
    try {
        os_.DeleteEF(fileId);
    } catch (const SmartcardException& error) {
        // The directory is whole in its new file; the erasure takes the old one.
        if (IsDeviceFailure(error)) throw;
    }
}

}  // namespace tul
