// The read-only layouts of the simulated cards, each under the tables that its kind names.

#include <gtest/gtest.h>

#include <string>

#include "tests/manager/headless_manager.h"
#include "tests/manager/read_only_layouts.h"

namespace manager {
namespace {

struct ReadOnlyCard : testing::TestWithParam<test::ReadOnlyLayout>, test::CardBench {
    ReadOnlyCard() : CardBench(GetParam().kind) {}
};

TEST_P(ReadOnlyCard, ListsLogsInAndSigns) {
    test::HeadlessManager manager;
    test::ExpectToListLogInAndSign(manager, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadOnlyCard, testing::ValuesIn(test::kReadOnlyLayouts), [](const auto& info) {
    std::string name = info.param.kind;
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace manager
