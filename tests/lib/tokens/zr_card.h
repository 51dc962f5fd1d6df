#pragma once

#include <optional>

#include "lib/cards/status_words.h"
#include "lib/tokens/zr/zr_profile.h"
#include "sim/core/fault.h"
#include "tests/lib/tokens/writable_card.h"

namespace test {

/// The families with the zr profile. A new one adds a row, and has to pass every life-cycle test.
std::vector<CardFamily> ZrFamilies();
/// Those on CardOS chips, whose keys and PINs lie in the chip's own objects.
std::vector<CardFamily> CardOSZrFamilies();
/// Our zr installer on STARCOS 3.0 and 2.x.
std::vector<CardFamily> StarcosZrFamilies();
/// The EC chip, whose memory runs out before a full directory.
CardFamily CardOSM4ECZrFamily();
/// Our CNS writer's layout: the zr records of the vendor application, whose keys take the signature PIN, beside the
/// fixed CNS tree. It has only the writes that every family has.
CardFamily CardOSCnsFamily();
/// The CNS applet on the Gemalto card and on the Tarn Java card, as issued with the card maker's key, whose keys are
/// written after the administration key.
std::vector<CardFamily> CnsAppletFamilies();
/// The Gemalto CNS card as delivered, which the token manager's installer personalises.
CardFamily GemaltoCnsWriterFamily();
/// As the manager erases such a card that opens as the token before it writes the profile anew.
void EraseGemaltoCns();
/// Our installer's profiles on ACOS cards: the corporate one, and that with an EC application beside the main one.
std::vector<CardFamily> AcosZrFamilies();

/// Deletes a data object of the token from `open` while the card answers the DELETE FILE of its value (the header
/// `deleteFile` and the file id) with 6A82 and then with 6A88. Only 6A82 says that the file is not there: after the
/// other answer the deletion fails, and the entry keeps the file's number until a deletion that the card takes.
template <class Open>
void ExpectEntryFreedOnlyWithoutItsFile(sim::Card& card, std::string_view deleteFile, Open open) {
    for (const tul::StatusWord answer : {tul::sw::FileNotFound, tul::sw::ReferenceNotFound}) {
        SCOPED_TRACE(answer);
        auto token = open();
        const size_t index = token->WriteData(tul::DataInfoRecord{}, tul::Blob("data"));
        const uint16_t file = token->GetDirectoryEntry(index).valueRecord;
        card.InjectOn(std::string(deleteFile) + tul::blob2hex(tul::short2blob(file)), sim::fault::Status(answer));
        const std::string error = ErrorOf([&] { token->DeleteObj(index); });
        card.ClearFaults();

        token = open();
        if (answer == tul::sw::FileNotFound) {
            EXPECT_EQ(error, "no error");
        } else {
            EXPECT_NE(error, "no error");
            EXPECT_EQ(token->GetDirectoryEntry(index).type, tul::ProfileObjectType::FailedWrite);
            token->DeleteObj(index);
        }
        EXPECT_EQ(token->GetDirectoryEntry(index).type, tul::ProfileObjectType::Free);
    }
}

/// The info record of a data object with that label.
inline tul::DataInfoRecord DataNamed(const std::string& label, bool isPrivate = false) {
    tul::DataInfoRecord record;
    record.label = label;
    record.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return record;
}

/// The info record of a key whose label is also its id.
template <class Record>
Record KeyNamed(const std::string& label) {
    Record record;
    record.label = label;
    record.id = tul::Blob(label);
    return record;
}

class ZrCard : public WritableCard {
public:
    explicit ZrCard(const CardFamily& family) : WritableCard(family) { Reopen(); }

    /// In its main application, where the writes go, as callers choose it for RSA keys and the other objects.
    tul::zrProfile& Reopen() override;
    std::vector<std::string> Inventory() override;
    void Fill() override;
    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    void WriteKey(size_t number) override { ImportKeyPair(SmallKey(number), std::to_string(number)); }

    // These return the new object's index. A label is also the id.
    size_t GenerateKeyPair(const std::string& label, size_t bits = 1024);
    size_t ImportKeyPair(const OpenSslKey& key, const std::string& label);
    size_t ImportSecretKey(const std::string& cipher, const tul::Blob& value, const std::string& label);
    size_t WriteData(const std::string& label, const tul::Blob& value, bool isPrivate = false);

    /// The first entry of that type.
    size_t First(tul::ProfileObjectType type) { return token->FindEntries(type).at(0); }
    /// What the writes of a filled card act on, wherever the card holds it: the key or certificate of the id "k", the
    /// data object "data", the first of the other kinds.
    size_t Filled(tul::ProfileObjectType type);
    std::optional<size_t> FindFilled(tul::ProfileObjectType type);
    /// For `Write::shows`: whether the token lists that object.
    std::function<bool()> Showing(tul::ProfileObjectType type);
    /// The token's key with that index.
    tul::IKey& KeyAt(size_t index);

    std::unique_ptr<tul::zrProfile> token;

private:
    size_t Listed(size_t index);
};

}  // namespace test
