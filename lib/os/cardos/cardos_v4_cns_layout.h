#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/core/blob.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/secure_messaging.h"

// The CNS layout on CardOS V4: each DF and file of its tree and each of the card's own TripleDES keys, once. The
// installer creates them from these rows and the closer fixes them; the token reads and writes the files and keys by
// them, and the module and the manager list them and take their rules of access from them.

namespace tul {

/// A PIN of the layout. The card keeps it in a field of its greatest length, filled with `cns_pins::kFill`.
struct CNSPin {
    uint8_t reference;
    SizeRange limits;
};

namespace cns_pins {

inline constexpr uint8_t kFill = 0xFF;

/// The administrator PIN of the chip, which the card keeps in 10 bytes, cut or filled with zeros.
inline constexpr CNSPin kAdmin{0x73, {kCardOSAdminPinSize, kCardOSAdminPinSize}};
/// The CNS PIN and PUK of the MF, the global PINs.
inline constexpr CNSPin kUser{0x10, {4, 8}};
inline constexpr CNSPin kUnblocking{0x11, {6, 8}};
/// The signature PIN of the vendor application, and the PIN that unblocks it.
inline constexpr CNSPin kSignature{0x81, {4, 8}};
inline constexpr CNSPin kSignatureUnblocking{0x82, {6, 10}};

}  // namespace cns_pins

/// The nine access conditions of tag 86, in the card's order. Of an EF the first is READ and the second UPDATE.
using CNSAccess = std::array<uint8_t, 9>;

namespace cns_access {

/// After the CNS PIN of the MF, PIN 10.
inline constexpr uint8_t kUserPin = cns_pins::kUser.reference;
/// After the administrator PIN.
inline constexpr uint8_t kAdminPin = cns_pins::kAdmin.reference;
inline constexpr uint8_t kNever = 0xFF;
inline constexpr size_t kRead = 0;
inline constexpr size_t kUpdate = 1;

/// What every file and DF has until the profile is closed.
inline constexpr CNSAccess kOpen{};
/// Closed: read by all, and never changed again.
inline constexpr CNSAccess kFixed{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr CNSAccess kClosedDF{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0x00};
/// Closed, but written by all; those with keys only under secure messaging.
inline constexpr CNSAccess kWrittenByAll{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr CNSAccess kWrittenAfterPin{0x00, kUserPin, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr CNSAccess kReadAndWrittenAfterPin{kUserPin, kUserPin, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace cns_access

enum class CNSFileKind : uint8_t { DF, EF, RecordEF };

/// What the token makes of a file.
enum class CNSObject : uint8_t {
    /// A data object of the module and a data node of the manager.
    Data,
    /// EF.C_Carta, the certificate of the authentication key.
    CardCertificate,
    /// EF 3F01, the public half of the authentication key.
    AuthenticationKey,
    Directory,
};

/// A DF or file of the tree.
struct CNSFile {
    /// The name that callers know it by, and the setting that renames its object in the module.
    std::string_view name;
    /// The DFs that lead to it from the MF, in hexadecimal; of a DF those above it.
    std::string_view dfs;
    uint16_t id;
    uint16_t size;
    CNSFileKind kind = CNSFileKind::EF;
    CNSObject object = CNSObject::Data;
    /// The keys of its DF that a write goes under (encryption, MAC; 0 for a plain write).
    uint8_t encKey = 0;
    uint8_t macKey = 0;
    /// After the profile is closed, and before.
    CNSAccess closed = cns_access::kFixed;
    CNSAccess open = cns_access::kOpen;
    /// The node's name in the token manager, which is also the setting that renames it there; empty for `name`.
    std::string_view managerName = {};
    /// What the installer writes over its zeros, in hexadecimal.
    std::string_view initialContent = {};
    /// Of a DF: its application identifier, in hexadecimal; and the PINs, in hexadecimal, that the installer writes
    /// into the DF's list 06 one after the other, each beside PIN 10.
    std::string_view aid = {};
    std::string_view keyPins = {};
    /// Whether the closer's text for a refusal of this file begins with the ">" that most of them have.
    bool closeTextMarked = true;
};

/// The keys of secure messaging, each DF's pair of a cipher and a MAC key: TripleDES keys of 24 bytes. The fresh keys
/// that a write under secure messaging puts in their place are of the same kinds.
namespace cns_sm {

inline constexpr uint8_t kKeySize = 24;
inline constexpr uint8_t kCipher = SMTranslator::kTripleDesCbc;
inline constexpr uint8_t kMac = SMTranslator::kRetailMacZeroPadding;

}  // namespace cns_sm

/// The plain TripleDES keys of the NETLINK DFs, which the installer writes as zeros, in bytes.
inline constexpr uint8_t kCNSPlainKeySize = 16;

/// One of the card's own TripleDES keys: those of secure messaging, which the card takes as such, and the plain ones of
/// the NETLINK DFs.
struct CNSKey {
    std::string_view name;
    uint8_t number;
    /// The DFs under the MF.
    std::string_view dfs;
    /// SMTranslator's algorithm of a secure-messaging key; 0 for a plain key.
    uint8_t smAlgorithm;
    /// In bytes.
    uint8_t size;
};

/// The objects of the authentication key in the MF: the private key, which the CNS PIN unlocks, and the public key that
/// the installer leaves empty.
namespace cns_key_objects {

/// The name of the authentication key, of its objects in the module and of its nodes in the token manager.
inline constexpr std::string_view kName = "BSO_Kpri";
/// The number of its private key, and its size: the card takes no other.
inline constexpr uint8_t kNumber = 0x01;
inline constexpr size_t kBits = 1024;

/// The number of its public key.
inline constexpr uint8_t kPublicNumber = 0x03;
/// The security environment of the MF that the key is named in.
inline constexpr uint8_t kSecurityEnvironment = 0x03;

/// The eight access conditions of an object: all of the private key's after the CNS PIN, and the public key's but the
/// first, which lets anyone read it.
using KeyAccess = std::array<uint8_t, 8>;
inline constexpr uint8_t kPin = cns_access::kUserPin;
inline constexpr KeyAccess kPrivateAccess{kPin, kPin, kPin, kPin, kPin, kPin, kPin, kPin};
inline constexpr KeyAccess kPublicAccess{0x00, kPin, kPin, kPin, kPin, kPin, kPin, kPin};

/// An object of the key: its class and control bytes, its number and its access conditions.
struct Object {
    CardOSKeyObject kind;
    uint8_t number;
    KeyAccess access;

    /// The data of PUT DATA OCI, with the value as it is.
    Blob With(const Blob& value) const;
};
inline constexpr Object kPrivateModulus{cardos_key_object::kModulus, kNumber, kPrivateAccess};
inline constexpr Object kPrivateExponent{cardos_key_object::kPrivateExponent, kNumber, kPrivateAccess};
/// The empty public key that the installer puts into the MF and DF 1200. The token writes the installed public key
/// into the objects of the same number, but of the classes of the private key's.
inline constexpr Object kPublicModulus{{0x00, "21000c0fffff0000"}, kPublicNumber, kPublicAccess};
inline constexpr Object kPublicExponent{{0x01, "01000c0fffff0000"}, kPublicNumber, kPublicAccess};

}  // namespace cns_key_objects

/// The commands that the installer and the closer both send.
namespace cns_commands {

/// PUT DATA of the selected file's control information, which takes its access conditions.
inline constexpr std::string_view kPutDataFci = "00da016f";

}  // namespace cns_commands

/// The DF of the NETLINK tree, under the MF.
inline constexpr uint16_t kCNSNetlinkDF = 0xD000;

/// The parts of the tree: the MF's own, the DFs of the card's data, and the NETLINK tree in DF D000, which the
/// installer adds on request and the card may lack.
enum class CNSTree : uint8_t { MasterFile, CardData, Netlink };

/// The MF, which the installer does not create.
const CNSFile& CNSMasterFile();
/// The DFs under the MF in their order, each before the DFs under it.
std::span<const CNSFile> CNSDirectories();
/// The EFs, those of the MF first and then those of each DF in the order of the DFs.
std::span<const CNSFile> CNSElementaryFiles();
std::span<const CNSKey> CNSKeys();
/// The file of that object; there is one of each but for the data.
const CNSFile& CNSFileOf(CNSObject object);
/// Throws "unknown file" for a name that is not in the tree.
const CNSFile& FindCNSFile(std::string_view name);
/// Null for a name that is not one of the card's keys.
const CNSKey* FindCNSKey(std::string_view name);

CNSTree TreeOf(std::string_view dfs);
CNSTree TreeOf(const CNSFile& file);
/// The DFs from the MF on, and of a DF its own id last; none for the MF.
Blob DirectoryPath(const CNSFile& file);
/// The MF, the DFs and the file's own id; of the MF its id alone.
Blob CNSPath(const CNSFile& file);
/// Whether the file or key is one of that DF's own, or the MF's.
bool LiesIn(const CNSFile& file, const CNSFile& directory);
bool LiesIn(const CNSKey& key, const CNSFile& directory);
/// Tag 86 with those conditions.
Blob CNSAccessObject(const CNSAccess& access);
/// 62 19 and 25 bytes: the size, the kind, the id and the access before closing. Of a file that has no more than
/// those, it is a plain EF or DF that anyone may use.
Blob CNSControlParameters(const CNSFile& file);

/// Once the profile is closed: whether the file can still be written, and whether reading or writing it takes the CNS
/// PIN.
constexpr bool StaysWritable(const CNSFile& file) {
    return file.closed[cns_access::kUpdate] != cns_access::kNever;
}
constexpr bool ReadNeedsLogin(const CNSFile& file) {
    return file.closed[cns_access::kRead] == cns_access::kUserPin;
}
constexpr bool WriteNeedsLogin(const CNSFile& file) {
    return file.closed[cns_access::kUpdate] == cns_access::kUserPin;
}

}  // namespace tul
