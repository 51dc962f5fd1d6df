#pragma once

#include <span>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/os/scard_os.h"
#include "lib/cards/token/cipher_dialect.h"

namespace tul {

/// The RSA keys of CardOS chips: from 512 bits; up to 1024 as modulus and exponent objects, and beyond that, on V4 with
/// the RSA-2048 package, in CRT form up to 2048, with primes whose lengths differ by at most 4 bytes.
namespace cardos_rsa {
inline constexpr size_t kMinBits = 512;
inline constexpr size_t kMaxShortBits = 1024;
inline constexpr size_t kMaxBits = 2048;
inline constexpr size_t kMaxPrimeDifference = 4;
}  // namespace cardos_rsa

/// The version codes that CheckVersion gives, of M4 and of V4.
namespace cardos_version {
inline constexpr int32_t kM4 = 1;
inline constexpr int32_t kM401 = 2;
inline constexpr int32_t kM401a = 3;
inline constexpr int32_t kV42 = 4;
inline constexpr int32_t kV43 = 5;
inline constexpr int32_t kV43B = 6;
inline constexpr int32_t kV42B = 7;
inline constexpr int32_t kV42C = 8;
inline constexpr int32_t kV42CDI = 9;
inline constexpr int32_t kV44 = 10;
}  // namespace cardos_version

/// The application of the Siemens (GDO) layout, on M4 and V4 alike.
inline constexpr std::string_view kCardOSGDOApplication = "05040200";

/// PUT DATA of the control information of an object of the current DF, a PIN or a key, as the chips take it.
inline constexpr char kPutDataOci[] = "00da016e";

/// MANAGE SECURITY ENVIRONMENT on CardOS chips: the templates, and the command that names a key of the current DF in
/// one of them for every operation (P1 F1), with the Le 00 that the chips take.
namespace cardos_mse {
inline constexpr uint8_t kSignature = iso7816::kDigitalSignatureTemplate;
inline constexpr uint8_t kCipher = iso7816::kConfidentialityTemplate;
Blob SetKey(uint8_t crt, uint8_t number);
/// RESTORE of the security environment of the number, with the Le 00 that the chips take.
Blob Restore(uint8_t environment);
}  // namespace cardos_mse

/// The DF of one key, as the chips' key calls make it for the zr and minidriver layouts: key 01, and its public key in
/// the records of EF 0001.
namespace cardos_key_df {
inline constexpr uint8_t kKeyNumber = 0x01;
/// The size of the DF, which the HiPath layout gives its key DFs too.
inline constexpr uint16_t kKeyDFSize = 1024;
inline constexpr uint16_t kPublicKeyFile = 0x0001;
/// Room for the records of a public key of up to 1024 bits.
inline constexpr uint16_t kPublicKeyRecordsSize = 300;
/// The first of the two MANAGE SECURITY ENVIRONMENT commands that make the key of the selected key DF that of
/// deciphering and signing alike, a RESTORE of environment 40; the second, `RestoreEnvironment`, SETs key 01. A
/// refusal is told by the place of the command, the first as Mode SET and the second as Mode RESTORE.
inline constexpr std::string_view kSetEnvironment = "0022034000";
inline Blob RestoreEnvironment() {
    return cardos_mse::SetKey(cardos_mse::kCipher, kKeyNumber);
}
}  // namespace cardos_key_df

/// The PINs that every layout on CardOS chips numbers alike. The number of a PIN object is also the access condition
/// that asks for it, and a command names a PIN of the current DF, not of the MF, with `kLocal` added; so too a key.
namespace cardos_pin {
inline constexpr uint8_t kUser = 0x01;
inline constexpr uint8_t kSo = 0x02;
inline constexpr uint8_t kAdmin = 0x73;
/// The object that either of the user and the SO PIN satisfies.
inline constexpr uint8_t kUserOrSo = 0x03;
inline constexpr uint8_t kLocal = 0x80;
/// A command header of four bytes whose P2 names the PIN: VERIFY or CHANGE REFERENCE DATA, in hexadecimal.
std::string Command(std::string_view instruction, uint8_t reference);
/// A PIN object of PUT DATA OCI: its number, and what follows the number up to the value.
struct Object {
    uint8_t number;
    std::string_view rest;

    /// 83 02 00 and the number, the rest, and then `tail` as it is.
    Blob With(const Blob& tail) const;
};
/// The value of an object that either of two PINs satisfies: 8F, the length, the two PINs and FF.
Blob EitherValue(uint8_t first, uint8_t second);
}  // namespace cardos_pin

/// The class and control bytes of a key object of PUT DATA OCI.
struct CardOSKeyObject {
    uint8_t objectClass;
    std::string_view control;
};

/// The two objects of an RSA key of up to 1024 bits, whether it is written or generated into them.
namespace cardos_key_object {
inline constexpr CardOSKeyObject kModulus{0x20, "22000C0FFFFF0000"};
inline constexpr CardOSKeyObject kPrivateExponent{0x21, "02000C0FFFFF0000"};
}  // namespace cardos_key_object

/// The algorithm of a secret key object: 1 for "DES", 3 for "TripleDES", 0 for any other cipher.
uint8_t CardOSSecretKeyAlgorithm(std::string_view cipherName);

/// The life-cycle phases that GET DATA reports.
enum class CardOSLifeCycle : int32_t { Unknown = 0, Manufacturing = 1, Administration = 2, Operational = 3 };

/// One version byte of GET DATA 82 (after C8), its code and its name.
struct CardOSVersion {
    uint8_t byte;
    int32_t code;
    std::string_view name;
};

/// What tells the CardOS generations apart, where the commands are the same.
struct CardOSModel {
    /// The class in where-texts: "CardOS_V4".
    std::string_view className;
    /// The class in the where-texts of the key operations: "CardOSV4".
    std::string_view cryptoClassName;
    std::span<const CardOSVersion> versions;
    /// Where the size of a file lies in its control parameters.
    enum class SizeTag { Scan80, Tag81In6F } sizeTag;
    /// A PSO whose data a short command cannot hold goes as an extended one.
    bool extendedPso;
    /// A PSO refused with 6700 is sent once more with one more zero in front.
    bool retryPsoWithZero;
    /// Where the file id lies in the control parameters; the size is at 4 and 5.
    size_t fcpIdAt;
    /// A DF that the card refuses, in the name of `createDFWhere`.
    std::string_view createDFRefusal;
    std::string_view createDFWhere;
};

/// The commands that all CardOS chips share: GET DATA, the two working phases, PERFORM SECURITY OPERATION, reading by
/// the size in the control parameters, and the object control information (OCI) of PUT DATA that creates keys.
class CardOS : public SCardOS {
public:
    using SCardOS::CreateEF;
    using SCardOS::ReadBinary;

    /// GET DATA 81, bytes 8 to 15.
    Blob GetSerialNumber() override;
    /// Empty for an unknown version.
    std::string GetName() override;
    Blob AgreeKey(const Blob& input) override;

    /// The 00 that the card takes before a block, and the 00 of PKCS #1 or the zeros of EMSA1.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override;
    Blob Decipher(const Blob& cryptogram) override;
    /// With the key of the security environment; the data as they are.
    Blob Encipher(const Blob& data);

    /// In pieces of 112 bytes, by the size in the control parameters; without one, as much as one command gives.
    Blob ReadBinary(const Blob& path) override;
    int32_t GetEFSize(uint16_t fileId) override;
    /// Selects the file; -1 unless its control parameters give the size.
    int32_t GetEFSizeOfPath(const Blob& path);
    /// GET DATA 8A.
    int32_t GetFreeMemory() override;
    /// The user PIN of the zr profile as its token information tells it; the rest as every card has them.
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;

    /// The version code; 0 for a version byte that is not in the model. Throws unless the first byte is C8.
    int32_t CheckVersion();
    CardOSLifeCycle CheckPhase();
    /// From OPERATIONAL to ADMINISTRATION; in any other phase it sends nothing.
    void SetAdminPhase();
    /// From ADMINISTRATION to OPERATIONAL; in any other phase it sends nothing.
    void SetOperationalPhase();

    /// A length byte, 00, and the number without one leading zero.
    static Blob EncodeKeyComponent(const Blob& value);
    /// The data of PUT DATA OCI: object class and number, eight control bytes, access conditions and value. The value
    /// has one length byte, also above 127.
    static Blob BuildOCI(uint8_t objectClass, uint8_t number, const Blob& control, const Blob& access,
                         const Blob& value, const Blob& secureMessaging = {});
    static Blob BuildOCI(const CardOSKeyObject& object, uint8_t number, const Blob& access, const Blob& value,
                         const Blob& secureMessaging = {});
    /// Writes an object; a refusal is `what` in the name of `where`, with the status or `code`. A failure of the card
    /// (65xx, 6Fxx) keeps its status in both.
    void PutDataOCI(const Blob& object, std::string_view what, std::string_view where);
    void PutDataOCI(const Blob& object, std::string_view what, std::string_view where, uint32_t code);

    /// The modulus and private exponent objects of an RSA key of up to 1024 bits, each encoded. The chip must be in
    /// ADMINISTRATION; a refusal is "cannot write private key modulus." or "... exponent." in the name of `where`.
    void PutShortRSAKeyObjects(uint8_t number, const Blob& modulus, const Blob& privateExponent, const Blob& access,
                               std::string_view where);
    /// The object of a DES (algorithm 1) or TripleDES (3) key. The chip must be in ADMINISTRATION.
    void PutSecretKeyObject(uint8_t number, uint8_t algorithm, const Blob& key, const Blob& access,
                            std::string_view where);

    /// A template of control parameters with the size at 4 and 5 and the file id at `idAt`.
    static Blob FillTemplate(std::string_view fcp, const Blob& fileId, uint16_t size, size_t idAt);
    /// Those control parameters with the file id where the model has it; the rest as they are.
    Blob WithFileId(std::string_view fcp, uint16_t fileId) const;
    /// The same with the size at 4 and 5.
    Blob WithFileId(std::string_view fcp, uint16_t fileId, uint16_t size) const;

    /// How the two records of a public key are read: records 1 and 2, each part found by its tag, 10 for the modulus
    /// and 11 for the exponent; or the next two records as they come, the modulus first.
    enum class PublicKeyRecords { ByTag, InOrder };
    /// A public key in two records of the selected EF, as DER SEQUENCE {n, e} whose INTEGERs hold the encoded
    /// components from their zero byte on.
    Blob ReadRecordPublicKey(std::string_view where, PublicKeyRecords records = PublicKeyRecords::ByTag);
    /// Appends those two records to the selected EF; a refusal is "Write public key failed".
    void AppendPublicKeyRecords(const Blob& modulus, const Blob& exponent, std::string_view where) {
        AppendPublicKeyRecords(GetCardAccess(), modulus, exponent, where);
    }
    /// The same through a card access, for the cards that keep public keys in this form without being CardOS cards.
    static void AppendPublicKeyRecords(ISCardAccess& card, const Blob& modulus, const Blob& exponent,
                                       std::string_view where);

protected:
    CardOS(std::unique_ptr<ISCardAccess> cardAccess, const CardOSModel& model);

    const CardOSModel& Model() const { return model_; }
    /// `className::method`.
    std::string Where(std::string_view method) const;
    std::string_view VersionName(int32_t code) const;

    /// A template of control parameters with the size at 4 and 5 and the file id where the model has it.
    Blob FillTemplate(std::string_view fcp, const Blob& fileId, uint16_t size) const;
    /// Creates the file in ADMINISTRATION, and returns to OPERATIONAL unless the card refuses it.
    void CreateDFFrom(const Blob& controlParameters);
    void CreateEFFrom(const Blob& controlParameters);

private:
    Blob PerformSecurityOperation(const Blob& block, std::string_view where, bool& retried);

    const CardOSModel& model_;
};

/// Keeps a CardOS chip in ADMINISTRATION for the scope. `Done` returns it to OPERATIONAL and reports a refusal; a scope
/// left by an exception returns it quietly, so that the next user finds the card in its working phase.
class CardOSAdminPhase {
public:
    explicit CardOSAdminPhase(CardOS& os) : os_(os) { os_.SetAdminPhase(); }
    ~CardOSAdminPhase();
    CardOSAdminPhase(const CardOSAdminPhase&) = delete;
    CardOSAdminPhase& operator=(const CardOSAdminPhase&) = delete;

    void Done();

private:
    CardOS& os_;
    bool done_ = false;
};

/// How the chips encipher and decipher with a secret key: an indicator byte before the cryptogram, and the card undoes
/// the chaining of the block that holds the padding.
inline constexpr CipherDialect kCardOSCipherDialect{.cryptogramOffset = 1,
                                                    .deciphering = CipherDialect::Deciphering::WithChainedPaddingBlock};

/// The two phase switches for code that has only the card OS interface; on any other card they do nothing.
void CardOSSetAdminPhase(ISCardOS& os);
void CardOSSetOperationalPhase(ISCardOS& os);

}  // namespace tul
