#include "lib/cards/status_words.h"

#include "lib/core/exceptions.h"

namespace tul {

void Require(StatusWord status, std::string_view what, std::string_view where) {
    if (!sw::IsSuccess(status)) throw SmartcardException(what, where, status);
}

}  // namespace tul
