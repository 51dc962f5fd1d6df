// What the plusID device tells of itself, and its logins.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/ber_coder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/plusid/plusid60_os.h"

namespace tul {
namespace {

// ReadDeviceData selects this DF under the MF before it reads one of the two files below.
constexpr uint16_t kDeviceDataDF = 0xC0B0;
constexpr uint16_t kDeviceInformation = 0xC11C;
constexpr uint16_t kDeviceSettings = 0xC11D;
constexpr uint16_t kUserPinRecord = 0xC001;
constexpr auto kModelTag = "5f8201";
constexpr auto kSerialNumberTag = "5f8202";
constexpr auto kVersionTag = "5f8204";
// Two tags in one request, so the answer holds two objects of 4 header bytes and 1 value byte
// each: 10 bytes, with the values at 4 and 9.
constexpr auto kChargeTags = "5f82065f8207";
constexpr auto kLargestFileTag = "5f8209";
constexpr auto kFreeFileTag = "5f820A";
constexpr auto kCapacityTag = "5f820C";
// The stored byte is the mode less two: 0 for two factors, 1 for three.
constexpr auto kFactorModeTag = "5f8306";
/// A data object's three-byte tag and its length byte.
constexpr size_t kObjectHeader = 4;
constexpr size_t kNumberSize = 4;
constexpr int kDeviceAttempts = 10;
constexpr size_t kStoredPinSize = 16;
constexpr uint8_t kSessionPinTag = 0x83;

constexpr auto kVerifyAdmin = iso7816::Verify(PlusID60OS::kAdministrator);
constexpr auto kVerifyUser = iso7816::Verify(PlusID60OS::kUser);
constexpr auto kLogoutAdmin = "80220100";
constexpr auto kLogoutUser = "80220101";
constexpr auto kMatchTwoFactor = "80020000";
constexpr auto kMatchThreeFactor = "8002000000";
// P1 01 is the form that carries the new PIN alone. The reference in P2 is filled in by ChangePIN.
constexpr auto kChangePin = iso7816::ChangeReferenceData(0x01, 0x00);
constexpr auto kResetUserTries = iso7816::ResetRetryCounter(0x03, 0x01);

/// The last four bytes of a data object, whose value is a number. Shorter answers hold no number.
uint32_t NumberOf(const Blob& answer) {
    // The smallest answer accepted is 4 + 4 = 8 bytes. The number is taken from the end, whatever
    // stands before it.
    if (answer.size() < kObjectHeader + kNumberSize) {
        throw SmartcardException("datasize of device information invalid", "PlusID60OS::ReadDeviceNumber");
    }
    return blob2long(answer.slice(answer.size() - kNumberSize));
}

/// Up to the first zero byte.
std::string TextOf(const Blob& value) {
    const std::string_view text = AsText(value);
    // Without a zero byte, find gives npos and substr keeps the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

int32_t AsSigned(uint32_t number) {
    // Numbers too large for the signed result stop at the maximum: 0x80000000 becomes 0x7FFFFFFF
    // and not a negative size.
    return number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
}

/// The match answers in the same way in both modes.
void RequireMatch(StatusWord status) {
    constexpr auto kWhere = "PlusID60OS::GetBIOPIN";
    if (status == sw::ReferenceDataUnusable) throw SmartcardException("no biometric templates found", kWhere, status);
    if (sw::IsWrongPin(status)) throw InvalidPinException("fingerprint invalid", kWhere, status);
    if (!sw::IsSuccess(status)) throw SmartcardException("template verification failed", kWhere, status);
}

}  // namespace

// Starts from the MF, so it works whatever was selected before, but it leaves the device data DF
// selected. A caller in the middle of work on a profile has to select its own DF again, and the
// getters below that have no stored value yet move the selection in the same way.
Blob PlusID60OS::ReadDeviceData(uint16_t fileId, std::string_view hexTag) {
    SelectMF();
    SelectDF(kDeviceDataDF, kDeviceAttempts);
    return ReadData(fileId, hexTag, kDeviceAttempts);
}

uint32_t PlusID60OS::ReadDeviceNumber(std::string_view hexTag) {
    return NumberOf(ReadDeviceData(kDeviceInformation, hexTag));
}

int32_t PlusID60OS::GetTotalMemory() {
    // Zero means not read yet, here and in the other stored numbers. A device that really reports
    // 0 is asked again at each call.
    if (totalMemory_ == 0) totalMemory_ = AsSigned(ReadDeviceNumber(kLargestFileTag));
    return totalMemory_;
}

int32_t PlusID60OS::GetFreeMemory() {
    if (freeMemory_ == 0) {
        // The sum is formed in 64 bits because two 32-bit numbers can exceed 32 bits; it is then
        // held to INT32_MAX like the single numbers. The result is kept, so it does not follow
        // later changes on the card until freeMemory_ is 0 again.
        const uint64_t sum = uint64_t{ReadDeviceNumber(kLargestFileTag)} + ReadDeviceNumber(kFreeFileTag);
        freeMemory_ = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
    return freeMemory_;
}

int32_t PlusID60OS::GetNativeLimit() {
    if (nativeLimit_ == 0) nativeLimit_ = AsSigned(ReadDeviceNumber(kCapacityTag));
    return nativeLimit_;
}

Blob PlusID60OS::GetNativeSerialNumber() {
    if (serialNumber_.empty()) {
        const Blob answer = ReadDeviceData(kDeviceInformation, kSerialNumberTag);
        // An answer with a header and no value gives an empty serial number, which also counts as
        // not read.
        serialNumber_ = answer.size() > kObjectHeader ? answer.slice(kObjectHeader) : Blob();
    }
    return serialNumber_;
}

std::string PlusID60OS::GetNativeVersion() {
    if (nativeVersion_.empty()) {
        const Blob answer = ReadDeviceData(kDeviceInformation, kVersionTag);
        // Four bytes, a header without text, still pass and give an empty version.
        if (answer.size() < kObjectHeader) {
            throw LogicalException("datasize of native version invalid", "PlusID60OS::GetNativeVersion()");
        }
        nativeVersion_ = TextOf(answer.slice(kObjectHeader));
    }
    return nativeVersion_;
}

// Compares the version with the limit number by number and stops at the first difference. Against
// {1, 2}, "1.10" is not older because 10 is greater than 2 as a number, "1.2.5" is not older
// because all the limits are met, and "1" is older because its second number is missing.
bool PlusID60OS::IsFirmwareOlderThan(std::initializer_list<unsigned> least) {
    const std::string version = GetNativeVersion();
    size_t at = 0;
    for (const unsigned limit : least) {
        unsigned number = 0;
        bool any = false;
        for (; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at) {
            number = number * 10 + static_cast<unsigned>(version[at] - '0');
            any = true;
        }
        // Reached with a missing or a different number. A missing one counts as older, so an empty
        // or unreadable version is treated as old firmware.
        if (!any || number != limit) return !any || number < limit;
        // Only a dot is stepped over. With another separator the next round finds no digit and
        // answers older.
        if (at < version.size() && version[at] == '.') ++at;
    }
    return false;
}

std::string PlusID60OS::GetNativeModel() {
    if (nativeModel_.empty()) {
        const Blob answer = ReadDeviceData(kDeviceInformation, kModelTag);
        if (answer.size() <= kObjectHeader - 1) {
            throw LogicalException("datasize of native model invalid", "PlusID60OS::GetNativeModel()");
        }
        nativeModel_ = TextOf(answer.slice(kObjectHeader));
    }
    return nativeModel_;
}

// Read anew at each call, unlike the values above, because the charge changes. The values 1 and 80
// give "80% (++)"; a state without a case of its own gives the percentage alone.
std::string PlusID60OS::GetChargeState() {
    constexpr size_t kChargeSize = 10;
    const Blob answer = ReadDeviceData(kDeviceInformation, kChargeTags);
    if (answer.size() != kChargeSize) {
        throw LogicalException("datasize of chargestate invalid", "PlusID60OS::GetChargeState()");
    }
    std::string text = std::to_string(answer[9]) + "%";
    switch (answer[4]) {
        case 0:
            return text + " (+)";
        case 1:
            return text + " (++)";
        case 3:
            return text + " (-)";
        default:
            return text;
    }
}

int PlusID60OS::GetNativeFactorMode() {
    if (factorMode_ == 0) {
        const Blob answer = ReadDeviceData(kDeviceSettings, kFactorModeTag);
        if (answer.empty()) throw SmartcardException("reading data from device failed", "PlusID60OS::ReadData");
        // The last byte is the value, so 0 gives mode 2 and 1 gives mode 3. The sum is at least 2,
        // which leaves 0 free to mean not read.
        factorMode_ = answer.back() + kTwoFactor;
    }
    return factorMode_;
}

void PlusID60OS::SetNativeFactorMode(int mode) {
    if (mode != kTwoFactor && mode != kThreeFactor) {
        throw LogicalException("invalid parameter: only 2 or 3 factor mode are supported",
                               "PlusID60OS::SetNativeFactorMode");
    }
    // Saves a write when nothing changes. It also has to come before the selection below, since
    // reading the mode can select another DF.
    if (GetNativeFactorMode() == mode) return;
    SelectMF();
    SelectDF(kDeviceDataDF, 1);
    WriteData(kDeviceSettings, kFactorModeTag, Blob{static_cast<uint8_t>(mode - kTwoFactor)});
    // Stored only after the write has returned, so a failed write leaves the former mode in place.
    factorMode_ = mode;
}

size_t PlusID60OS::GetMaxPinLength() {
    constexpr size_t kOldLength = 8;
    // Firmware before 1.2 takes at most 8 bytes: "1.1.9" gives 8, while "1.2" gives the maximum of
    // kPinLengths.
    if (maxPinLength_ == 0) maxPinLength_ = IsFirmwareOlderThan({1, 2}) ? kOldLength : kPinLengths.max;
    return maxPinLength_;
}

SizeRange PlusID60OS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (kind == ProfileParameterKind::UserPin || kind == ProfileParameterKind::CardPin)
        return {kPinLengths.min, GetMaxPinLength()};
    // The installers refuse an SO PIN for these devices, so its range is empty.
    if (kind == ProfileParameterKind::SOPin) return {0, 0};
    return SCardOS::GetPinLengthRange(profile, kind);
}

void PlusID60OS::LoginAdmin(const Blob& pin) {
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kVerifyAdmin), pin);
    if (!sw::IsSuccess(status)) {
        // A wrong PIN is not told apart by type here; the status word in the exception carries the
        // difference.
        throw SmartcardException("login with administrator rights failed", "PlusID60OS::LoginAdmin", status);
    }
}

void PlusID60OS::LogoutAdmin() {
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kLogoutAdmin));
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("administrator logout failed", "PlusID60OS::LogoutAdmin", status);
    }
}

bool PlusID60OS::LoginUser(const Blob& pin) {
    constexpr auto kWhere = "PlusID60OS::LoginUser";
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kVerifyUser), pin);
    // A status with a count of tries means a wrong PIN, even when the count is 0. The blocked
    // status has its own exception, so callers can tell the two apart.
    if (sw::TriesLeft(status) >= 0) throw InvalidPinException("the supplied pin was not valid", kWhere, status);
    if (status == sw::PinBlocked) throw PinLockedException("PIN locked", kWhere, status);
    if (!sw::IsSuccess(status)) throw SmartcardException("biometric user pin verification failed", kWhere, status);
    // Every failure throws, so the result is never false.
    return true;
}

void PlusID60OS::LogoutUser() {
    // The user has ended the login even if the device refuses: the next one takes a new finger.
    sessionPin_.clear();
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kLogoutUser));
    if (!sw::IsSuccess(status)) throw SmartcardException("user logout failed", "PlusID60OS::LogoutUser", status);
}

void PlusID60OS::LogoutEveryone() {
    try {
        LogoutUser();
    } catch (const Exception&) {
        // The user's failure is the one told; the administrator's logout is still tried.
        try {
            LogoutAdmin();
        } catch (const Exception&) {
            // Not the failure that the caller hears of.
        }
        // Rethrows the failure of LogoutUser: the inner handler has ended by now, so the outer
        // exception is the current one again.
        throw;
    }
    LogoutAdmin();
}

// Runs a fingerprint match and returns the PIN to log in with. In two-factor mode the device hands
// out a session PIN, which is kept so that later calls need no new match until LogoutUser clears
// it. In the other mode the match returns no PIN, and the result is whatever SetUserPinMode has
// stored, possibly empty.
Blob PlusID60OS::GetBIOPIN() {
    StatusWord status = 0;
    if (GetNativeFactorMode() != kTwoFactor) {
        SendDevice(hex2blob(kMatchThreeFactor), status);
        RequireMatch(status);
        return sessionPin_;
    }
    if (!sessionPin_.empty()) return sessionPin_;
    const Blob answer = SendDevice(hex2blob(kMatchTwoFactor), status);
    RequireMatch(status);
    // The answer is the content of a constructed element, in BER; the device's answers are shorter than 256 bytes.
    Blob element{tag::ConstructedBit};
    // BER writes lengths from 0x80 up with a leading count byte: an answer of 0x90 bytes gets 81
    // 90, one of 0x20 bytes just 20.
    if (answer.size() >= 0x80) element.push_back(0x81);
    element.push_back(static_cast<uint8_t>(answer.size()));
    const BERCoder components = BERCoder::Decode(element + answer);
    for (size_t i = 0; i < components.getSize(); ++i) {
        // The first primitive object with this tag wins; other objects are passed over.
        if (components[i].getTag() == kSessionPinTag && !components[i].isConstructed()) {
            sessionPin_ = components[i].getValue();
            return sessionPin_;
        }
    }
    throw LogicalException("two factor mode did not return a session pin", "PlusID60OS::GetBIOPIN");
}

// Returns the mode now in effect. Asking for two factors on a three-factor device stores the given
// PIN, which GetBIOPIN then returns after each match. In every other case the PIN is ignored and
// the stored one is cleared.
int PlusID60OS::SetUserPinMode(int kind, const Blob& pin) {
    if (GetNativeFactorMode() == kThreeFactor && kind == kTwoFactor) {
        sessionPin_ = pin;
        pinMode_ = kTwoFactor;
    } else {
        sessionPin_.clear();
        pinMode_ = GetNativeFactorMode();
    }
    return pinMode_;
}

// Sends the new PIN alone, without the old one, so the right to change it has to come from an
// earlier login, a match or the state of the card.
void PlusID60OS::ChangePIN(uint8_t reference, const Blob& newPin) {
    constexpr auto kWhere = "PlusID60OS::ChangePIN";
    if (reference > kUser) throw LogicalException("can only change pins 0(admin) and 1(user)", kWhere);
    if (reference == kUser && GetNativeFactorMode() != kThreeFactor) {
        throw LogicalException("user pin can only be changed on a three-factor device", kWhere);
    }
    Blob header = hex2blob(kChangePin);
    // The fourth header byte is P2, which tells the card whose PIN is meant.
    header[3] = reference;
    const StatusWord status = GetCardAccess().SendAPDU(header, newPin);
    if (!sw::IsSuccess(status)) throw SmartcardException("changing the pin failed", kWhere, status);
}

// Gives the user a new PIN with the administrator's rights by rewriting the whole PIN record. The
// steps depend on each other: login, reset of the counter, reading the count, writing the record
// with that count, logout.
void PlusID60OS::UnlockUserPIN(const Blob& adminPin, const Blob& newPin) {
    constexpr auto kWhere = "PlusID60OS::UnlockUserPIN";
    if (GetNativeFactorMode() == kTwoFactor) {
        throw LogicalException("unlocking pin on a biometric token not possible", "PlusID60OS::UnlockUserPin");
    }
    // A longer PIN would be stored cut, with a length that it does not have.
    if (newPin.size() > std::min(GetMaxPinLength(), kStoredPinSize)) {
        throw PinLenRangeException("wrong pin length (user pin)", kWhere);
    }
    ISCardAccess& card = GetCardAccess();
    try {
        SelectMF();
        LoginAdmin(adminPin);
        // The reset comes before the count is read, so the record gets the restored count and not
        // what wrong PINs have left of it.
        if (const StatusWord status = card.SendAPDU(hex2blob(kResetUserTries)); !sw::IsSuccess(status)) {
            throw SmartcardException("resetting user pin retry counter failed", kWhere, status);
        }
        // A VERIFY with Lc 0 asks for the tries left.
        const Blob askTries = hex2blob(kVerifyUser) + Blob{0x00};
        StatusWord status = card.SendAPDU(askTries);
        // While the user is logged in, the empty VERIFY answers success in place of a count. The
        // user is therefore logged out, the question is repeated, and the login is made again at
        // the end.
        const bool wasLoggedIn = status == sw::Ok;
        if (wasLoggedIn) {
            LogoutUser();
            status = card.SendAPDU(askTries);
        }
        // Without a count the record cannot be built, so the method stops before it writes
        // anything.
        if (sw::TriesLeft(status) < 0) throw SmartcardException("get user pin retry counter failed", kWhere, status);
        const auto tries = static_cast<uint8_t>(sw::TriesLeft(status));

        const Blob stored = FilledPin(newPin, kStoredPinSize, 0x00);
        // Object 81 keeps the real length, since 82 is filled with zeros: a PIN of 6 bytes is
        // stored as 06 and as 6 bytes followed by ten zeros. 83 and 84 both get the count just
        // read.
        const Blob record =
            ber::Constructed(0x7F46, BERCoder(0x81, Blob{static_cast<uint8_t>(newPin.size())}), BERCoder(0x82, stored),
                             BERCoder(0x83, Blob{tries}), BERCoder(0x84, Blob{tries}))
                .Export();
        SetData(kUserPinRecord, record);
        LogoutAdmin();
        // The old PIN no longer holds after the write, so the login is renewed with the new one.
        if (wasLoggedIn) LoginUser(newPin);
    } catch (const Exception& error) {
        LogoutAdmin();
        // A failing card or reader is told as that; the card's refusals as the change's own.
        if (IsDeviceFailure(error)) throw;
        // Keeps the message and the place but drops the status word and the derived type, so a
        // handler for SmartcardException does not catch it.
        throw Exception(error.what(), error.where());
    }
}

void PlusID60OS::ChangeUserPinAfterMatch(const Blob& oldPin, const Blob& newPin, std::string_view where) {
    SelectMF();
    if (GetNativeFactorMode() == kTwoFactor)
        throw LogicalException("changing pin on a biometric token not possible", where);
    // Only the match matters here, and the returned PIN is not used. A finger that does not match
    // throws before any PIN is touched.
    GetBIOPIN();
    try {
        ChangePIN(kUser, newPin);
    } catch (const SmartcardException& error) {
        // A device that refuses the change without the old PIN's login takes it with one. One that failed the change
        // (65xx, 6Fxx), or has gone, may have made it, and the old PIN's login would spend a try.
        if (IsDeviceFailure(error)) throw;
        // A wrong old PIN leaves from here as InvalidPinException or PinLockedException, with the
        // PIN unchanged.
        LoginUser(oldPin);
        ChangePIN(kUser, newPin);
        // Ends the login made two steps before; the path without the old PIN made none. It also
        // clears the stored session PIN.
        LogoutUser();
    }
}

void PlusID60OS::ChangeAdminPin(const Blob& oldPin, const Blob& newPin) {
    SelectMF();
    // Outside the try block, because a login that failed leaves nothing to log out.
    LoginAdmin(oldPin);
    try {
        ChangePIN(kAdministrator, newPin);
    } catch (...) {
        try {
            LogoutAdmin();
        } catch (const Exception&) {
            // The change's error is the one to report.
        }
        throw;
    }
    // A failure here does reach the caller, although the new PIN is already in force.
    LogoutAdmin();
}

}  // namespace tul
