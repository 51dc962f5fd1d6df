#include "lib/os/ias/ias_files.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/model/fields.h"

namespace tul::ias {
namespace {

using iso7816::kDeleteFile;

constexpr uint8_t kControlParametersTag = 0x62;
constexpr auto kNoShortId = "8800";
constexpr auto kActivated = "8a0105";
constexpr uint8_t kAlways = 0x00;
constexpr uint8_t kNever = 0xFF;

}  // namespace

void CreateEF(ISCardOS& os, const Blob& fileId, uint16_t size, bool isPrivate, uint8_t condition) {
    const Blob file = hex2blob("8002") + short2blob(size) + hex2blob("8201018302") + fileId;
    // The conditions to delete, terminate, activate, deactivate, update and read it.
    const Blob rule = hex2blob("a1098c077b") +
                      Blob{condition, kNever, condition, condition, condition, isPrivate ? condition : kAlways};

    const auto create = [&](const Blob& parameters, bool isLastAttempt) {
        try {
            os.CreateEF(MakeTLV(kControlParametersTag, parameters));
            return true;
        } catch (const SmartcardException& error) {
            // A card that refuses the parameters as wrong data is given the shorter form next.
            if (error.code() != sw::WrongData || isLastAttempt) throw;
            return false;
        }
    };
    if (create(file + hex2blob(kNoShortId) + rule + hex2blob(kActivated), false)) return;
    if (!create(file + rule, size != 0)) CreateEF(os, fileId, 1, isPrivate, condition);
}

StatusWord DeleteCurrentEF(ISCardAccess& card) {
    return card.SendAPDU(kDeleteFile);
}

}  // namespace tul::ias
