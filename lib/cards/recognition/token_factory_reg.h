#pragma once

#include <memory>
#include <optional>
#include <span>

#include "lib/cards/device_failure.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/cards/token/scard_token.h"

namespace tul {

/// Whether a layout is on the card. It runs inside the caller's transaction.
using TokenDetectFn = bool (*)(ISCardOS& os);
/// Builds the token, which borrows the card OS until the registry hands it over.
using TokenCreateFn = std::unique_ptr<SCardToken> (*)(ISCardOS& os);

struct TokenFactoryRow {
    TokenDetectFn detect;
    TokenCreateFn create;
};

/// What is tried, with a card OS of its own, on a card that has given no token.
struct LastResortRow {
    CardOSFactory createOS;
    TokenFactoryRow token;
};

/// Finds the layout on a card. Any thread may use it.
class TokenFactoryReg {
public:
    /// A detect function that is registered already keeps its place and gets the new create function. A row without a
    /// detect function ends the table.
    static void Insert(std::span<const TokenFactoryRow> rows);
    static void SetLastResort(const LastResortRow& row);
    static std::optional<LastResortRow> GetLastResort();
    static void Clear();

    /// The token of the first row that detects its layout, which takes the card OS out of `os`. With null, and with an
    /// exception of a row's functions, the card OS stays with the caller.
    /// With `failures`, the device failures that a row's detection meets are told: the first is thrown once the
    /// detection has answered, or once its creation has given no token, as the card's answers can't tell its layout.
    /// A token that is made has judged what its own reading met.
    static std::unique_ptr<IToken> CreateToken(std::unique_ptr<ISCardOS>& os, DeviceFailureLog* failures = nullptr);
    /// The same for these rows in place of the registered ones.
    static std::unique_ptr<IToken> CreateToken(std::unique_ptr<ISCardOS>& os, std::span<const TokenFactoryRow> rows,
                                               DeviceFailureLog* failures = nullptr);
};

}  // namespace tul
