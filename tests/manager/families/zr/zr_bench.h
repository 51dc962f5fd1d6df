#pragma once

#include <gmock/gmock.h>

#include "tests/manager/headless_manager.h"
#include "tests/support/personalisation.h"

namespace test {

/// The manager, logged in to a Java card with the zr profile, the demo key and its certificate.
struct ZrBench : testing::Test, CardBench {
    ZrBench() : CardBench("zr") { Reopen(); }

    /// Reads the card anew and logs in, without registering any certificate.
    void Reopen() {
        manager.Select(SimulatedReader::kName);
        EXPECT_THAT(manager.Run(manager::Command::OpenToken), testing::IsEmpty());
        EXPECT_THAT(manager.Login(kUserPin), testing::Each(testing::StartsWith("Confirm: Do you wish to register")));
    }

    /// What another program does to the card.
    void Behind(const std::function<void(tul::zrProfile&)>& change) {
        const auto profile = OpenToken<tul::zrProfile>();
        profile->VerifyUserPin(tul::Blob(kUserPin));
        change(*profile);
    }

    Messages CreateData(std::string_view label, const tul::Blob& value, bool isPrivate = false) {
        manager.Select("Data");
        manager.user.newData = {{tul::Blob(label), tul::Blob("tests"), value, isPrivate}};
        return manager.RunFromContextMenu(manager::Command::CreateData);
    }

    HeadlessManager manager;
};

}  // namespace test
