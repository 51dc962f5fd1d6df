#pragma once

#include <functional>
#include <initializer_list>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/os/scard_os.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/installed_pkcs15.h"

namespace tul {

/// The plusID 60, 75 and 90: USB tokens with a fingerprint sensor of their own. The administrator PIN is 00 and the
/// user PIN 01, both as they are typed. In two-factor mode a matching finger gives a session PIN that stands for the
/// user PIN until the user logs out; in three-factor mode the user PIN counts only after a matching finger.
///
/// The device's data objects lie in EFs of DF C0B0. A profile is DF 2000 (zr) or 5015 (PKCS#15) in the MF, with its
/// objects in DF 2001 in it; key n (0 to 31) of a DF is its files C040 + n (public) and C060 + n (private).
///
/// A file id given as a Blob may be a path: selection, creation and deletion take its last two bytes. Selections and
/// reads that are given attempts try again after a pause of a second, which the device may need after a match.
/// Caches fill on first use.
class PlusID60OS : public SCardOS {
public:
    static constexpr uint16_t kZrProfileDF = 0x2000;
    static constexpr uint16_t kPKCS15DF = installed_pkcs15::kApplicationDF;
    static constexpr uint16_t kObjectDF = 0x2001;
    static constexpr uint16_t kFirstPublicKeyFile = 0xC040;
    static constexpr uint16_t kFirstPrivateKeyFile = 0xC060;
    /// The PIN references of VERIFY and ChangePIN.
    static constexpr uint8_t kAdministrator = 0x00;
    static constexpr uint8_t kUser = 0x01;
    /// The factor modes: a finger alone, or a finger and the user PIN.
    static constexpr int kTwoFactor = 2;
    static constexpr int kThreeFactor = 3;
    /// Each kind of object has 32 files of its own in the object DF, from the first of its kind on.
    static constexpr uint8_t kFilesPerKind = 32;
    static constexpr uint8_t kKeyCount = kFilesPerKind;
    static constexpr uint16_t kPublicKeyDistance = kFirstPrivateKeyFile - kFirstPublicKeyFile;
    static constexpr uint16_t kFirstCertificateFile = 0x0080;
    static constexpr uint16_t kFirstDataFile = 0x00A0;
    /// The first of the zr profile's containers, which have an info record alone, and of its secret keys.
    static constexpr uint16_t kFirstContainerFile = 0x00C0;
    static constexpr uint16_t kFirstSecretKeyFile = 0xC020;
    /// The PINs of a device from firmware 1.2 on; before that they have at most 8 bytes.
    static constexpr SizeRange kPinLengths{4, 16};
    /// The keys that the device generates, and those of both its profiles; the manager offers both sizes.
    static constexpr SizeRange kRSAKeySizes{1024, 2048};
    static constexpr auto kOfferedRSABits = OfferedEnds(kRSAKeySizes);
    static constexpr KeyLimits kKeyLimits{.rsaBits = kRSAKeySizes, .offeredRSABits = kOfferedRSABits};

    explicit PlusID60OS(std::unique_ptr<ISCardAccess> cardAccess);

    /// Also the maker that the module names for the zr profile.
    static constexpr std::string_view kName = "Privaris plusID";

    std::string GetName() override { return std::string(kName); }

    // Signing and deciphering use the key that SetKeyReference and SetRSAKeyStrength name.

    /// A shorter block gets zeros in front, up to the key's length.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override { return Decipher(block); }
    /// Bare RSA on a block as long as the key, by GENERAL AUTHENTICATE.
    Blob Decipher(const Blob& block) override;
    Blob AgreeKey(const Blob& input) override;

    using SCardOS::CreateEF;
    using SCardOS::DeleteEF;
    using SCardOS::ReadBinary;
    using SCardOS::UpdateBinary;
    Blob ReadBinary(uint16_t fileId) override;
    /// Selects the EF and reads as much as the device says it holds.
    Blob ReadBinary(const Blob& path) override;
    void UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) override;
    /// In pieces of 127 bytes. Empty data select nothing.
    void UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) override;
    void DeleteEF(uint16_t fileId) override;
    void DeleteEF(const Blob& fileId) override;
    void CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) override;
    /// Creates and activates the EF; reading a private one needs the user PIN.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;

    /// Corporate for DF 2000, PKCS15 for DF 5015, each once its token information is written, else Unknown: a DF or
    /// file that the device fails to select counts as none.
    TokenProfileType GetTokenProfileType() override;
    /// The same on the device's own words only: Unknown once it has answered that it has neither DF. Any other failure
    /// of a selection throws its error.
    TokenProfileType GetTokenProfileTypeStrictly();
    /// The largest file, and the capacity of the file system.
    int32_t GetFreeMemory() override;
    int32_t GetTotalMemory();
    int32_t GetNativeLimit();
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    /// The user PIN and a third one from 4 to GetMaxPinLength; no SO PIN.
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    SizeRange GetRSAKeySizeRange() override { return kRSAKeySizes; }
    /// Logs in as the administrator for the deletion, and out again.
    void Erase_Profile(const Blob& adminPin) override;

    // The device

    Blob SendDevice(const Blob& apdu, StatusWord& status);
    void SelectMF();
    void SelectDF(uint16_t fileId, int attempts = 1);
    void SelectDF(const Blob& fileId, int attempts = 1);
    void SelectEF(uint16_t fileId, int attempts = 1);
    void SelectEF(const Blob& fileId, int attempts = 1);
    /// Each DF of the path but its last element.
    void SelectDFPath(const Blob& path);
    /// The size of the current EF.
    size_t GetCurrentEFSize();
    /// Replaces the EF of the current DF.
    void WriteEF(const Blob& fileId, const Blob& data, bool isPrivate);
    void WriteEF(uint16_t fileId, const Blob& data, bool isPrivate);
    /// A DF of the current DF, in its creation state unless it is activated.
    void CreateDF(uint16_t fileId, bool withAccessRules, bool activate);
    void CreateObjectDF() { CreateDF(kObjectDF, true, false); }
    void CreateProfileDF(uint16_t fileId);
    /// `access`: the low byte for reading, the high one for changing and deleting; 0 anyone, 1 the user, 2 (to change)
    /// no one once it is active. The EF stays in its creation state, filled with zeros.
    void CreateEF(const Blob& fileId, uint16_t size, uint16_t access);
    void ActivateFile();
    void DeleteDF(uint16_t fileId);
    /// The object with that tag of an EF of the current DF, whole: tag, one length byte and value.
    Blob ReadData(uint16_t fileId, std::string_view hexTag, int attempts = 1);
    void WriteData(uint16_t fileId, std::string_view hexTag, const Blob& value);
    /// A prepared object of any length, chained.
    void SetData(uint16_t fileId, const Blob& object);
    /// A device that refuses a piece may keep open the chain of those it took, and refuse the next command as one
    /// outside it. Selecting the MF, as the next operation does first, ends the chain; neither its answer nor its
    /// failure matters.
    void EndRefusedChain();
    /// The DF of the profile, which is left selected; 0 if there is none.
    uint16_t FindProfileDF();

    // Device information and authentication

    Blob GetNativeSerialNumber();
    std::string GetNativeVersion();
    /// Compares the dot-separated numbers of the version with those of `least`, one by one; where the version has no
    /// number, it is the older.
    bool IsFirmwareOlderThan(std::initializer_list<unsigned> least);
    std::string GetNativeModel();
    /// The charge in percent and its state.
    std::string GetChargeState();
    /// 2 or 3.
    int GetNativeFactorMode();
    /// The caller is logged in as the administrator.
    void SetNativeFactorMode(int mode);
    /// 8 before version 1.2, else 16.
    size_t GetMaxPinLength();
    void LoginAdmin(const Blob& pin);
    void LogoutAdmin();
    bool LoginUser(const Blob& pin);
    /// Forgets the session PIN, also where the device refuses the logout.
    void LogoutUser();
    /// Ends the user's login and the administrator's, which a failed command may have left on the device. Both
    /// logouts are sent; the first failure is thrown.
    void LogoutEveryone();
    /// The PIN of a matching finger: in two-factor mode the session PIN, asked for once until the user logs out; in
    /// three-factor mode the one that SetUserPinMode kept.
    Blob GetBIOPIN();
    /// Keeps the PIN for three-factor mode when `kind` is 2. Returns the mode in effect.
    int SetUserPinMode(int kind, const Blob& pin);
    void LoginUserBiometric() { LoginUser(GetBIOPIN()); }
    /// 0 the administrator PIN, 1 the user PIN, which can be changed only in three-factor mode.
    void ChangePIN(uint8_t reference, const Blob& newPin);
    /// With the administrator PIN; not in two-factor mode. A user who was logged in is so again afterwards.
    void UnlockUserPIN(const Blob& adminPin, const Blob& newPin);
    /// The user PIN of a three-factor device, after a matching finger; where the device wants the user logged in for
    /// it, with the old PIN. A two-factor device refuses it in the name of `where`.
    void ChangeUserPinAfterMatch(const Blob& oldPin, const Blob& newPin, std::string_view where);
    /// Logs the administrator in for the change, and out again whatever happens.
    void ChangeAdminPin(const Blob& oldPin, const Blob& newPin);

    // Keys of the current DF

    /// Key n, or the key whose private-key file that is.
    void SetKeyReference(uint16_t number);
    /// 1024 or 2048 bits.
    uint8_t SetRSAKeyStrength(size_t bits);
    void GenerateRSAKeyPair(uint8_t number, size_t bits);
    /// Exponent 65537 only.
    void ImportRSAKeyPair(uint8_t number, const RSAKeyParts& parts);
    void ImportRSAKeyComponents(uint8_t number, const Blob& p, const Blob& q, const Blob& d, const Blob& e);
    /// The device needs the primes: this throws.
    [[noreturn]] void ImportRSAKeyPairNoCRT();
    /// SEQUENCE { n, e } of key n, or of the key whose private-key file that is.
    Blob ReadPublicKeyObj(uint16_t number);

    // Profiles. The installers check everything before the first command, and leave what they made on a failure.

    /// The zr profile, in DF 2000. The caller is logged in as the administrator. Empty PINs stay as they are.
    void Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                           const std::string& label);
    /// The PKCS#15 profile, in DF 5015. Empty PINs stay as they are.
    void Install_PKCS15(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                        const std::string& label);
    TokenInfoRecord MakeDefaultTokenInfo(const std::string& label, const Blob& serialNumber, uint8_t maxPinLength,
                                         uint8_t minPinLength);
    void WriteTokenInfo(const TokenInfoRecord& info);
    TokenInfoRecord ReadTokenInfoRecord();
    /// Empties the zr profile but for its token information.
    void ClearzrProfile();
    /// Empties the PKCS#15 profile's directories, one after the other, and then its object DF. `emptied` is told of
    /// each directory once the card holds none of its entries.
    void ClearPKCS15DF(const std::function<void(installed_pkcs15::Directory)>& emptied);

private:
    /// A data object of EF C11C or C11D in DF C0B0.
    Blob ReadDeviceData(uint16_t fileId, std::string_view hexTag);
    uint32_t ReadDeviceNumber(std::string_view hexTag);
    void Select(std::string_view header, const Blob& fileId, int attempts, std::string_view what,
                std::string_view where);
    void UpdateBinaryPart(const Blob& data, uint16_t offset);
    void CreateKeyFile(uint16_t fileId, bool isPublic, std::string_view error);
    /// Activates the profile's DFs and gives the device the PINs that are not empty.
    void ActivateProfile(uint16_t profileDF, const Blob& adminPin, const Blob& userPin);
    /// The zr directory in the current DF, with the entry of the token information.
    void CreateZrDirectory();
    void DeleteKeyFiles(uint8_t number);

    Blob sessionPin_;
    int pinMode_ = 0;
    int factorMode_ = 0;
    Blob serialNumber_;
    int32_t nativeLimit_ = 0;
    uint8_t keyReference_ = 0xFF;
    uint8_t keyStrength_ = 0;
    int32_t freeMemory_ = 0;
    int32_t totalMemory_ = 0;
    std::string nativeVersion_;
    std::string nativeModel_;
    uint16_t profileDF_ = 0;
    size_t maxPinLength_ = 0;
};

std::unique_ptr<ISCardOS> CreatePlusID60OS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
