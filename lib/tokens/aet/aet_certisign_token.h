#pragma once

#include "lib/tokens/aet/java_aet_token.h"
#include "lib/tokens/aet/packed_values.h"

namespace tul {

/// The AET layout on Java cards that answer the key commands of StarCOS SPK 2.x: keys are key records in EF 4601,
/// numbered from 84, with private bodies loaded by 80F4; certificates and data objects lie packed in EF 4300 and 4301
/// (packed_values.h). The card deletes no key: a key's number and record go to the next key.
class AETcertisignToken : public aet::PackedValues<P15JCOPAETToken> {
public:
    /// Selects the application and reads it.
    explicit AETcertisignToken(JavaCardOS& os);

    // What EF 5033 counts as free in EF 4300 and 4301.
    int32_t GetFreePublicMemory() override;
    int32_t GetFreePrivateMemory() override;

    using P15JCOPAETToken::GenerateKeyPair;
    /// Only the private key gets an object. A public exponent of more than four bytes is refused.
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// Every entry in EF 4601 is freed too, also those of keys whose objects were lost.
    void DeleteAll() override;
    /// The card is issued with the records of EF 4601 made, and a new key takes the record of its number only when it
    /// has that record's size: that size alone, where the layout's list holds it. Past the records the whole list.
    KeyLimits NextKeyPairLimits() override;

protected:
    /// As on STARCOS 2.x, a key's entry in EF 4601 loses its public key only after its object has gone.
    static constexpr PKCS15Layout kLayout{
        .className = "PKCS15JCOPToken",
        .userPinId = aet::kUserAuthId,
        // A certificate is found by its iD and lies in EF 4300, also where another program named it by a longer path.
        .valuePathSize = {2, SIZE_MAX},
        .erasesKeysAfterEntries = true,
        .unknownPublicKey = "DeletePrKey",
        .erasesSecretKeys = false};

    const aet::PackedForm& Form() const override;
    Blob ReadPart(uint16_t file, uint16_t offset, uint16_t length) override;
    uint16_t ValueFileSize(uint16_t file) override;

    int32_t GetPinRetries(uint8_t reference) override;

    /// The lowest number from 84 that no object names and whose entry in EF 4601 holds no key (aet_key_objects.h).
    uint8_t FindFreeSlot() override;
    PKCS15KeyPlace PlaceOfSlot(uint8_t reference) const override;
    uint8_t GenerateKeyPair(size_t bits) override;
    /// The card keeps both halves; the key's entry in EF 4601 loses its public key, which frees the number.
    void EraseKey(const PKCS15KeyObject& key) override;
    void ErasePublicKey(const PKCS15KeyObject& /*key*/) override {}
    /// INTERNAL AUTHENTICATE.
    std::string_view SignatureCommand() const override { return "00881000"; }

private:
    /// Refuses a key size that the one-byte lengths of a record in EF 4601 do not hold.
    static void RequireRecordLengths(size_t bits);
    /// The offset of the key's record in EF 4601, once a record of a key of that size fits the room there.
    uint16_t PlaceKeyRecord(uint8_t number, size_t bits);
    /// EF 4601, the key records.
    Blob ReadKeyHeaders();
    void WriteKeyRecord(const Blob& record, uint16_t offset);
    void FreeKeyHeader(uint8_t number);
    int32_t FreeMemoryOf(uint16_t file);
};

/// True for a Java card whose PKCS#15 application answers as this layout does.
bool DetectAETcertisignToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateAETcertisignToken(ISCardOS& os);

}  // namespace tul
