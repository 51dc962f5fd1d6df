#include "lib/cards/readers/pin_pad.h"

#include <map>
#include <optional>

#include "lib/cards/pin/pin_status.h"
#include "lib/cards/readers/trace.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "platform/clock.h"

namespace tul::pin_pad {
namespace {

enum class Feature : uint8_t {
    VerifyStart = 1,
    VerifyFinish = 2,
    ModifyStart = 3,
    ModifyFinish = 4,
    KeyPressed = 5,
    VerifyDirect = 6,
    ModifyDirect = 7,
};

constexpr size_t kFeatureSize = 6;
constexpr size_t kAnswerLimit = 65546;
constexpr size_t kKeyAnswerLimit = 2;
constexpr uint8_t kValidationKey = 0x0D;
constexpr uint8_t kCancelKey = 0x1B;
constexpr uint8_t kEntryTimedOut = 0x40;
constexpr std::chrono::milliseconds kKeyInterval{200};
constexpr auto kDriverFailed = "PCSC - SPE driver failed";
/// The reader's own failures, which a driver's result as small as a status word must not pass for the card's.
constexpr SmartcardException::OfReader kOfReader;

// PIN_VERIFY_STRUCTURE and PIN_MODIFY_STRUCTURE up to ulDataLength.
constexpr uint8_t kVerifyStructure[] = {
    0x00, 0x00,        // time-outs: the reader's own
    0x00, 0x08, 0x00,  // binary digits in a block of 8 bytes, without a length
    0x08, 0x04,        // 4 to 8 digits
    0x03,              // the entry ends with the last digit or the validation key
    0x01,              // one message
    0x00, 0x00, 0x00,  // its language and index
    0x00, 0x00, 0x00,  // T=1 prologue
};
constexpr uint8_t kModifyStructure[] = {
    0x0F, 0x05,                    // time-outs in seconds
    0x82, 0x00, 0x00,              // ASCII digits, without a block size or a length
    0x00, 0x08,                    // offsets of the old and the new PIN
    0x10, 0x01,                    // 1 to 16 digits
    0x03,                          // ask for the old PIN, and for the new one twice
    0x02,                          // an entry ends with the validation key
    0x03,                          // three messages
    0x00, 0x00, 0x00, 0x00, 0x00,  // their language and indices
    0x00, 0x00, 0x00,              // T=1 prologue
};

struct Dialogue {
    ByteView structure;
    Feature direct;
    Feature start;
    Feature finish;
    int entries;
    PinStatusRules status;
    const char* where;
};

constexpr Dialogue kVerify{kVerifyStructure, Feature::VerifyDirect, Feature::VerifyStart, Feature::VerifyFinish, 1,
                           kVerifyStatus,    "PCSCSlot::VerifyPin"};
constexpr Dialogue kChange{kModifyStructure, Feature::ModifyDirect, Feature::ModifyStart, Feature::ModifyFinish, 3,
                           kChangeStatus,    "PCSCSlot::ChangePin"};

/// Features with their control codes, in the reader's order.
using Features = std::vector<std::pair<Feature, uint32_t>>;

platform::ReaderAnswer<Features> ReadFeatures(CardHandle card) {
    if (!card) return {ReaderResult::InvalidHandle};
    Blob list(kAnswerLimit);
    const auto size = card->GetFeatures(list);
    if (!size) return {size.result};
    list.resize(size.value);

    Features features;
    for (ByteReader in(list); in.Remaining() >= kFeatureSize;) {
        const auto feature = static_cast<Feature>(in.U8());
        in.Skip(1);
        features.emplace_back(feature, in.U32());
    }
    return {ReaderResult::Success, features};
}

/// One dialogue with the reader's driver.
class Entry {
public:
    Entry(const Dialogue& dialogue, CardHandle card) : dialogue_(dialogue), card_(card) {
        const auto features = ReadFeatures(card);
        RequireDriver(features.result);
        // Of a reader that can do both, the feature that it lists last decides.
        for (const auto& [feature, code] : features.value) {
            codes_[feature] = code;
            if (feature == dialogue.direct) direct_ = true;
            if (feature == dialogue.start || feature == dialogue.finish || feature == Feature::KeyPressed) {
                direct_ = false;
            }
        }
    }

    bool IsDirect() const { return direct_; }

    void Run(const Blob& command) {
        Blob length = long2blob(static_cast<uint32_t>(command.size()));
        std::reverse(length.begin(), length.end());
        const Blob structure = Blob(dialogue_.structure) + length + command;

        if (direct_) return RequireAccepted(Call(dialogue_.direct, structure));
        Call(dialogue_.start, structure);
        for (int entry = 0; entry < dialogue_.entries; ++entry) AwaitEndOfEntry();
        RequireAccepted(Call(dialogue_.finish, {}));
    }

private:
    void RequireDriver(ReaderResult result) const {
        if (result == ReaderResult::Success) return;
        throw SmartcardException(kDriverFailed, dialogue_.where, static_cast<uint32_t>(result), kOfReader);
    }

    /// A feature that the reader lacks has the code 0, which its driver refuses.
    Blob Call(Feature feature, const Blob& input) {
        Blob answer(kAnswerLimit);
        const auto size = card_->Control(codes_[feature], input, answer);
        RequireDriver(size.result);
        answer.resize(size.value);
        return answer;
    }

    void AwaitEndOfEntry() {
        for (bool ended = false; !ended;) {
            Blob key(kKeyAnswerLimit);
            ended = !card_->Control(codes_[Feature::KeyPressed], {}, key) || key[0] == kValidationKey ||
                    key[0] == kCancelKey || key[0] == kEntryTimedOut;
            platform::Clock::Get().Sleep(kKeyInterval);
        }
    }

    void RequireAccepted(const Blob& answer) const {
        const char* where = dialogue_.where;
        if (answer.size() < sizeof(StatusWord)) throw SmartcardException(kDriverFailed, where, 0, kOfReader);
        const StatusWord status = blob2short(ByteView(answer).last(sizeof(StatusWord)));
        if (status == sw::PinPadCancelled) throw SmartcardException("PIN input canceled", where, status);
        if (status == sw::PinPadTimeout) throw SmartcardException("No or incomplete input in time", where, status);
        RequirePinAccepted(status, dialogue_.status, where);
    }

    const Dialogue& dialogue_;
    CardHandle card_;
    std::map<Feature, uint32_t> codes_;
    bool direct_ = true;
};

class VerifyTransaction {
public:
    explicit VerifyTransaction(platform::CardConnection& card) : card_(card) {
        const ReaderResult result = card_.BeginTransaction();
        if (result == ReaderResult::Success) return;
        throw SmartcardException(kVerify.status.failure, kVerify.where, static_cast<uint32_t>(result), kOfReader);
    }
    ~VerifyTransaction() { card_.EndTransaction(CardDisposition::Leave); }
    VerifyTransaction(const VerifyTransaction&) = delete;
    VerifyTransaction& operator=(const VerifyTransaction&) = delete;

private:
    platform::CardConnection& card_;
};

}  // namespace

bool CanVerify(CardHandle card) {
    const Features features = ReadFeatures(card).value;
    return std::any_of(features.begin(), features.end(), [](const auto& entry) {
        return entry.first == kVerify.direct || entry.first == kVerify.start || entry.first == kVerify.finish;
    });
}

void Verify(const Blob& command, CardHandle card) {
    Trace("PCSC-SPE(PINPAD): verify PIN");
    Entry entry(kVerify, card);
    std::optional<VerifyTransaction> transaction;
    if (entry.IsDirect()) transaction.emplace(*card);
    entry.Run(command);
}

void Change(const Blob& command, CardHandle card) {
    Trace("PCSC-SPE(PINPAD): change PIN");
    Entry(kChange, card).Run(command);
}

}  // namespace tul::pin_pad
