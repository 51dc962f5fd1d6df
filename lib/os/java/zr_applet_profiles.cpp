// JavaCardOS: installing the zr applet with its own layout or with that of PKCS#15.

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/applet_installer.h"
#include "lib/os/java/layout.h"
#include "lib/pkcs15/model/directory.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {
namespace {

using namespace java_layout;

constexpr auto kZrWhere = "JavaCardOS::Install_zrProfile";
constexpr auto kPkcs15Where = "JavaCardOS::Install_PKCS15";

void CheckParameters(const JavaProfileParameters& parameters, std::string_view where) {
    constexpr size_t kMaxSerialNumberSize = 16;
    if (parameters.serialNumber.size() > kMaxSerialNumberSize)
        throw SmartcardException("serial number too long", where);
    if (!parameters.soPinLength.Contains(parameters.soPin.size())) {
        throw SmartcardException("wrong pin length (so pin)", where);
    }
    if (!parameters.userPinLength.Contains(parameters.userPin.size())) {
        throw SmartcardException("wrong pin length (user pin)", where);
    }
}

Blob PinBlocks(const JavaProfileParameters& parameters) {
    return PinBlock(parameters.userPinLength, parameters.userPinRetries, parameters.userPin) +
           PinBlock(parameters.soPinLength, parameters.soPinRetries, parameters.soPin) +
           CardPinBlock(parameters.cardPin);
}

std::string Label(JavaCardOS& os, const JavaProfileParameters& parameters, const char* defaultSuffix) {
    return parameters.label.empty() ? os.GetName() + defaultSuffix : parameters.label;
}

// The zr layout

Blob TokenRecord(const JavaProfileParameters& parameters, const std::string& label, const Blob& serialNumber) {
    TokenInfoRecord record;
    record.label = label;
    record.serialNumber = AsText(serialNumber);
    record.userPinMaxLength = static_cast<uint8_t>(parameters.userPinLength.max);
    record.userPinMinLength = static_cast<uint8_t>(parameters.userPinLength.min);
    record.spareByte = 8;
    record.soPinMaxLength = static_cast<uint8_t>(parameters.soPinLength.max);
    record.soPinMinLength = static_cast<uint8_t>(parameters.soPinLength.min);
    record.userPinChangeDate = record.soPinChangeDate = TokenInfoRecord::kMustChange;
    return record.Export();
}

void InstallZrLayout(JavaCardOS& os, const AppletImage& image, const JavaProfileParameters& parameters) {
    CheckParameters(parameters, kZrWhere);
    AppletInstaller installer(os, image, kZrWhere);
    installer.Authenticate();
    const Blob serialNumber = installer.SerialNumber(parameters.serialNumber);
    installer.Load();
    const StatusWord status =
        installer.PersonalizeWithFallingSize(AppletLayout::Zr, parameters.memorySize, PinBlocks(parameters));
    if (!sw::IsSuccess(status)) installer.RemoveAndFail(status);
    installer.VerifyUserPin(parameters.userPin);

    // The card is a token once the record is written, so a record that is not written fails the installation.
    os.SelectFile(SelectType::DF, kZrDirectory);
    const Blob record = TokenRecord(parameters, Label(os, parameters, " corporate profile"), serialNumber);
    if (os.ReadBinary(kZrTokenInfo).size() < record.size()) {
        os.DeleteEF(kZrTokenInfo);
        os.CreateEF(kZrTokenInfo, static_cast<uint16_t>(record.size()), false);
    }
    os.UpdateBinary(kZrTokenInfo, record, 0);
}

// The PKCS#15 layout

/// A refused size below this one is not worth another attempt.
constexpr size_t kSmallestPkcs15Size = 2500;

struct Pkcs15Variant {
    /// How the lengths that the applet has written into its PIN objects are corrected.
    enum class PinLimits { Untouched, InFirstByte, AsOneByte };

    const AppletImage& image;
    std::string_view manufacturer;
    PinLimits pinLimits = PinLimits::InFirstByte;
    /// The smallest size for which the applet is loaded anew.
    size_t smallestRestart = 0;
    std::string_view refusalWhere = kPkcs15Where;
};

class Pkcs15Installation {
public:
    Pkcs15Installation(JavaCardOS& os, const Pkcs15Variant& variant, const JavaProfileParameters& parameters)
        : os_(os), variant_(variant), parameters_(parameters), installer_(os, variant.image, variant.refusalWhere) {}

    void Run(size_t size) {
        installer_.Authenticate();
        const Blob serialNumber = installer_.SerialNumber(parameters_.serialNumber);
        installer_.Load();
        for (;;) {
            const StatusWord status = installer_.Personalize(AppletLayout::Pkcs15, size, PinBlocks(parameters_));
            if (sw::IsSuccess(status)) break;
            if (size < variant_.smallestRestart + AppletInstaller::kSizeStep) installer_.RemoveAndFail(status);
            size -= AppletInstaller::kSizeStep;
            if (StartOver(size)) return;
            if (size < kSmallestPkcs15Size) installer_.RemoveAndFail(status);
        }
        installer_.VerifyUserPin(parameters_.userPin);
        SelectDirectory();
        CompleteTokenInfo(serialNumber);
        if (variant_.pinLimits != Pkcs15Variant::PinLimits::Untouched) CompletePinObjects();
    }

private:
    void SelectDirectory() {
        os_.SelectMasterFile();
        os_.SelectFile(SelectType::DF, kPkcs15Directory);
    }

    /// An applet that got as far as creating its directory takes no second personalisation, and has to be replaced;
    /// the installation that replaces it is the outcome. Where the card answers that there is no directory, or refuses
    /// the removal, the same applet is given the size: false. A card that fails either (65xx, 6Fxx), or goes, is
    /// thrown.
    bool StartOver(size_t size) {
        if (!TolerateAnswers([&] {
                SelectDirectory();
                installer_.Remove();
            })) {
            return false;
        }
        Run(size);
        return true;
    }

    void CompleteTokenInfo(const Blob& serialNumber) {
        PKCS15TokenInfo info;
        info.Import(os_.ReadBinary(kTokenInfo));
        info.label = Blob(Label(os_, parameters_, "PKCS15 profile"));
        info.serialNumber = serialNumber;
        if (info.manufacturerID.empty()) info.manufacturerID = Blob(variant_.manufacturer);
        installer_.ReplaceFile(kTokenInfo, info.Export());
    }

    void CompletePinObjects() {
        PKCS15AuthODF directory;
        try {
            directory.Import(os_.ReadBinary(kAuthenticationObjects));
        } catch (const SmartcardException& error) {
            // The applet enforces the limits whatever the directory says; a card that failed the read is told.
            if (IsDeviceFailure(error)) throw;
            return;
        }
        const auto objects = directory.GetObjects();
        if (objects.size() < 2) return;
        CompletePinObject(*objects[0], parameters_.userPinLength);
        CompletePinObject(*objects[1], parameters_.soPinLength);
        // Deleted and made anew, the directory would leave a token without its PINs to a pull in between.
        installer_.MoveDirectory(DirectoryKind::AODF, directory.Export());
    }

    void CompletePinObject(PKCS15AuthenticationObject& object, SizeRange lengths) const {
        PKCS15PinAttributes* pin = object.GetPinAttributes();
        if (!pin) return;
        SetLimit(pin->minLength, lengths.min);
        SetLimit(pin->maxLength, lengths.max);
        pin->lastPinChange = Blob(TokenInfoRecord::kMustChange);
    }

    void SetLimit(Blob& field, size_t length) const {
        if (field.empty()) return;
        if (variant_.pinLimits == Pkcs15Variant::PinLimits::AsOneByte) field.resize(1);
        field.front() = static_cast<uint8_t>(length);
    }

    JavaCardOS& os_;
    const Pkcs15Variant& variant_;
    const JavaProfileParameters& parameters_;
    AppletInstaller installer_;
};

void InstallPkcs15Layout(JavaCardOS& os, const Pkcs15Variant& variant, const JavaProfileParameters& parameters) {
    if (parameters.withLibrary) throw SmartcardException("function not supported", kPkcs15Where);
    CheckParameters(parameters, kPkcs15Where);
    Pkcs15Installation(os, variant, parameters).Run(AppletInstaller::UsableSize(parameters.memorySize));
}

}  // namespace

const AppletImage& JavaCardOS::ZrImage() const {
    return *GetTypeTraits().zrImage;
}

void JavaCardOS::CheckAppletImages(TokenProfileType profile) const {
    switch (profile) {
        case TokenProfileType::Corporate:
            return RequireAppletImage(ZrImage());
        case TokenProfileType::FinEID:
            return RequireAppletImage(*GetTypeTraits().finEIDImage);
        case TokenProfileType::PIV:
            return RequireAppletImage(image::PIVApplet);
        case TokenProfileType::IAS:
            return RequireAppletImage(image::AppletImage1);
        default:
            return RequireAppletImage(GetTypeTraits().installsInfineonPKCS15 ? image::ZrApplet21Infineon : ZrImage());
    }
}

void JavaCardOS::Install_zrProfile(const JavaProfileParameters& parameters) {
    InstallZrLayout(*this, parameters.withLibrary ? image::ZrAppletWithLibrary : ZrImage(), parameters);
}

void JavaCardOS::Install_zrProfile2(const JavaProfileParameters& parameters) {
    InstallZrLayout(*this, image::AppletImage2, parameters);
}

void JavaCardOS::Install_PKCS15(const JavaProfileParameters& parameters) {
    InstallPkcs15Layout(*this, {ZrImage(), GetTypeTraits().pkcs15Manufacturer}, parameters);
}

void JavaCardOS::Install_PKCS15_Infineon(const JavaProfileParameters& parameters) {
    InstallPkcs15Layout(*this, {image::ZrApplet21Infineon, "Infineon", Pkcs15Variant::PinLimits::Untouched},
                        parameters);
}

void JavaCardOS::Install_PKCS15OfType(const JavaProfileParameters& parameters) {
    GetTypeTraits().installsInfineonPKCS15 ? Install_PKCS15_Infineon(parameters) : Install_PKCS15(parameters);
}

void JavaCardOS::Install_PKCS15Generic(const JavaProfileParameters& parameters) {
    const Pkcs15Variant variant{.image = image::AppletImage2,
                                .manufacturer = "NXP",
                                .pinLimits = Pkcs15Variant::PinLimits::AsOneByte,
                                .smallestRestart = kSmallestPkcs15Size,
                                .refusalWhere = kZrWhere};
    InstallPkcs15Layout(*this, variant, parameters);
}

}  // namespace tul
