#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "lib/cards/status_words.h"
#include "lib/core/exceptions.h"

namespace tul {

/// Whether the reader failed or the card has gone, rather than the card answering with an error: thrown as the
/// reader's, or with a code wider than a status word, which only the reader service gives.
inline bool IsReaderError(const SmartcardException& error) {
    return error.ofReader() || error.code() > UINT16_MAX;
}

/// Whether the card failed the command with an error of its own (6Fxx, 65xx), which says nothing of what was asked.
inline bool IsCardFailure(const SmartcardException& error) {
    return !IsReaderError(error) && sw::IsCardFailure(static_cast<StatusWord>(error.code()));
}

/// Whether the card could not be asked: it failed the command for a reason of its own, or the reader or the card has
/// gone. Such a failure says nothing of what the card holds, so a reading that meets it tells its caller; what the card
/// answers (a missing file, a refused access, bytes that don't parse) is the card's content, and a tolerant reading
/// takes it as that.
inline bool IsDeviceFailure(const std::exception& error) {
    const auto* card = dynamic_cast<const SmartcardException*>(&error);
    return card && (IsReaderError(*card) || IsCardFailure(*card));
}

/// For a reading that takes the card's refusal of a command for "none": throws where the card failed the command
/// instead, which says nothing of what it holds.
inline void ThrowCardFailure(StatusWord status, std::string_view what, std::string_view where) {
    if (sw::IsCardFailure(status)) throw SmartcardException(what, where, status);
}

/// Whether the card carried the command out, for a reading that takes the card's refusal for "none": false where it
/// refused. A failure of the card's own (65xx, 6Fxx) is thrown instead, as by `ThrowCardFailure`.
inline bool CarriedOut(StatusWord status, std::string_view what, std::string_view where) {
    ThrowCardFailure(status, what, where);
    return sw::IsSuccess(status);
}

/// Gives what `read` reads, or `otherwise()` where the card answered with an error or with bytes that don't parse
/// (a LogicalException or a BadException): what `read` did until then stays. A failure of the card or reader is
/// thrown, for it says nothing of what the card holds; so is every other error, such as running out of memory.
template <class Read, class Otherwise>
auto ReadOr(Read read, Otherwise otherwise) -> decltype(read()) {
    try {
        return read();
    } catch (const LogicalException& error) {
        if (IsDeviceFailure(error)) throw;
    } catch (const BadException&) {
    }
    return otherwise();
}

/// Runs the steps of a reading by the rule of `ReadOr`: false where what the card answered ended them.
template <class Steps>
bool TolerateAnswers(Steps steps) {
    return ReadOr(
        [&] {
            steps();
            return true;
        },
        [] { return false; });
}

/// The first device failure that the commands of a recognition met, whether the code that sent them let it through or
/// took it for a card without the layout that it looked for. A recognition that met one tells it: what the card holds
/// can't be known from it.
class DeviceFailureLog {
public:
    /// Keeps `error` if it is a device failure and the first, until the log is settled.
    void Note(const SmartcardException& error) {
        if (noting_ && !first_ && (IsReaderError(error) || IsCardFailure(error))) first_ = error;
    }
    /// Once a token is made: it has judged what its own reading met, and the log notes no more.
    void Settle() {
        first_.reset();
        noting_ = false;
    }
    /// Throws the failure kept, if there is one.
    void Rethrow() const {
        if (first_) throw *first_;
    }

private:
    std::optional<SmartcardException> first_;
    bool noting_ = true;
};

}  // namespace tul
