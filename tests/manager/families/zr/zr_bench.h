#pragma once

#include "tests/manager/families/token_bench.h"

namespace test {

/// The manager, logged in to a Java card with the zr profile, the demo key and its certificate.
struct ZrBench : testing::Test, TokenBench {
    ZrBench() : TokenBench("zr") { Reopen(); }

    /// What another program does to the card.
    void Behind(const std::function<void(tul::zrProfile&)>& change) {
        const auto profile = OpenToken<tul::zrProfile>();
        profile->VerifyUserPin(tul::Blob(kUserPin));
        change(*profile);
    }
};

}  // namespace test
