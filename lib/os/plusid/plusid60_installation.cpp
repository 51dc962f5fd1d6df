// The profiles that our installers put on plusID devices, and their removal.

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/installed_pkcs15.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {
namespace {

constexpr uint16_t kDirectory = kDirectoryRecord;
constexpr uint16_t kDirectorySize = kDirectoryRecordSize;
constexpr uint16_t kTokenInfo = kTokenInfoRecord;
// The file always has this size. WriteTokenInfo refuses a longer record, and a shorter one leaves
// the rest of the file unwritten.
constexpr uint16_t kTokenInfoSize = 336;
/// Anyone reads; the user changes, the administrator or the user deletes.
constexpr uint16_t kDirectoryAccess = 0x0100;
/// Anyone reads; no one changes, the administrator deletes.
constexpr uint16_t kFixedAccess = 0x0200;
constexpr size_t kMaxSerialNumber = 16;
constexpr size_t kMinPinLength = PlusID60OS::kPinLengths.min;

using Directory = installed_pkcs15::Directory;
constexpr installed_pkcs15::DirectoryFiles kDirectories{.first = 0x4400};
/// The ODF names all but the SKDF.
constexpr Directory kListedDirectories[] = {Directory::PrKDF, Directory::PuKDF, Directory::CDF, Directory::DODF,
                                            Directory::AODF};
/// In the order that they are created.
constexpr Directory kDirectoryFiles[] = {Directory::AODF, Directory::PrKDF, Directory::PuKDF,
                                         Directory::SKDF, Directory::CDF,   Directory::DODF};
/// Those that DeleteAll empties.
constexpr Directory kObjectDirectories[] = {Directory::PrKDF, Directory::PuKDF, Directory::SKDF, Directory::CDF,
                                            Directory::DODF};

// An empty PIN passes, since it means that the PIN on the device stays as it is.
void CheckPin(const Blob& pin, size_t maxLength, std::string_view what, std::string_view where) {
    if (!pin.empty() && (pin.size() < kMinPinLength || pin.size() > maxLength)) throw SmartcardException(what, where);
}

}  // namespace

// Activates the profile's DF and then the object DF inside it, and changes the PINs from the MF
// afterwards. The installers have already checked that a user PIN is given only on a three-factor
// device, which ChangePIN would otherwise refuse.
void PlusID60OS::ActivateProfile(uint16_t profileDF, const Blob& adminPin, const Blob& userPin) {
    SelectMF();
    SelectDF(profileDF, 1);
    ActivateFile();
    SelectDF(kObjectDF, 1);
    ActivateFile();
    SelectMF();
    if (!userPin.empty()) ChangePIN(kUser, userPin);
    if (!adminPin.empty()) ChangePIN(kAdministrator, adminPin);
    // Set last, so a failure in any step before leaves the former profile noted.
    profileDF_ = profileDF;
}

// Selects nothing itself: the file goes into the current DF, which the callers here have just
// created for the objects.
void PlusID60OS::CreateZrDirectory() {
    CreateEF(short2blob(kDirectory), kDirectorySize, kDirectoryAccess);
    // Filled before it is activated, because afterwards the access rule lets only the user change
    // it.
    UpdateBinary(kDirectory, InstalledZrDirectory(kDirectoryEntrySize), 0);
    ActivateFile();
}

// Fills in what the caller left empty. Without a serial number it may read the device's own, which
// moves the selection, so the callers here run it before they select the profile.
TokenInfoRecord PlusID60OS::MakeDefaultTokenInfo(const std::string& label, const Blob& serialNumber,
                                                 uint8_t maxPinLength, uint8_t minPinLength) {
    TokenInfoRecord info;
    info.label = label.empty() ? GetName() + " corporate profile" : label;
    info.serialNumber = std::string(AsText(serialNumber.empty() ? GetNativeSerialNumber() : serialNumber));
    info.userPinMaxLength = maxPinLength;
    info.userPinMinLength = minPinLength;
    return info;
}

void PlusID60OS::Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                   const Blob& userPin, const std::string& label) {
    constexpr auto kWhere = "PlusID60OS::Install_zrProfile";
    // The checks come before the first command that changes the card, so a wrong argument leaves
    // no half-made profile behind.
    if (serialNumber.size() > kMaxSerialNumber) throw SmartcardException("serial number too long", kWhere);
    CheckPin(adminPin, GetMaxPinLength(), "wrong pin length (admin pin)", kWhere);
    CheckPin(userPin, GetMaxPinLength(), "wrong pin length (user pin)", kWhere);
    if (!userPin.empty() && GetNativeFactorMode() != kThreeFactor) {
        throw LogicalException("the user pin can only be changed on a three-factor mode device", kWhere);
    }
    if (!soPin.empty()) throw LogicalException("plusID devices do not support so-pins", kWhere);
    const TokenInfoRecord info =
        MakeDefaultTokenInfo(label, serialNumber, static_cast<uint8_t>(GetMaxPinLength()), kMinPinLength);

    SelectMF();
    CreateProfileDF(kZrProfileDF);
    CreateObjectDF();
    CreateZrDirectory();
    WriteTokenInfo(info);
    ActivateProfile(kZrProfileDF, adminPin, userPin);
}

void PlusID60OS::WriteTokenInfo(const TokenInfoRecord& info) {
    const Blob encoded = info.Export();
    // Checked before the old file is deleted, so a label that is too long does not cost the card
    // its present record.
    if (encoded.size() > kTokenInfoSize) throw SmartcardException("label too long", "PlusID60OS::WriteTokenInfo");
    SelectMF();
    SelectDF(kZrProfileDF, 1);
    SelectDF(kObjectDF, 1);
    try {
        // The access rule lets no one change the file, so a new record means deleting the file and
        // creating it again.
        DeleteEF(kTokenInfo);
    } catch (const Exception&) {
        // A file that is not there needs no deleting; one that stays makes the CREATE FILE after it fail.
    }
    CreateEF(short2blob(kTokenInfo), kTokenInfoSize, kFixedAccess);
    // The content has to be written before the activation, after which no one may change it.
    UpdateBinary(kTokenInfo, encoded, 0);
    ActivateFile();
}

TokenInfoRecord PlusID60OS::ReadTokenInfoRecord() {
    SelectMF();
    SelectDF(kZrProfileDF, 1);
    SelectDF(kObjectDF, 1);
    return TokenInfoRecord(ReadBinary(kTokenInfo));
}

// Empties the profile by deleting the object DF with all it holds and building it again. The token
// information lies in that DF, so it is read first and written back afterwards.
void PlusID60OS::ClearzrProfile() {
    // The token keeps its label and serial number; only a card that holds no readable record is given the defaults.
    const TokenInfoRecord info =
        ReadOr([this] { return ReadTokenInfoRecord(); },
               [this] { return MakeDefaultTokenInfo({}, {}, static_cast<uint8_t>(GetMaxPinLength()), kMinPinLength); });
    SelectMF();
    SelectDF(kZrProfileDF, 1);
    try {
        DeleteDF(kObjectDF);
    } catch (const SmartcardException& error) {
        // An object DF that is already gone is what this step wants; any other refusal ends the
        // method before something new is created.
        if (error.code() != sw::FileNotFound) throw;
    }
    CreateDF(kObjectDF, false, false);
    CreateZrDirectory();
    WriteTokenInfo(info);
    // WriteTokenInfo ends with its own file selected. ActivateFile names no file, so the object DF
    // is selected again for it.
    SelectMF();
    SelectDF(kZrProfileDF, 1);
    SelectDF(kObjectDF, 1);
    ActivateFile();
}

// Replaces each object directory by an empty one and makes the object DF anew. The AODF is not
// among them and stays as it is.
void PlusID60OS::ClearPKCS15DF(const std::function<void(Directory)>& emptied) {
    SelectMF();
    SelectDF(kPKCS15DF, 1);
    // A card pulled during an earlier run may lack any of these; the next run makes them all.
    for (const Directory directory : kObjectDirectories) {
        pkcs15::UnlessGone([&] { DeleteEF(kDirectories[directory]); });
        // Told between the deletion and the creation, so the caller knows that the old entries are
        // gone even if the new file cannot be made.
        emptied(directory);
        CreateEF(kDirectories[directory], 0, false);
    }
    pkcs15::UnlessGone([&] { DeleteDF(kObjectDF); });
    CreateObjectDF();
    ActivateFile();
    SelectMF();
    profileDF_ = kPKCS15DF;
}

void PlusID60OS::Erase_Profile(const Blob& adminPin) {
    // Looked up before the login, so a card without a profile is never sent the administrator PIN.
    const uint16_t profile = FindProfileDF();
    if (profile == 0) throw LogicalException("no profile to delete available", "PlusID60OS::Erase_Profile");
    SelectMF();
    LoginAdmin(adminPin);
    try {
        DeleteDF(profile);
        // Cleared only after the deletion has succeeded; after a refusal the profile still counts
        // as present.
        profileDF_ = 0;
    } catch (const Exception& error) {
        LogoutAdmin();
        SelectMF();
        // A failing card or reader is told as that; the card's refusals as the erasure's own.
        if (IsDeviceFailure(error)) throw;
        // The new exception carries the message and the place, but no status word.
        throw Exception(error.what(), error.where());
    }
    LogoutAdmin();
    SelectMF();
}

// Checks all arguments, then builds the contents, and only then creates files. Empty arguments
// fall back to the device's serial number, a label made from its name, and unchanged PINs.
void PlusID60OS::Install_PKCS15(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                                const std::string& label) {
    constexpr auto kWhere = "PlusID60OS::Install_PKCS15";
    if (serialNumber.size() > kMaxSerialNumber) throw SmartcardException("serial number too long", kWhere);
    if (!adminPin.empty() && (adminPin.size() < kMinPinLength || adminPin.size() > GetMaxPinLength())) {
        throw LogicalException("wrong pin length (admin pin)", kWhere);
    }
    if (!userPin.empty()) {
        if (userPin.size() < kMinPinLength || userPin.size() > GetMaxPinLength()) {
            throw LogicalException("wrong pin length (user pin)", kWhere);
        }
        if (GetNativeFactorMode() != kThreeFactor) {
            throw LogicalException("the user pin can only be changed on a three-factor mode device", kWhere);
        }
    }
    if (!soPin.empty()) throw LogicalException("so-pins are not supported on plusID devices", kWhere);

    PKCS15TokenInfo info;
    info.version = Blob(GetNativeVersion());
    // The device values are read here, ahead of SelectMF, because reading them selects the device
    // data DF.
    info.serialNumber = serialNumber.empty() ? GetNativeSerialNumber() : serialNumber;
    info.manufacturerID = Blob("Privaris " + GetNativeModel());
    info.label = Blob(label.empty() ? GetName() + " PKCS15 profile" : label) + Blob{0x00};
    info.preferredLanguage = Blob(std::string_view("en-EN"));
    const Blob tokenInfo = info.Export();
    constexpr size_t kApplicationFileSize = installed_pkcs15::kApplicationFileSize;
    // Brought to a fixed size: a longer model name is cut, a shorter one is filled with zeros.
    Blob applicationFile = Blob(GetNativeModel()).slice(0, std::min(GetNativeModel().size(), kApplicationFileSize));
    applicationFile.resize(kApplicationFileSize, 0x00);

    SelectMF();
    CreateProfileDF(kPKCS15DF);
    // Each file is created to fit its content, filled, and then activated, in that order, because
    // kFixedAccess allows no change later.
    for (const auto& [fileId, content] :
         {std::pair<uint16_t, Blob>{installed_pkcs15::kApplicationFile, applicationFile},
          {pkcs15::kODFFile, installed_pkcs15::ODF(kDirectories, kListedDirectories)},
          {pkcs15::kTokenInfoFile, tokenInfo}}) {
        CreateEF(short2blob(fileId), pkcs15::FileSize(content.size()), kFixedAccess);
        UpdateBinary(fileId, content, 0);
        ActivateFile();
    }
    // Active, so that only the user changes them, as DeleteAll makes them anew.
    for (const Directory directory : kDirectoryFiles) CreateEF(kDirectories[directory], 0, false);
    CreateObjectDF();
    // Runs after all files exist, since it activates the two DFs that hold them and changes the
    // PINs last.
    ActivateProfile(kPKCS15DF, adminPin, userPin);
}

}  // namespace tul
