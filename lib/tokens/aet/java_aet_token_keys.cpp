// The keys of the AET layout on Java cards, and the card's cryptography with them.

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/os/encoded_block.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/java_aet_token.h"
#include "lib/tokens/aet/java_aet_token_key.h"

namespace tul {
namespace {

// 8038 prepares 0046: 20 the size, 21 the kind (4F: generated), 06 the rule of use and 07 that of management, each
// naming the user's PIN.
constexpr auto kPrepareGeneration = "80380000";
// Once decoded, bytes 2 and 3 (ffff) are the size, and bytes 13 and 20, the last of objects 06 and
// 07, are the PIN references. All four are replaced before sending, so a change to the string must
// move the offsets below with it.
constexpr auto kGenerationParameters = "2002ffff21014F0605010302010307050103020103";
constexpr size_t kGenerationSizeAt = 2;
constexpr size_t kGenerationPinsAt[] = {13, 20};
constexpr auto kGenerate = "004600ff00";  // P2 is the key number

// 803C takes the PKCS#8 key of EF AE09 into the card's lowest free number.
constexpr auto kImport = "803C0300";
// The same two rules without the size object, so their last bytes lie at 9 and 16.
constexpr auto kImportParameters = "21010F0605010302010307050103020103";
constexpr size_t kImportPinsAt[] = {9, 16};
constexpr uint16_t kTransferFile = 0xAE09;
constexpr auto kCreateFile = "80E0";  // P1 P2 are the file id
// The transfer file: read by the security officer only, written after the user's PIN.
constexpr auto kTransferFileParameters = "1001091101021202ffff0405010302010105050103020103";
// The two bytes after 1202, at 8 and 9, take the size, high byte first.
constexpr size_t kTransferSizeAt = 8;
// The last byte of object 05. The PIN byte of object 04, at 16, stays 01 as written here.
constexpr size_t kTransferPinAt = 23;

constexpr auto kDeletePrivateHalf = "80390200";  // P2 is the key number
constexpr auto kDeletePublicHalf = "80390000";

constexpr uint8_t kNoPaddingIndicator = 0x00;

// Offsets count decoded bytes, not hex digits, and each must lie inside the template.
Blob WithBytes(std::string_view hex, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    Blob data = hex2blob(hex);
    for (const auto& [at, value] : bytes) data[at] = value;
    return data;
}

}  // namespace

PKCS15KeyPlace P15JCOPAETToken::PlaceOfSlot(uint8_t reference) const {
    return {.keyReference = {reference}, .pinId = aet::kUserAuthId};
}

void P15JCOPAETToken::CreateTokenKeys() {
    for (const auto& object : prKDF_.GetObjects()) {
        if (auto key = MakeTokenKey(*object)) AddTokenKey(std::move(key));
    }
}

std::unique_ptr<IKey> P15JCOPAETToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    // Without a reference there is no number to address the key by, so no token key is made and
    // CreateTokenKeys passes over the entry.
    if (object.keyReference.empty()) return nullptr;
    PKCS15KeyInfo info = GetKeyInfo(object);
    info.usage = aet::TokenKeyUsage(object);
    // Reading and deleting these keys goes by the reference byte, so the copied info carries no
    // file path.
    info.path.clear();
    info.certificatePath = WithinMasterFile(info.certificatePath);
    return tulnew<P15JCOPAETTokenKey>(*this, info);
}

// Creates the pair on the card only and returns its number; the overload with attributes writes
// the directory entries.
uint8_t P15JCOPAETToken::GenerateKeyPair(size_t bits) {
    constexpr auto kWhere = "P15JCOPAETToken::GenerateKeyPair";
    const Guard guard(*this);
    CheckKeySize(bits);
    const uint8_t number = FindFreeSlot();
    const uint8_t pin = UserPinReference();
    SelectPKCS15Application();
    ISCardAccess& card = GetCardAccess();
    // The first command carries size and rules but no key number. The size goes in high byte
    // first: 2048 bits is 0x0800, so the object becomes 20 02 08 00.
    Require(card.SendAPDU(hex2blob(kPrepareGeneration),
                          WithBytes(kGenerationParameters, {{kGenerationSizeAt, static_cast<uint8_t>(bits >> 8)},
                                                            {kGenerationSizeAt + 1, static_cast<uint8_t>(bits)},
                                                            {kGenerationPinsAt[0], pin},
                                                            {kGenerationPinsAt[1], pin}})),
            "Generate key pair failed", kWhere);
    // Byte 3 is P2: for number 5 the command is 0046000500. It relies on the parameters sent just
    // before.
    Require(card.SendAPDU(WithBytes(kGenerate, {{3, number}})), "Generate key pair failed", kWhere);
    return number;
}

void P15JCOPAETToken::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                      size_t bits) {
    const Guard guard(*this);
    // The outer guard covers generation and listing, so the number found free is still the right
    // one when the entries are written.
    const PKCS15KeyPlace place = PlaceOfSlot(GenerateKeyPair(bits));
    StoreKeyPair(
        aet::DescribeKeyPair(privateAttributes, publicAttributes, place.keyReference, bits, aet::KeyOrigin::Generated));
}

void P15JCOPAETToken::GenerateECCKeyPair(size_t /*bits*/) {
    Fail("function not supported.", "GenerateECCKeyPair");
}

void P15JCOPAETToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                          const AttributeList& /*publicAttributes*/, const Blob& p, const Blob& q,
                                          const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    CheckKeySize(parts.modulusBits);
    auto key = KeyReg::CreateKey("RSA");
    key->SetParam(KeyParam::PrimeP, unsigned2integer(p));
    key->SetParam(KeyParam::PrimeQ, unsigned2integer(q));
    key->SetParam(KeyParam::PrivateKey, unsigned2integer(d));
    const Blob pkcs8 = key->Export(KeyExportType::PKCS8);
    const uint16_t size = pkcs15::FileSize(pkcs8.size());

    // The card takes the lowest number that no private key has; so does the directory.
    RequireKeyDirectories();
    // The import command carries no number, so this search must reach the same one as the card, or
    // the entry would name another key. With 0, 1 and 3 taken it stops at 2.
    uint8_t number = 0;
    // An entry without a reference byte equals no number and so blocks none.
    while (prKDF_.Find([&](const PKCS15PrivateKeyObject& k) { return ReferenceByte(k.keyReference) == number; })) {
        // The increment wraps from 255 to 0, which means that all 256 numbers are taken.
        if (++number == 0) Fail("no free key reference", "FindFreeKeyRef");
    }

    const Blob transferFile = short2blob(kTransferFile);
    try {
        SelectPKCS15Application();
        // The DF and the EF have the same id AE09, so it is selected twice, first as directory and
        // then as file.
        GetCardOS().SelectFile(SelectType::DF, transferFile);
        try {
            GetCardOS().SelectFile(SelectType::EF, transferFile);
            // The file stays on the card between imports, so an earlier one may have left it too
            // small for this key.
            if (SizeInAnswer(GetCardAccess().GetResponse()) < size) ResizeEF(transferFile, size);
        } catch (const SmartcardException& error) {
            // Only a missing file leads to its creation; any other refusal ends the import.
            if (error.code() != sw::FileNotFound) throw;
            CreateTransferFile(size);
        }
        // The card imports from this file, so the whole key must be written before the import
        // command is sent.
        GetCardOS().UpdateBinary(transferFile, pkcs8, 0);
        const uint8_t pin = UserPinReference();
        Require(GetCardAccess().SendAPDU(hex2blob(kImport), WithBytes(kImportParameters, {{kImportPinsAt[0], pin},
                                                                                          {kImportPinsAt[1], pin}})),
                "Import key pair failed", "JavaCardzrProfileToken::ImportRSAKeyPair");
    } catch (...) {
        // The key may already be in the file when a step fails, so it is wiped here too. The
        // wipe's own failure is tolerated, and the caller gets the error that stopped the import.
        pkcs15::Tolerate([&] { WipeTransferFile(size); });
        throw;
    }
    // The card has its own copy of the key by now, so the file is cleared before the directory is
    // touched.
    pkcs15::Tolerate([&] { WipeTransferFile(size); });

    const PKCS15KeyPair pair =
        aet::DescribeKeyPair(privateAttributes, privateAttributes, PlaceOfSlot(number).keyReference, parts.modulusBits,
                             aet::KeyOrigin::Imported);
    try {
        // If the entry can't be written, the new key is deleted by its number, so that no key is
        // left on the card that the directory doesn't list.
        AddToDirectory(DirectoryKind::PrKDF, pair.privateKey.Export());
    } catch (...) {
        pkcs15::Tolerate([&] { EraseKey(pair.privateKey); });
        throw;
    }
    // Comes last, so that a failed import leaves no token key behind.
    if (auto tokenKey = MakeTokenKey(pair.privateKey)) AddTokenKey(std::move(tokenKey));
}

void P15JCOPAETToken::CreateTransferFile(uint16_t size) {
    // A size of 700 is 0x02BC, so bytes 8 and 9 become 02 and BC.
    const Blob data = WithBytes(kTransferFileParameters, {{kTransferSizeAt, static_cast<uint8_t>(size >> 8)},
                                                          {kTransferSizeAt + 1, static_cast<uint8_t>(size)},
                                                          {kTransferPinAt, UserPinReference()}});
    // The command names the new file but no parent, so the DF AE09 must be the current one.
    Require(GetCardAccess().SendAPDU(hex2blob(kCreateFile) + short2blob(kTransferFile), data), "Import key pair failed",
            "PKCS15JCOPToken::ImportRSAKeyPairCRT");
}

/// The key must not stay readable in the file that brought it.
void P15JCOPAETToken::WipeTransferFile(uint16_t size) {
    const Blob transferFile = short2blob(kTransferFile);
    // Starts from the application again, because a failed import can stop with another file or
    // directory selected.
    SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::DF, transferFile);
    // The size is the one worked out from the PKCS#8 key, so the zeros cover what the import
    // wrote.
    GetCardOS().UpdateBinary(transferFile, Blob(size, 0x00), 0);
}

void P15JCOPAETToken::DeleteKeyHalf(const std::string& header, const PKCS15KeyObject& key) {
    const std::optional<uint8_t> number = ReferenceByte(key.keyReference);
    // A key without a usable number can't be named to the card, so nothing is sent.
    if (!number) return;
    SelectPKCS15Application();
    pkcs15::UnlessGone([&] {
        Blob command = hex2blob(header);
        // Byte 3 is P2 in both headers: deleting the private half of key 2 sends 80390202, and the
        // public half 80390002.
        command[3] = *number;
        Require(GetCardAccess().SendAPDU(command), "delete key pair failed",
                "JavaCardzrProfileToken::DeletePrivateKeyObj");
    });
}

void P15JCOPAETToken::EraseKey(const PKCS15KeyObject& key) {
    DeleteKeyHalf(kDeletePrivateHalf, key);
}

void P15JCOPAETToken::ErasePublicKey(const PKCS15KeyObject& key) {
    DeleteKeyHalf(kDeletePublicHalf, key);
}

void P15JCOPAETToken::DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) {
    PKCS15Token::DeletePrKeyEntry(entry);
}

void P15JCOPAETToken::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    // The parameter has the private key type, but the entry is looked up among the public keys.
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeletePrKey");
    // Checked before the card is touched, because an erased key can't be brought back if the
    // directory turns out to have changed.
    RequireUnchanged(DirectoryKind::PuKDF);
    ErasePublicKey(*key);
    // The entry goes after the key, so a failed erasure leaves it listed and the deletion can be
    // repeated.
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

void P15JCOPAETToken::DeleteAll() {
    const Guard guard(*this);
    if (layout_.erasureOrder == PKCS15Layout::ErasureOrder::KeysFromTheLast) {
        RequireAllKnown();
        // Each private key takes its public half with it; one without is no reason to stop. Then the public keys left.
        auto privateKeys = prKDF_.GetObjects();
        // The reversed list is a copy, so the deletions in the loop don't disturb the iteration.
        std::reverse(privateKeys.begin(), privateKeys.end());
        for (const auto& key : privateKeys) {
            // Taken before the entry is deleted, since the public half is found by it afterwards.
            const Blob iD = key->iD;
            DeletePrKeyEntry(*key);
            pkcs15::Tolerate([&] { DeletePuKey(iD); });
        }
        // Fetched only after the first loop, so it holds just the public keys that were not
        // removed with a private one.
        auto publicKeys = puKDF_.GetObjects();
        std::reverse(publicKeys.begin(), publicKeys.end());
        for (const auto& key : publicKeys) DeletePuKeyEntry(*key);
    }
    PKCS15Token::DeleteAll();
}

// Expects the security environment to be set already, as P15JCOPAETTokenKey::SignData does under
// its own guard.
Blob P15JCOPAETToken::ComputeDigitalSignature(IEMSAAlg& encoder) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(SignatureCommand()), ReadDigestInfoBlock(encoder)), "Sign error",
            "JavaCardOS::ComputeDigitalSignature");
    return card.GetResponse();
}

Blob P15JCOPAETToken::Decipher(const Blob& cryptogram) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(iso7816::kDecipher);
    // The indicator adds a byte: a cryptogram of 256 bytes becomes 257, more than a short command
    // can carry, hence the chaining.
    Blob data = Blob{kNoPaddingIndicator} + cryptogram;
    Require(SendLeadingPieces(card, ChainedHeader(header), data, apdu::kMaxData), "Command chaining not supported",
            "P15JCOPAETToken::Decipher");
    // The plain header marks the last piece, and its answer brings the deciphered data.
    Require(card.SendAPDU(header, data), "Sign error", "FinEIDOS::Decipher");
    return card.GetResponse();
}

}  // namespace tul
