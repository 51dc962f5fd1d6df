#pragma once

#include "lib/cards/card_access.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/os/card_os.h"
#include "lib/cards/token/key_limits.h"

namespace tul {

/// How the cards of the Italian CNS applet differ: the class in where-texts, the applet's AID and the class byte of
/// DELETE FILE.
struct CNSAppletModel {
    std::string_view className;
    std::string_view aid;
    uint8_t deleteClass;
    std::string_view deleteFailure;
    /// Where a failed authentication with the administration key is reported.
    std::string_view authenticationWhere;
    /// Where a refused selection by a path of more than one file is reported.
    std::string_view pathWhere;
};

namespace cns_applet {
extern const CNSAppletModel Gemalto;
extern const CNSAppletModel Tarn;
}  // namespace cns_applet

/// The profile in the CNS applet, as its writer makes it and the token reads it: the card maker's two key pairs with
/// their public-key EFs in DF 1400, the PINs of that DF, and the key that administers the applet.
namespace cns_applet_layout {

struct KeyPair {
    uint8_t number;
    uint16_t publicKeyFile;
    /// The secure-messaging key byte of the public-key EF's parameters.
    uint8_t publicKeyFileMessaging;
};
inline constexpr KeyPair kSignatureKey{3, 0x1003, 0x01};
inline constexpr KeyPair kDecryptionKey{5, 0x1008, 0x00};
/// The card maker's other keys of DF 1400: a TripleDES key that deciphers, and the authentication key, of which the
/// profile holds only the public objects.
inline constexpr uint8_t kDecipheringSecretKey = 6;
inline constexpr uint8_t kAuthenticationKey = 7;
/// The public-key EF of any other key pair: 10 and the key's number.
constexpr uint16_t PublicKeyFileOf(uint8_t number) {
    return static_cast<uint16_t>(0x1000 | number);
}
/// The size of every public-key EF.
inline constexpr uint16_t kPublicKeyFileSize = 300;
/// The security environments of DF 1400 that a key restores before it is named: for signing and for deciphering.
inline constexpr uint8_t kSigningEnvironment = 0x03;
inline constexpr uint8_t kDecipheringEnvironment = 0x02;

/// A PIN of DF 1400, kept in a field of kPinField bytes filled with FF.
struct Pin {
    uint8_t reference;
    SizeRange limits;
};
inline constexpr Pin kUserPin{0x9D, {4, 8}};
inline constexpr Pin kSoPin{0x9E, {6, 8}};
inline constexpr size_t kPinField = 8;
/// The number of a PIN's object, by which the access rules name it: its reference without the bit 80.
constexpr uint8_t ObjectNumberOf(const Pin& pin) {
    return static_cast<uint8_t>(pin.reference & 0x7F);
}

/// The classes of the objects of a key pair's private key, which hold its modulus and its private exponent under the
/// key's number.
inline constexpr uint8_t kModulusClass = 0x20;
inline constexpr uint8_t kExponentClass = 0x21;

/// The reference of the administration key, a TripleDES key of the MF, and its size in bytes.
inline constexpr uint8_t kAdminKeyReference = 3;
inline constexpr size_t kAdminKeySize = 16;

/// The RSA key pairs that the applet generates and takes.
inline constexpr size_t kOfferedRSABits[] = {1024, 1536};
inline constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{1024, 1536}, .offeredRSABits = kOfferedRSABits};

}  // namespace cns_applet_layout

/// The commands of the CNS applet, which the Gemalto and the Tarn cards share: selection with file control
/// information, files read and written in pieces of 127 bytes, the applet's file templates, the TripleDES external
/// authentication and the private-key objects. They go straight to the card access, and take neither lock nor
/// transaction.
class CNSAppletCommands {
public:
    /// The DF of the zr records.
    static constexpr uint16_t kRecordDF = 0x1400;
    static constexpr uint16_t kTokenInfoFile = kTokenInfoRecord;
    /// PUT DATA of a key or PIN object (OCI).
    static constexpr auto kPutObject = "00da016e";

    CNSAppletCommands(ISCardAccess& card, const CNSAppletModel& model) : card_(card), model_(model) {}

    const CNSAppletModel& Model() const { return model_; }
    void SelectApplet();
    /// Returns the file control information.
    Blob SelectFile(SelectType type, const Blob& id);
    Blob SelectFile(SelectType type, uint16_t id);
    /// The MF, then DF 1400.
    void SelectRecordFile();
    /// Whether DF 1400, selected, holds the token information in record EF 0002. Our installer writes it last, so
    /// until then the profile is unfinished.
    bool HoldsTokenInformation();

    /// Selects the EF; -1 if its control information gives no size.
    int32_t GetEFSize(uint16_t fileId);
    /// `size` bytes of the selected EF from its start.
    Blob ReadBinary(size_t size);
    void UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset);
    /// A transparent EF, readable only after the PIN if private.
    void CreateEF(uint16_t fileId, uint16_t size, bool isPrivate);
    /// A record EF for a public key, with the secure-messaging byte of `KeyEFParameters`.
    void CreateKeyEF(uint16_t fileId, uint16_t size, uint8_t messaging = 0x01);
    /// Its control parameters. The card maker's decryption key has 00 for `messaging`, where the others have 01: the
    /// third and fifth of its secure-messaging conditions.
    static Blob KeyEFParameters(uint16_t fileId, uint16_t size, uint8_t messaging = 0x01);
    void DeleteEF(uint16_t fileId);
    /// Deletes DF 1400 from the MF. Where the card refuses that while the DF holds files (6985), which may be any that
    /// a pulled card has left, each file of the DF is deleted by number in turn until the DF goes.
    void DeleteRecordDF();
    /// Records 1 and 2 of the selected EF.
    Blob ReadRecord(uint8_t number);

    /// Proves the administration key to the card: TripleDES ECB of its challenge.
    void ExternalAuthenticate(const Blob& key, uint8_t reference);
    /// The private-key objects of key `number` from its modulus and private exponent.
    void PutPrivkeyOCIs(uint8_t number, const Blob& modulus, const Blob& d);
    /// The private-key objects of key `number` from its primes and private exponent, and its public key in EF 10nn.
    /// Without a public exponent it is the inverse of d modulo (p-1)(q-1), which must exist.
    void ImportRSAKeyPair(uint8_t number, const Blob& p, const Blob& q, const Blob& d, const Blob& e);
    /// The public key of an imported key in a new record EF, as generation leaves it: record 1 the modulus under tag
    /// 10, record 2 the exponent under 11. Without it the key would have no size, and could neither sign nor decrypt.
    void WritePublicKeyFile(uint16_t fileId, const Blob& modulus, const Blob& exponent);
    /// A key pair of key `number`, with its public key in EF 10nn.
    void GenerateRSAKeyPair(uint8_t number, size_t bits);
    /// A new key pair in the objects of key `number` and the public-key EF that they already have.
    void GenerateIntoKeyObjects(uint8_t number, uint16_t publicKeyFile, std::string_view failure,
                                std::string_view where);
    /// Deletes the private key object of key `number`.
    void DeletePrivateKey(uint8_t number);

private:
    std::string Where(std::string_view method) const;
    /// Tries the numbers of DF 1400 one after another, and after each file that goes, the DF.
    void SweepRecordDF();
    void CreateFrom(const Blob& controlParameters);

    ISCardAccess& card_;
    const CNSAppletModel& model_;
};

}  // namespace tul
