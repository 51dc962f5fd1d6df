// What each family's token offers on every node of its tree before a login, among the commands that change the card,
// use a private or secret key, or read a private value.

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using enum Command;
using enum TypeName;

/// A command that a node enables.
struct Offer {
    TypeName node;
    Command command;

    auto operator<=>(const Offer&) const = default;
};

void PrintTo(const Offer& offer, std::ostream* out) {
    *out << "node " << static_cast<int>(offer.node) << " command " << static_cast<int>(offer.command);
}

/// Each command on each of the nodes.
std::set<Offer> On(std::initializer_list<TypeName> nodes, std::initializer_list<Command> commands,
                   std::set<Offer> more = {}) {
    for (const TypeName node : nodes) {
        for (const Command command : commands) more.insert({node, command});
    }
    return more;
}

struct Kind {
    const char* kind;
    std::set<Offer> offered;
    /// Where the card takes data objects: one that only a login shows is made first.
    bool storesPrivateData = true;
    /// The roles of the key-pair dialog whose pairs are made first, of 1024 bits.
    std::vector<std::string> generated = {};
};

void PrintTo(const Kind& row, std::ostream* out) {
    *out << row.kind;
}

constexpr Command kGuardedCommands[] = {
    Delete,
    UpdateData,
    ExportDataValue,
    ChangeContainerLabel,
    SetDefaultContainer,
    RegisterCertificate,
    RegisterCertificateForMachine,
    RequestCertificate,
    CreateSelfSignedCertificate,
    CheckPrivateKey,
    CheckSecretKey,
    ImportPKCS12,
    GenerateKeyPair,
    DeleteAll,
    GenerateSecretKey,
    StoreSecretKey,
    SetSecretKey,
    ImportCertificate,
    CreateData,
    EnrollTemplate,
    VerifyTemplate,
    GenerateAuthenticationKey,
    ImportAuthenticationKey,
    Logout,
};

/// The nodes of the tree and what they offer.
struct Tree {
    std::multiset<TypeName> nodes;
    std::set<Offer> offered;

    void Collect(const TreeItem& item) {
        if (item.object) {
            nodes.insert(item.object->GetTypeName());
            for (const Command command : kGuardedCommands) {
                if (item.object->IsCommandEnabled(command)) offered.insert({item.object->GetTypeName(), command});
            }
        }
        for (const auto& child : item.children) Collect(*child);
    }
};

struct BeforeALogin : testing::TestWithParam<Kind>, test::TokenBench {
    BeforeALogin() : TokenBench(GetParam().kind) {
        Reopen();
        if (GetParam().storesPrivateData) {
            EXPECT_THAT(CreateData("closed", Blob("secret"), true), testing::IsEmpty());
        }
        for (const std::string& role : GetParam().generated) Generate(role, "1024");
    }

    Tree Shown() const {
        Tree tree;
        tree.Collect(manager.FirstReader());
        return tree;
    }
    std::set<Offer> Offered() const { return Shown().offered; }
};

TEST_P(BeforeALogin, NoPrivateKeyOrPrivateValueIsShown) {
    const Tree loggedIn = Shown();
    manager.Run(Command::Logout);
    const Tree loggedOut = Shown();
    EXPECT_GT(loggedIn.nodes.count(PrivateKey), 0u);
    EXPECT_EQ(loggedOut.nodes.count(PrivateKey), 0u);
    EXPECT_EQ(loggedOut.nodes.count(SecretKey), 0u);
    EXPECT_EQ(loggedOut.nodes.size() + loggedIn.nodes.count(PrivateKey) + loggedIn.nodes.count(SecretKey),
              loggedIn.nodes.size());
    if (GetParam().storesPrivateData) {
        EXPECT_EQ(ValueOf({"Data", "closed"}), Blob());
        for (const auto& [name, value] : manager.Params()) EXPECT_EQ(value.find("secret"), std::string::npos) << name;
        EXPECT_EQ(manager.Params().count("Value (Hexadecimal)"), 0u);
    }
}

TEST_P(BeforeALogin, NoNodeOffersWhatNeedsALogin) {
    const std::set<Offer> loggedIn = Offered();

    manager.Run(Command::Logout);
    const Tree afterLogout = Shown();
    const std::set<Offer>& loggedOut = afterLogout.offered;
    EXPECT_EQ(loggedOut, GetParam().offered);
    // Each node that is shown before a login offers more during one.
    EXPECT_THAT(loggedIn, testing::IsSupersetOf(loggedOut));
    EXPECT_GT(loggedIn.size(), loggedOut.size());

    // The same tree as a user sees it who opens the token and has not logged in yet.
    manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(manager.Run(Command::OpenToken), testing::IsEmpty());
    const Tree opened = Shown();
    EXPECT_EQ(opened.nodes, afterLogout.nodes);
    EXPECT_EQ(opened.offered, GetParam().offered);
}

// The key test of PIV and Raak cards and a request from an EDU.CARD key ask for the PIN themselves. An EDU.CARD's data
// areas, the CNS card's system files and the public data of PIV and applet cards are free to everyone.
const std::set<Offer> kPivOffers =
    On({Slot, CertificateFolder, Certificate, DataFolder, Data, SecretKeyFolder, Container, PublicKey},
       {CheckPrivateKey}, On({Data}, {ExportDataValue}));

std::set<Offer> EduOffers(std::initializer_list<TypeName> nodes) {
    return On(nodes, {RequestCertificate}, On({Data}, {Delete, ExportDataValue, UpdateData}));
}
const std::set<Offer> kEduOffers =
    EduOffers({Slot, CertificateFolder, Certificate, DataFolder, Data, Container, PublicKey});
const std::set<Offer> kCnsOffers = On({Data}, {ExportDataValue, UpdateData});

// The ACOS TrustSign card has no login in the manager (its card asks for the PIN at each use), and the minidriver
// cards and a CNS card without the zr records open as no token there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BeforeALogin,
    testing::Values(
        Kind{"zr", {}}, Kind{"pkcs15", {}}, Kind{"ias", {}}, Kind{"starcos3", {}}, Kind{"starcos2-aet", {}},
        Kind{"java-aet", {}}, Kind{"abacos", {}}, Kind{"timecos-pkcs15", {}}, Kind{"feitian-pkcs15", {}},
        Kind{"cardos-v4-zr", {}}, Kind{"cardos-v4-hipath", {}}, Kind{"cardos-m4-zr", {}}, Kind{"acos-zr", {}},
        Kind{"acos-zr-ecc", {}, false}, Kind{"acos-edu", kEduOffers, false}, Kind{"plusid", {}},
        Kind{"plusid-pkcs15", {}}, Kind{"gdo", {}, false}, Kind{"gemalto-cns", {}}, Kind{"tarn-cns", {}},
        Kind{"gemalto-cns-new", {}, true, {"RSA BSO_Kpri Sign", "RSA BSO_Kpri Decrypt"}},
        Kind{"cardos-v4-cns", kCnsOffers, false}, Kind{"fineid", {}, false}, Kind{"piv", kPivOffers, false},
        Kind{"piv-standard", kPivOffers, false}, Kind{"activ-identity", On({Data}, {ExportDataValue}), false},
        Kind{"gemsafe", On({Data}, {ExportDataValue}), false},
        Kind{"raak",
             On({Slot, CertificateFolder, Certificate, Container, PublicKey}, {RequestCertificate, CheckPrivateKey}),
             false},
        Kind{"netkey-e4", {}, false}, Kind{"micardo-ec", {}, false}, Kind{"starcos3-zr", {}}, Kind{"starcos2-zr", {}},
        Kind{"starcos3-aet", {}}, Kind{"java-aet-records", {}}, Kind{"cardos-m4-ec-zr", {}}, Kind{"klvd", {}, false},
        Kind{"acos-klvd", {}}, Kind{"feitian", {}},
        Kind{"acos-edu-nomagic", EduOffers({Slot, CertificateFolder, DataFolder, Data, Container, PublicKey}), false},
        Kind{"cns-siemens", kCnsOffers, false}, Kind{"netkey-old", {}, false}, Kind{"netkey-pks", {}, false},
        Kind{"netkey-2000", {}, false}, Kind{"etrust", {}, false}, Kind{"sigg", {}, false}),
    [](const auto& info) { return test::TestNameOf(info.param.kind); });

}  // namespace
}  // namespace manager
