#pragma once

#include <memory>

#include "lib/cards/os/card_os.h"

namespace tul {

/// The base of the card operating systems: the ISO 7816-4 form of every operation that has one. The forms that take a
/// number or a text call the one that takes a Blob, so that is the one to override.
class SCardOS : public ISCardOS {
public:
    Blob GetSerialNumber() override { return {}; }
    ISCardAccess& GetCardAccess() override { return *cardAccess_; }

    Blob SelectFile(SelectType type, const Blob& id) override;
    Blob SelectFile(SelectType type, uint16_t fileId) override;
    Blob SelectFile(SelectType type, std::string_view hexId) override;
    void SelectApp(const Blob& aid) override;
    void SelectApplication(size_t index) override;
    Blob GetApplicationID(size_t index) override;

    Blob ReadBinary(const Blob& path) override;
    Blob ReadBinary(uint16_t fileId) override;
    Blob ReadBinary(std::string_view hexPath) override;
    Blob ReadBinaryUntil(const Blob& path, const ReadEnough& end) override;
    Blob ReadRecord(uint8_t number) override;
    void UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) override;
    void UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) override;

    void DeleteEF(const Blob& fileId) override;
    void DeleteEF(uint16_t fileId) override;
    /// Throws: the control parameters differ from card to card.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) override;
    void CreateEF(const Blob& controlParameters) override;
    /// An upper bound, without asking the card.
    int32_t GetEFSize(uint16_t /*fileId*/) override { return 0x4000; }

    Blob GetRandom(size_t size) override;
    int32_t GetFreeMemory() override { return -1; }
    void SetFreeMemory(const Blob& /*command*/) override {}

    std::vector<TokenProfileType> GetSupportedProfileTypes() override { return {}; }
    void Erase_Profile(const Blob& /*authentication*/) override {}
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    void CheckPersonalizationParams(TokenProfileType profile, std::string_view where, const Blob& otherSecret,
                                    const Blob& soPin, const Blob& userPin, const Blob& serialNumber,
                                    uint32_t retryCounter) override;
    SizeRange GetRSAKeySizeRange() override { return {512, 1024}; }

protected:
    /// From here on an offset in P1 and P2 would name another file.
    static constexpr size_t kOffsetLimit = 0x8000;

    /// Opens the access.
    explicit SCardOS(std::unique_ptr<ISCardAccess> cardAccess);

    /// Selects the first file of a path of several, and then the rest with the given type, both through SelectFile.
    Blob WalkPath(SelectType type, const Blob& path);
    /// ReadBinary and UpdateBinary without the selection. The read ends at `size`, the file's size if the card gave it
    /// on selection (0 if not), since a card may answer each block in full and with success past the end.
    Blob ReadSelectedFile(size_t size = 0);
    /// A refusal is thrown in the name of `where`.
    void UpdateSelectedFile(const Blob& data, uint16_t offset, std::string_view where = "SCardOS::UpdateBinary");

private:
    const std::unique_ptr<ISCardAccess> cardAccess_;
    /// While ReadBinaryUntil runs, its `end`: ReadBinary may be a card's own, and only this class's form finds no size.
    const ReadEnough* valueEnd_ = nullptr;
};

}  // namespace tul
