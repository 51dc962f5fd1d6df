#pragma once

#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/terminated_directories.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {

/// A Java card whose PKCS#15 application has the AET layout rather than our applet's: the files lie under the MF and
/// the token makes, grows and deletes them itself (80E0, 80E2, 80E4); a directory is its objects ended by 00; values
/// have EFs of their own in DF 4302. Keys are numbered from 0 and made with 8038 and 0046, or imported as PKCS#8
/// through the transfer file AE09. The PINs are those of the MF, filled with 00 to their greatest length.
class P15JCOPAETToken : public aet::TerminatedDirectories<PKCS15JCOPToken, CutToLeadingObjects> {
public:
    static constexpr std::array<size_t, 5> kOfferedRSABits{768, 1024, 1280, 1536, 1984};
    /// The keys of this layout and of those derived from it.
    static constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{768, 1984}, .offeredRSABits = kOfferedRSABits};

    /// Selects the application and reads it.
    explicit P15JCOPAETToken(JavaCardOS& os);

    /// Whether public keys are read from the card's StarCOS key records.
    bool HasStarcosKeyFormat() const { return starcosKeyFormat_; }
    /// The RSA keys that the next key pair may be: `kKeyLimits` or a part of it, which lives as long as the program.
    /// Every size it offers lies within its range.
    virtual KeyLimits NextKeyPairLimits() { return kKeyLimits; }

    void SelectPKCS15Application() override;
    /// Nothing: the layout has no state to reset.
    void ResetSecurityState() override {}
    /// In plain.
    StatusWord SendSecureCmd(const Blob& apdu) override { return GetCardAccess().SendAPDU(apdu); }

    // The PINs go out through their objects; an empty value goes to the PIN pad or is refused. A value longer than its
    // PIN's field is refused before any command.
    void VerifyUserPin(const Blob& pin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    void VerifySOPin(const Blob& pin) override;
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;

    /// The card's one figure for both; -1 if it does not tell.
    virtual int32_t GetFreePublicMemory();
    virtual int32_t GetFreePrivateMemory() { return GetFreePublicMemory(); }

    // Keys are RSA keys, and the halves of a pair are deleted apart.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void GenerateECCKeyPair(size_t bits) override;
    /// Only the private key gets an object. The transfer file is wiped afterwards, whatever happens.
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    void DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    void DeletePuKey(const Blob& iD) override { PKCS15Token::DeletePuKey(iD); }
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    /// Where the layout takes the keys first, each private key goes with its public half, from the last pair.
    void DeleteAll() override;

    // The card's cryptography, for the token's keys; they run in the token's lock and a transaction.
    /// Of the DigestInfo of a PKCS #1 v1.5 block, else of the whole block.
    virtual Blob ComputeDigitalSignature(IEMSAAlg& encoder);
    /// Chained where the cryptogram takes more than one command.
    virtual Blob Decipher(const Blob& cryptogram);

    /// The size that the file's control parameters give, or FFFF.
    uint16_t SelectFile(const Blob& path);
    static uint16_t SizeInAnswer(const Blob& answer);

protected:
    // What the layout takes from the JCOP token fails from there.
    static constexpr PKCS15Layout kLayout{.className = "PKCS15JCOPToken",
                                          .userPinId = aet::kUserAuthId,
                                          .certificates = {0x4302, 0x4301},
                                          .data = {0x4302, 0x4401},
                                          .erasureOrder = PKCS15Layout::ErasureOrder::KeysFromTheLast,
                                          .unknownPublicKey = "DeletePrKey",
                                          .erasesSecretKeys = false};

    /// For a derived layout, whose public keys are StarCOS key records.
    P15JCOPAETToken(JavaCardOS& os, const PKCS15Layout& layout, bool starcosKeyFormat);

    /// Grows the file by at least 256 bytes where the directory does not fit, and back if it can't be written.
    void WriteDF(const Blob& path, const PKCS15BaseDF& directory) override;
    void ResetDirectoryFile(const Blob& path) override;
    /// Paths lead from the MF, which the application selects.
    Blob DirectoryFile(const Blob& path) const override { return path; }
    /// Selected as WriteDF selects it.
    Blob ReadDirectoryFile(const Blob& path) override;
    /// By at least 256 bytes, as WriteDF grows it.
    bool GrowDirectoryFile(const Blob& path, size_t size, size_t needed) override;

    /// A path from 3FFF is read from the MF.
    Blob ReadFileOrThrow(const Blob& path, const ReadEnough& end) override;
    /// The path without a leading 3FFF.
    static Blob WithinMasterFile(const Blob& path);
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void DeleteEF(const Blob& fileId) override;
    /// Resizes a file that keeps its access rule, and back if the value can't be written; else makes it anew.
    void ReplaceEF(const Blob& fileId, const FileImage& old, const FileImage& wanted) override;
    /// Returns the size that the file had, or FFFF where the card does not tell.
    uint16_t ResizeEF(const Blob& path, uint16_t size);

    /// The first PIN of the AODF is the user's and the second the security officer's.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    int32_t GetPinRetries(uint8_t reference) override;
    /// The reference that the access rules of new files and keys name.
    uint8_t UserPinReference();

    /// Of the private keys only: the layout lists secret keys in its SKDF but uses none of them.
    void CreateTokenKeys() override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    uint8_t FindFreeSlot() override { return FindFreeKeyRef(0); }
    PKCS15KeyPlace PlaceOfSlot(uint8_t reference) const override;
    uint8_t GenerateKeyPair(size_t bits) override;
    /// The private half; the public one goes with its own object.
    void EraseKey(const PKCS15KeyObject& key) override;
    virtual void ErasePublicKey(const PKCS15KeyObject& key);
    /// PERFORM SECURITY OPERATION: COMPUTE DIGITAL SIGNATURE.
    virtual std::string_view SignatureCommand() const { return iso7816::kComputeSignature; }

private:
    void CreateTransferFile(uint16_t size);
    void WipeTransferFile(uint16_t size);
    void DeleteKeyHalf(const std::string& header, const PKCS15KeyObject& key);

    bool starcosKeyFormat_;
};

/// True for a Java card whose PKCS#15 application is neither ours nor another of the Java layouts.
bool DetectP15JCOPAETToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateP15JCOPAETToken(ISCardOS& os);

}  // namespace tul
