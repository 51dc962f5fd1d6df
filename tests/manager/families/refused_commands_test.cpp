// The commands that each family's token offers, logged in, among those that make a call a token may refuse.

#include <gmock/gmock.h>

#include <set>

#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

// One row of the table: the card to simulate and the exact subset of kCallCommands that its token
// must offer.
struct Offered {
    const char* kind;
    std::set<Command> enabled;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing row by its kind,
// where it would otherwise print the bytes of the struct.
void PrintTo(const Offered& row, std::ostream* out) {
    *out << row.kind;
}

// A command outside this list is not asked about, so a row can't hold one: the set built by the
// test would lack it and the comparison would fail. A command added here has to be weighed against
// each row below.
constexpr Command kCallCommands[] = {
    Command::ImportPKCS12,  Command::GenerateKeyPair,   Command::ImportCertificate,
    Command::CreateData,    Command::GenerateSecretKey, Command::StoreSecretKey,
    Command::ChangeUserPin, Command::ChangeSOPin,       Command::UnlockUserPin,
};

struct RefusedCommands : testing::TestWithParam<Offered>, test::TokenBench {
    RefusedCommands() : TokenBench(GetParam().kind) { Reopen(); }
};

// Collects what the menu enables and compares it as a whole set, so the test fails on a command
// offered too many as well as on one missing. For "acos-edu" nine commands are asked about, and
// precisely three of them have to be enabled.
TEST_P(RefusedCommands, AreNotOfferedOnTheToken) {
    std::set<Command> enabled;
    for (const Command command : kCallCommands) {
        if (manager.IsEnabled(command)) enabled.insert(command);
    }
    EXPECT_EQ(enabled, GetParam().enabled);
}

using enum Command;

// An empty set, as for "gemsafe", is an expectation too: none of the nine commands may be enabled
// there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedCommands,
    testing::Values(
        Offered{"gemsafe", {}}, Offered{"activ-identity", {ChangeUserPin}}, Offered{"raak", {ChangeUserPin}},
        Offered{"acos-zr",
                {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, GenerateSecretKey, StoreSecretKey,
                 ChangeUserPin, UnlockUserPin}},
        Offered{"acos-zr-ecc", {ImportPKCS12, GenerateKeyPair, ImportCertificate, ChangeUserPin, UnlockUserPin}},
        Offered{"acos-edu", {ImportCertificate, ChangeUserPin, UnlockUserPin}},
        Offered{"piv", {GenerateKeyPair, ImportCertificate, ChangeUserPin, UnlockUserPin}},
        Offered{
            "plusid",
            {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, ChangeUserPin, ChangeSOPin, UnlockUserPin}},
        Offered{
            "gemalto-cns",
            {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, ChangeUserPin, ChangeSOPin, UnlockUserPin}},
        Offered{
            "tarn-cns",
            {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, ChangeUserPin, ChangeSOPin, UnlockUserPin}},
        // The Siemens token offers the writes of the CNS token, which its library refuses with its message.
        Offered{"cns-siemens",
                {ImportPKCS12, ImportCertificate, CreateData, GenerateSecretKey, StoreSecretKey, ChangeUserPin,
                 ChangeSOPin, UnlockUserPin}},
        Offered{
            "starcos3",
            {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, ChangeUserPin, ChangeSOPin, UnlockUserPin}},
        Offered{
            "starcos3-aet",
            {ImportPKCS12, GenerateKeyPair, ImportCertificate, CreateData, ChangeUserPin, ChangeSOPin, UnlockUserPin}}),
    [](const auto& info) { return test::TestNameOf(info.param.kind); });

}  // namespace
}  // namespace manager
