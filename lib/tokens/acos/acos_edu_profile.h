#pragma once

#include <array>
#include <optional>

#include "lib/cards/token/token_calls.h"
#include "lib/tokens/acos/acos_file_profile.h"

namespace tul {

/// The EDU.CARD layout in DF A3: RSA keys 81 and 82 whose moduli are EF 0001 and 0002, a store of two certificate
/// slots over EF 0003 and 0004, and three data files. The store is an 8-byte header (ED, version 1, the lengths of
/// the two certificates and of a trailer, little-endian), the certificates, free room of zeros and the trailer. It is
/// written after the access code of the settings. A store without its magic byte is set up when the card is opened.
/// The SO PIN is checked only by the card, where it is used.
class ACOSeduProfile : public ACOSFileProfile {
public:
    /// Its keys are the issuer's: of new objects it takes certificates alone. The SO PIN is not changed here.
    static constexpr TokenCalls kRefusedCalls =
        (call::AnyNewObject & ~call::CreateCertificate) | call::SetSOPIN | call::SeedRandom;
    /// DF A3, which holds the layout and its PINs.
    static constexpr uint16_t kDirectory = 0xDFA3;
    /// A data file of the layout: its id, the most bytes that it takes, and its name.
    struct DataArea {
        uint16_t fileId;
        size_t limit;
        std::string_view name;
    };
    /// The data files, by kind.
    static constexpr size_t kDataKinds = 3;
    static constexpr DataArea kDataAreas[kDataKinds] = {
        {0x0005, 500, "EF_ZMR"}, {0x0006, 500, "EF_Admin"}, {0x0007, 20, "EF_User"}};
    /// A key of the layout: its name, its number, the PIN of its user and the PIN that guards it. Key n is in
    /// certificate slot n and its public key in EF 000n.
    struct KeyRow {
        std::string_view name;
        uint8_t number;
        uint8_t userPin;
        uint8_t keyPin;
    };
    static constexpr KeyRow kKeys[] = {{"DIGSIG1", 0x81, 0x83, 0x85}, {"DIGSIG2", 0x82, 0x84, 0x86}};

    explicit ACOSeduProfile(ACOS& os);

    std::string GetProfileName() override { return "ACOS EDU.CARD"; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Into the slot of the key, or of the key with the certificate's public key. An empty certificate empties the
    /// slot. Nothing changes in memory unless the card has taken the whole store; a card that refuses a command is
    /// given the old store back, or, if it refuses that too, shown as it holds the store. A card pulled on the way
    /// holds each certificate whole, the old or the new one, or none in the slot being written and, where slot 2 must
    /// move without room for a copy, in slot 2.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// The place in the key list of the key with the certificate's public key.
    std::optional<size_t> FindKeyOf(const Blob& certificate);
    void ResetSecurityState() override { SelectDataPath(); }

    // The user PINs are changed all alike, in order; the first failure stops.
    void VerifyUserPin(const Blob& pin) override;
    /// A change that fails at a later PIN gives the earlier ones their old value back, so that one value opens both
    /// keys; only a card that has gone keeps them split.
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    /// Refused.
    void VerifySOPin(const Blob& pin) override;
    /// Refused.
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;

    void SelectDataPath() override;

    /// The bytes of both store files.
    int32_t GetCapacity() const { return capacity_; }
    /// The free bytes of the store.
    int32_t GetFree() const { return free_; }
    /// How many of the data files hold data.
    size_t GetDataObjectCount() const;
    /// A data file's content as last read or written; nothing for another kind.
    Blob GetDataObject(size_t kind) const;
    /// Writes a data file, at most its limit, and zeros to its end.
    void UpdateData(size_t kind, const Blob& value);
    /// Overwrites a data file with zeros, all of it, whether or not it could be read.
    void DeleteObj(size_t kind);
    /// Refused: the card makes no keys.
    [[noreturn]] static void GenerateKeyPair();

private:
    void Init();
    /// Takes the header, certificates, free room and trailer of an initialised store as the card holds it.
    void Load(Blob store);
    /// Header, certificates, free room and trailer as they would be stored.
    Blob Store(const Blob& header, const std::array<Blob, 2>& slots, int32_t free) const;
    /// Both store files, as the card holds them.
    Blob ReadStore();
    /// Takes the card's store from `onCard` to `store`; `front` is the size of its first file.
    void Rewrite(Blob onCard, const Blob& store, size_t front);
    /// Writes those bytes of the store at that offset, and into `onCard`.
    void Put(Blob& onCard, size_t at, const Blob& bytes, size_t front);
    /// Writes the bytes from `from` to `to` that differ from `goal`, but none of those in `kept`.
    void PutChanges(Blob& onCard, const Blob& goal, size_t from, size_t to, size_t front,
                    std::pair<size_t, size_t> kept = {0, 0});

    int32_t capacity_ = 0;
    int32_t free_ = 0;
    Blob header_;
    Blob trailer_;
    /// The store as it is on the card; empty when a failed write has left that unknown.
    Blob stored_;
    std::array<Blob, kDataKinds> data_;
};

/// An RSA key of the EDU.CARD. Its DirectoryIndex is its certificate slot, 1 or 2.
class ACOSeduKey : public ACOSFileKey {
public:
    static constexpr int32_t kFirstSlot = 1;

    ACOSeduKey(ACOSeduProfile& profile, int32_t usage, int32_t keyNumber, int32_t slot)
        : ACOSFileKey(profile, usage, keyNumber, slot) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Checks the PIN, then refuses.
    void Generate(IRNGAlg* generator) override;
    Blob GetCertificate() const override;
    IKey* GetPublicKey() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
};

bool DetectACOSeduProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateACOSeduProfile(ISCardOS& os);

}  // namespace tul
