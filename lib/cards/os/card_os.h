#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/cards/card_access.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/cards/os/profile_type.h"

namespace tul {

class IEMSAAlg;

/// How SELECT finds its file. With a type other than the three that name their own commands, the value is P1.
enum class SelectType : uint8_t {
    MasterFile = 0,  ///< Whatever the id is.
    DF = 1,
    EF = 2,
    Application = 4,  ///< By AID.
    Path = 8,         ///< In one command, from the current DF.
};

inline constexpr uint16_t kMasterFileId = 0x3F00;

/// Both ends count.
struct SizeRange {
    size_t min = 0;
    size_t max = 0;

    constexpr bool Contains(size_t size) const { return min <= size && size <= max; }
    bool operator==(const SizeRange&) const = default;
};

/// The command set of one card. A refusal is a SmartcardException whose code is, as a rule, the status word. It keeps
/// no record of what is selected and has no lock: callers hold their token's, and then a TransactionGuard.
///
/// A class that overrides one form of an overloaded operation brings in the others with a using-declaration.
class ISCardOS {
public:
    virtual ~ISCardOS() = default;

    virtual std::string GetName() = 0;
    virtual Blob GetSerialNumber() = 0;
    virtual ISCardAccess& GetCardAccess() = 0;

    // These use the key of the current security environment.

    /// Signs what the finalised encoder holds, and reads it out in doing so.
    virtual Blob ComputeDigitalSignature(IEMSAAlg& encoder) = 0;
    virtual Blob ComputeDigitalSignature(const Blob& hash) = 0;
    virtual Blob Decipher(const Blob& cryptogram) = 0;
    virtual Blob AgreeKey(const Blob& input) = 0;

    /// Returns the file control information, where the command gives any. With the type DF or EF, a longer id is a path
    /// that is walked file by file. An empty id selects nothing.
    virtual Blob SelectFile(SelectType type, const Blob& id) = 0;
    virtual Blob SelectFile(SelectType type, uint16_t fileId) = 0;
    virtual Blob SelectFile(SelectType type, std::string_view hexId) = 0;
    void SelectMasterFile() { SelectFile(SelectType::MasterFile, Blob{0x3F, 0x00}); }

    /// An empty AID selects nothing.
    virtual void SelectApp(const Blob& aid) = 0;
    /// The applications of EF.DIR count from 1. Beyond the last, the AID is empty.
    virtual void SelectApplication(size_t index) = 0;
    virtual Blob GetApplicationID(size_t index) = 0;

    /// Selects a file by id or path and reads all of it.
    virtual Blob ReadBinary(const Blob& path) = 0;
    virtual Blob ReadBinary(uint16_t fileId) = 0;
    virtual Blob ReadBinary(std::string_view hexPath) = 0;
    /// As ReadBinary, for a file that holds one value: where the card gives no size on selection, the read ends with
    /// the piece after which `end` holds for what it has read. A card with reads of its own reads the file whole.
    virtual Blob ReadBinaryUntil(const Blob& path, const ReadEnough& end) = 0;
    /// A record of the current file, with 0 the next one. Empty if there is no such record.
    virtual Blob ReadRecord(uint8_t number) = 0;

    /// Selects a file and writes in pieces. After a failure the earlier pieces stay written.
    virtual void UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) = 0;
    virtual void UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) = 0;

    // In the current DF. A private file is one that holds private objects.
    virtual void DeleteEF(const Blob& fileId) = 0;
    virtual void DeleteEF(uint16_t fileId) = 0;
    virtual void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) = 0;
    virtual void CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) = 0;
    virtual void CreateEF(const Blob& controlParameters) = 0;
    virtual int32_t GetEFSize(uint16_t fileId) = 0;

    /// Exactly that many bytes.
    virtual Blob GetRandom(size_t size) = 0;

    /// In bytes; -1 if the card does not tell.
    virtual int32_t GetFreeMemory() = 0;
    virtual void SetFreeMemory(const Blob& command) = 0;

    /// What is on the card.
    virtual TokenProfileType GetTokenProfileType() = 0;
    /// What can be installed on it.
    virtual std::vector<TokenProfileType> GetSupportedProfileTypes() = 0;
    /// The value is an administrator's PIN or key, depending on the card.
    virtual void Erase_Profile(const Blob& authentication) = 0;

    /// What an installation allows. A maximum of 0 means that nothing is checked.
    virtual SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) = 0;
    /// Throws, in the name of the installer `where`, if a value is outside its range. `otherSecret` is the card's or
    /// the transport PIN, which only some cards check.
    virtual void CheckPersonalizationParams(TokenProfileType profile, std::string_view where, const Blob& otherSecret,
                                            const Blob& soPin, const Blob& userPin, const Blob& serialNumber,
                                            uint32_t retryCounter) = 0;
    /// In bits.
    virtual SizeRange GetRSAKeySizeRange() = 0;
};

}  // namespace tul
