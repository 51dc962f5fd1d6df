#include "lib/cards/os/access_conditions.h"

#include "lib/cards/os/card_os.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr auto kProfilePath = "3f001000";
constexpr auto kAttributesHeader = "8609";
constexpr auto kLockedAttributes = "00ffffffff00ffff00";

}  // namespace

bool HasInitialAccessConditions(ISCardOS& os) {
    const Blob information = os.SelectFile(SelectType::DF, hex2blob(kProfilePath));
    const Blob header = hex2blob(kAttributesHeader);
    const size_t position = AsText(information).find(AsText(header));
    if (position == std::string_view::npos) return false;
    return AsText(information).substr(position + header.size()).starts_with(AsText(hex2blob(kLockedAttributes)));
}

}  // namespace tul
