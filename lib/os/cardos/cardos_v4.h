#pragma once

#include <array>

#include "lib/core/critical_section.h"
#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/os/cardos/cardos_v4_pkcs15_layout.h"

namespace tul {

/// The control parameters of CardOS V4's DFs, transparent EFs and record EFs up to their nine access conditions. Not
/// BER: 62 19 and 27 bytes after it, the size at 4 and 5 and the file id at 11 and 12.
namespace cardos_v4_fcp {
inline constexpr std::string_view kDF = "62198102FFFF8201388302FFFF8501008609";
inline constexpr std::string_view kTransparentEF = "62198002FFFF8201018302FFFF8501008609";
inline constexpr std::string_view kRecordEF = "62198002FFFF8201058302FFFF8501008609";
inline constexpr size_t kFileIdAt = 11;
/// The first access condition, which of an EF is READ.
inline constexpr size_t kFirstAccessAt = 18;
}  // namespace cardos_v4_fcp

/// The access conditions of the minidriver layout on CardOS V4, beside 00 for anyone and FF for no one: 03 for anyone
/// logged in and 05 for the administrator.
namespace cardos_minidriver {
inline constexpr uint8_t kLoggedIn = 0x03;
inline constexpr uint8_t kAdministrator = 0x05;
}  // namespace cardos_minidriver

/// CardOS V4.2 to V4.4. It looks at the card when it is made: a version that it does not know makes construction
/// fail. Every write switches the chip to ADMINISTRATION and back; a refused command leaves it in ADMINISTRATION, from
/// where the next write starts.
class CardOS_V4 : public CardOS {
public:
    explicit CardOS_V4(std::unique_ptr<ISCardAccess> cardAccess);

    using CardOS::CreateEF;

    /// Cached once the version is known.
    std::string GetName() override;
    /// Probes the card, on every call.
    TokenProfileType GetTokenProfileType() override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    /// Up to 2048 bits with the RSA-2048 package.
    SizeRange GetRSAKeySizeRange() override;
    /// The keys of the chip, by its package, which it asks the card for as HasRSA2048Package does.
    const KeyLimits& GetKeyLimits();

    /// A single command of up to 249 bytes of data after the padding indicator, an extended one beyond; a refusal with
    /// 6700 is sent again with one more zero.
    using CardOS::ComputeDigitalSignature;

    bool HasRSA2048Package();
    /// Whether the MF and the DF of the CNS NETLINK tree can be selected, the MF current after. Read with the token: a
    /// selection that the card refuses answers false, and a failure of the card or the reader is thrown, since such a
    /// card may hold the tree.
    bool HasCNSDF();

    /// The DF becomes the current one.
    void CreateDF(const Blob& fileId, uint16_t size);
    void CreateDF(uint16_t fileId, uint16_t size);
    /// A protected EF is readable only after the PIN of the profile.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void CreateRecordEF(const Blob& fileId, uint16_t size);
    void CreateRecordEF(uint16_t fileId, uint16_t size);

    /// Placeholders for a key of up to 1016 bits that a generation fills. The chip must be in ADMINISTRATION.
    void CreatePrivkeyOCIs(uint8_t number, size_t bits);
    /// A key of up to 1024 bits in its own new DF: the public key as two records of EF 0001, the private one as OCI.
    void WriteRSAKeyPair(uint16_t dfId, const Blob& modulus, const Blob& privateExponent, const Blob& publicExponent);
    /// From the primes: up to 1024 bits as WriteRSAKeyPair, above that in CRT form with the RSA-2048 package. Without
    /// a public exponent, the inverse of d is stored.
    void ImportRSAKeyPair(uint16_t dfId, const Blob& p, const Blob& q, const Blob& d, const Blob& e);
    /// From 512 to 2048 bits; above 1024 only with the RSA-2048 package. An empty exponent is the card's choice.
    void GenerateRSAKeyPair(uint16_t dfId, size_t bits, const Blob& publicExponent);
    void GenerateRS2048AKeyPair(uint16_t dfId, size_t bits, const Blob& publicExponent);
    /// The five CRT objects p, q, dP, dQ and qInv of key `number`, as they are given. The chip must be in
    /// ADMINISTRATION; a refusal names the part.
    void PutCrtKeyObjects(uint8_t number, const std::array<Blob, 5>& parts, const Blob& access, std::string_view where);
    /// The algorithm is 1 for DES and 3 for TripleDES.
    void ImportSecretKey(uint16_t dfId, uint8_t algorithm, const Blob& key);
    /// DER SEQUENCE {n, e} of the key whose EF 0001 the path names: two records, or the BER form of the large keys.
    Blob ReadPublicKeyObj(const Blob& path);
    /// DER SEQUENCE {n, e} of a key above 1024 bits, from the 7F49 template of the transparent EF in the current DF.
    Blob ReadTransparentPublicKey(const Blob& fileId);
    /// The size of the transparent EF that holds the 7F49 template of a key above 1024 bits.
    static uint16_t LargeKeyFileSize(size_t modulusBytes);

    /// Sends one short command under secure messaging with fresh TripleDES keys, written to the card just before with
    /// the given numbers (0 for none): ENC_SIG, ENC, SIG or plain. An answer without secure-messaging objects comes
    /// back as it is; one whose MAC is wrong is "Authentication failed.". The card is in OPERATIONAL again after
    /// any failure.
    Blob SendSM(const Blob& command, uint8_t encKeyNumber, uint8_t macKeyNumber);
    /// A random secure-messaging key of that length, written as key object `number`. The chip must be in
    /// ADMINISTRATION.
    Blob GenerateSMKey(uint8_t number, size_t length, uint8_t algorithm);
    /// Writes the key as secure-messaging key object `number`, and returns it. A card that refuses it is back in
    /// OPERATIONAL, as it was.
    Blob SetSMKey(uint8_t number, const Blob& key, uint8_t algorithm);

    // For the profile writers, which are in ADMINISTRATION: none of these switches the phase.

    /// A transparent EF that anyone may use, filled with zeros; it stays selected.
    void CreateEFPure(uint16_t fileId, uint16_t size);
    /// The same with those control parameters, which must name that id and size.
    void CreateEFPure(const Blob& controlParameters, uint16_t fileId, uint16_t size);
    /// A DF that anyone may use; it becomes the current DF.
    void CreateDFPure(uint16_t fileId, uint16_t size);
    void CreateDFPure(const Blob& controlParameters);
    /// Gives the selected file's secure-messaging attributes: the encryption and the MAC key of its DF.
    void FixSM(uint8_t encKeyNumber, uint8_t macKeyNumber);
    void SetDES3KeyPure(uint8_t number, const Blob& key);
    /// The TripleDES key object of that number, all zeros.
    void ClearDES3Key(uint8_t number);
    /// The list 06 of the current DF: that PIN and 10.
    void SetDES3KeyHeader(uint8_t reference);

    /// Installs the operating-system package of the card's version and the zr profile, with the initial PINs
    /// replaced by the SO and user PIN. The admin PIN is kept as 10 bytes. The option bytes choose packages of V4.2.
    void Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                           const Blob& label, uint8_t option1, uint8_t option2, int16_t retryCounter);
    /// Installs the package and the PKCS#15 application of the HiPath layout, with the PINs set to those given. The
    /// user PIN takes from `minUserPinLength` to 16 bytes.
    void Install_PKCS15Profile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                               const Blob& label, uint8_t option1, uint8_t option2, int16_t retryCounter,
                               size_t minUserPinLength);
    /// Installs the package and the CNS file tree with its secure-messaging keys, and the zr record store in DF 1400,
    /// with the global user PIN and PUK set to the user and SO PIN. The options choose packages of V4.2 and the
    /// NETLINK tree.
    void Install_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                            const Blob& label, uint8_t option1, uint8_t option2, uint8_t option3, uint8_t netlink,
                            int16_t retryCounter);
    /// Takes the card back to MANUFACTURING; unless it is there already, after the admin PIN, as 10 bytes.
    void Erase_Profile(const Blob& adminPin) override;
    /// Closes the CNS profile after the admin PIN: the fixed files of the tree and their DFs get the access conditions
    /// that keep them as they are, but for the files that stay in use. The card stays in ADMINISTRATION.
    void Close_CNSProfile(const Blob& adminPin);

    /// The eight bytes that files and key objects carry after their first access condition.
    const Blob& DefaultAccessConditions() const { return defaultAccessConditions_; }
    void SetDefaultAccessConditions(const Blob& conditions) { defaultAccessConditions_ = conditions; }
    TokenProfileType StoredProfileType() const { return profileType_; }
    void SetStoredProfileType(TokenProfileType type) { profileType_ = type; }
    /// The installers hold it for a whole installation.
    CriticalSection& InstallationLock() { return lock_; }
    void SetPkcs15MinPinLength(size_t length) { pkcs15MinPinLength_ = length; }

private:
    bool OnCNSCard() const;
    /// The package of the version, with the option flags of V4.2: CF01, CF14, the RSA-2048 package, CF02.
    void InstallPackageOf(int32_t version, std::array<bool, 4> options, std::string_view where);
    /// The package step of the PKCS#15 installer on V4.3B, which also changes the system key.
    void InstallV430B_PackagePKCS15();
    /// The global PUK and user PIN of the CNS layout.
    struct CNSPinValues {
        Blob puk;
        Blob userPin;
    };
    /// Writes the CNS layout with the PINs at their `first` values, which the settings give, and changes them to the
    /// `given` ones before the store's token information.
    void Write_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const CNSPinValues& first,
                          const CNSPinValues& given, const Blob& label, uint8_t netlink, int16_t retryCounter);
    void Write_PKCS15Profile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                             const Blob& label, int16_t retryCounter, size_t minUserPinLength);

    std::string name_;
    Blob defaultAccessConditions_;
    TokenProfileType profileType_ = TokenProfileType::Unknown;
    CriticalSection lock_;
    size_t pkcs15MinPinLength_ = hipath::kUserPinLengths.min;
};

std::unique_ptr<ISCardOS> CreateCardOS_V4(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
