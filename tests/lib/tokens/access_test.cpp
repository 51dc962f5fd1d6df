// What the card lets someone do who has not logged in, after each write of a family: judged by the card's answers to
// an outsider's commands, whatever access bytes the family writes for a rule.

#include <map>
#include <ostream>

#include "sim/cardos/cardos_card.h"
#include "sim/core/bytes.h"
#include "tests/lib/tokens/blank_cardos_chip.h"
#include "tests/lib/tokens/pkcs15_card.h"

namespace tul {
namespace {

using test::PKCS15Card;

/// Every elementary file of a tree, by its path below the master file, with what it holds.
using Tree = std::map<sim::Bytes, sim::Bytes>;

void Collect(sim::FileSystem& files, sim::File& directory, Tree& tree) {
    for (sim::File& child : directory.children) {
        if (child.IsDirectory()) {
            Collect(files, child, tree);
            continue;
        }
        sim::Bytes held = child.content;
        for (const sim::Bytes& record : child.records) held.insert(held.end(), record.begin(), record.end());
        tree[files.PathOf(child)] = std::move(held);
    }
}

Tree TreeOf(sim::FileSystem& files) {
    Tree tree;
    Collect(files, files.Root(), tree);
    return tree;
}

bool Holds(const sim::Bytes& haystack, const Blob& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

/// A value path of PKCS#15 names the file from the master file or from the application: it ends the card's path.
bool Names(const Blob& valuePath, const sim::Bytes& path) {
    Blob tail = valuePath;
    if (tail.size() >= 2 && tail[0] == 0x3F && tail[1] == 0x00) tail.erase(tail.begin(), tail.begin() + 2);
    return !tail.empty() && tail.size() <= path.size() &&
           std::equal(tail.begin(), tail.end(), path.end() - tail.size());
}

struct Write {
    const char* name;
    /// Readies the filled card; not part of the write.
    std::function<void(PKCS15Card&)> prepare;
    std::function<void(PKCS15Card&)> run;
};

struct Row {
    test::CardFamily family;
    /// Whether the layout opens the file of a private data object that is explicitly made public. Where the layout
    /// takes CKA_PRIVATE only when it is given, false is a choice of the caller's and the file follows it; elsewhere a
    /// list that merely lacks it must not open what the owner closed, and the file keeps its rules.
    bool opensShownData;
    /// Whether a private certificate's file takes the private rules when it is made anew. Elsewhere the layout
    /// makes every certificate file readable by all, and the private flag marks only the certificate's entry.
    bool closesPrivateCertificates;
    /// Whether the user who has logged in reads the records of a private-key file: on the issued STARCOS 3.0 AET card
    /// the issuer's rule 08, which the key files name, gives every access mode, reading too, to the user PIN, and
    /// the card's rules are the issuer's, not ours to rewrite.
    bool keyFilesReadAfterLogin = false;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.family.name;
}

AttributeList Privately(bool isPrivate, std::string_view label = "data") {
    AttributeList attributes = test::Named(label);
    attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return attributes;
}

void HideData(PKCS15Card& card) {
    const AttributeList attributes = Privately(true);
    card.UpdateData(*card.token->GetPKCS15DataObj(0), {}, &attributes, false);
}

void HideCertificate(PKCS15Card& card) {
    AttributeList attributes = test::Named("certificate");
    attributes.SetBoolAttribute(CKA_PRIVATE, true);
    card.token->UpdateCertificateAttributes(Blob("k"), attributes);
}

const Blob kLongValue(1000, 0x5A);

std::vector<Write> Writes(bool hasSecretKeys) {
    std::vector<Write> writes = {
        {"import key", {}, [](PKCS15Card& card) { card.ImportKeyPair(test::SmallKey(3), test::Named("n", "n")); }},
        {"generate key",
         {},
         [](PKCS15Card& card) { card.token->GenerateKeyPair(test::Named("n", "n"), test::Named("n"), 1024); }},
        {"write certificate", {}, [](PKCS15Card& card) { card.WriteCertificate(kLongValue, "n", "n"); }},
        {"grow private certificate", HideCertificate,
         [](PKCS15Card& card) { card.token->UpdateCertificate(kLongValue, Blob("k"), nullptr); }},
        {"shrink private certificate", HideCertificate,
         [](PKCS15Card& card) { card.token->UpdateCertificate(Blob(10, 0x5A), Blob("k"), nullptr); }},
        {"write public data", {}, [](PKCS15Card& card) { card.token->WriteData(Blob("p"), {}, kLongValue, false); }},
        {"write private data", {}, [](PKCS15Card& card) { card.token->WriteData(Blob("h"), {}, kLongValue, true); }},
        {"hide data", {}, HideData},
        {"grow private data", HideData,
         [](PKCS15Card& card) { card.UpdateData(*card.token->GetPKCS15DataObj(0), kLongValue, nullptr, true); }},
        {"shrink private data", HideData,
         [](PKCS15Card& card) { card.UpdateData(*card.token->GetPKCS15DataObj(0), Blob("w"), nullptr, true); }},
        {"relabel private data", HideData,
         [](PKCS15Card& card) {
             const AttributeList attributes = Privately(true, "other");
             card.UpdateData(*card.token->GetPKCS15DataObj(0), {}, &attributes, false);
         }},
        {"show data", HideData,
         [](PKCS15Card& card) {
             const AttributeList attributes = Privately(false);
             card.UpdateData(*card.token->GetPKCS15DataObj(0), {}, &attributes, false);
         }},
    };
    if (hasSecretKeys) {
        writes.push_back({"import secret key", {}, [](PKCS15Card& card) {
                              card.ImportSecretKey(card.SecretCipher(), card.SecretValue(), "t");
                          }});
    }
    return writes;
}

/// An outsider at the card: nothing but its commands, after a reset.
class Outsider {
public:
    Outsider(sim::Card& card, std::string applicationSelect)
        : card_(card), applicationSelect_(std::move(applicationSelect)) {}

    /// The first bytes of the file, or the status with which the card refused them.
    std::string Read(const sim::Bytes& path) {
        if (!applicationSelect_.empty()) test::Send(card_, applicationSelect_);
        const std::string selected = Select(path);
        if (!Ends(selected, "9000") && !selected.starts_with("61")) return "select " + selected;
        std::string answer = test::Send(card_, "00b0000020");
        // A file of records gives its first one.
        if (answer == "6981") answer = test::Send(card_, "00b2010400");
        // A shorter file: the card tells how much it holds.
        if (answer.starts_with("6c") && answer.size() == 4) answer = test::Send(card_, "00b00000" + answer.substr(2));
        if (!Ends(answer, "9000") && !Ends(answer, "6282")) return "read " + answer;
        return answer.substr(0, answer.size() - 4);
    }

    /// Whether the card gave the file's bytes.
    bool Reads(const sim::Bytes& path, const sim::Bytes& held) {
        const std::string read = Read(path);
        return !held.empty() && read.starts_with(sim::ToHex(held).substr(0, std::min<size_t>(64, held.size() * 2)));
    }

private:
    /// By its path, or one file id after the other where the card takes no path; with or without an answer.
    std::string Select(const sim::Bytes& path) {
        std::string answer;
        for (const char* p2 : {"00", "0c"}) {
            answer = test::Send(card_, "00a408" + std::string(p2) + Length(path.size()) + sim::ToHex(path));
            if (!Unknown(answer)) return answer;
        }
        for (const char* p2 : {"00", "0c"}) {
            for (size_t at = 0; at < path.size(); at += 2) {
                answer = test::Send(card_, "00a400" + std::string(p2) + "02" +
                                               sim::ToHex(sim::Bytes(path.begin() + at, path.begin() + at + 2)));
                if (!Ends(answer, "9000") && !answer.starts_with("61")) break;
            }
            if (!Unknown(answer)) return answer;
        }
        return answer;
    }

    /// The card does not take the form of the command.
    static bool Unknown(const std::string& answer) {
        return answer == "6a86" || answer == "6b00" || answer == "6d00" || answer == "6e00";
    }
    static bool Ends(const std::string& answer, std::string_view status) { return answer.ends_with(status); }
    static std::string Length(size_t size) { return sim::ToHex(sim::Bytes{uint8_t(size)}); }

    sim::Card& card_;
    std::string applicationSelect_;
};

class CardAccess : public testing::TestWithParam<Row> {
protected:
    /// The value paths of the token's certificates.
    std::set<Blob> Certificates() {
        std::set<Blob> paths;
        for (size_t i = 0; i < rig.token->GetPKCS15CertObjCount(); ++i) {
            paths.insert(rig.token->GetPKCS15CertObj(i)->valuePath());
        }
        return paths;
    }

    /// What each value file of the token holds: whether its object is private.
    std::map<Blob, bool> ValueFiles() {
        std::map<Blob, bool> files;
        const PKCS15Token& token = *rig.token;
        for (size_t i = 0; i < token.GetPKCS15DataObjCount(); ++i) {
            files[token.GetPKCS15DataObj(i)->valuePath()] = token.GetPKCS15DataObj(i)->IsPrivate();
        }
        for (size_t i = 0; i < token.GetPKCS15CertObjCount(); ++i) {
            files[token.GetPKCS15CertObj(i)->valuePath()] = token.GetPKCS15CertObj(i)->IsPrivate();
        }
        return files;
    }

    /// On a Java card, the SELECT of the applet that holds the files: an outsider knows its AID from the card's
    /// directory or from the card's maker.
    std::string ApplicationSelect() {
        auto* javaCard = dynamic_cast<sim::java::JavaCard*>(&rig.card);
        if (!javaCard) return {};
        const std::optional<sim::Bytes> aid = javaCard->Manager().AidOf(rig.Application());
        if (!aid) return {};
        return "00a40400" + sim::ToHex(sim::Bytes{uint8_t(aid->size())}) + sim::ToHex(*aid);
    }

    PKCS15Card rig{GetParam().family};
};

TEST_P(CardAccess, KeepsPrivateFilesAndKeysFromWhoeverHasNotLoggedIn) {
    rig.Fill();
    const sim::Bytes filled = rig.card.Snapshot();
    const std::string select = ApplicationSelect();
    // The secrets that no file may give out, to anyone.
    const std::vector<Blob> secrets = {test::SmallKey(3).Number("rsa-factor1"), test::SmallKey().Number("rsa-factor1"),
                                       rig.SecretValue()};

    for (const Write& write : Writes(rig.Family().hasSecretKeys)) {
        SCOPED_TRACE(write.name);
        rig.card.Restore(filled);
        rig.Reopen();
        if (write.prepare) {
            write.prepare(rig);
            rig.Reopen();
        }
        const std::map<Blob, bool> valuesBefore = ValueFiles();
        const Tree before = TreeOf(rig.Application().Files());
        write.run(rig);
        rig.Reopen();
        const std::map<Blob, bool> values = ValueFiles();
        const std::set<Blob> certificates = Certificates();
        const Tree after = TreeOf(rig.Application().Files());
        Tree made;
        for (const auto& [path, held] : after) {
            const auto old = before.find(path);
            if (old == before.end() || old->second != held) made[path] = held;
        }
        ASSERT_FALSE(made.empty());

        // What each value file of the card must do: refuse, or give what it holds.
        std::map<sim::Bytes, bool> expectPrivate;
        for (const auto& [path, held] : after) {
            for (const auto& [valuePath, isPrivate] : values) {
                if (!Names(valuePath, path)) continue;
                const auto was = valuesBefore.find(valuePath);
                const bool wasPrivate = was != valuesBefore.end() && was->second;
                const auto old = before.find(path);
                const bool madeAnew = old == before.end() || old->second.size() != held.size();
                if (certificates.contains(valuePath)) {
                    // A certificate's file written in place keeps the rules it was made with.
                    if (!isPrivate) expectPrivate[path] = false;
                    if (isPrivate && GetParam().closesPrivateCertificates && madeAnew) expectPrivate[path] = true;
                    continue;
                }
                // The file of an object that was private stays closed, unless the owner opened it where the layout
                // takes that choice.
                const bool opened = std::string_view(write.name) == "show data" && GetParam().opensShownData;
                expectPrivate[path] = isPrivate || (wasPrivate && !opened);
            }
        }
        // Every write of a data object is about its value file.
        if (std::string_view(write.name).find("data") != std::string_view::npos) {
            EXPECT_FALSE(expectPrivate.empty());
        }

        rig.card.Reset();
        Outsider outsider(rig.card, select);
        for (const auto& [path, held] : made) {
            for (const Blob& secret : secrets) {
                EXPECT_FALSE(Holds(held, secret) && outsider.Reads(path, held))
                    << sim::ToHex(path) << " gives out a secret without the PIN";
            }
        }
        for (const auto& [path, isPrivate] : expectPrivate) {
            const std::string read = outsider.Read(path);
            if (isPrivate) {
                EXPECT_TRUE(read.starts_with("select 6982") || read.starts_with("read 6982") ||
                            read.starts_with("read 6986") || read.starts_with("select 6986"))
                    << sim::ToHex(path) << " is private, but the card answers " << read;
            } else {
                EXPECT_TRUE(outsider.Reads(path, after.at(path))) << sim::ToHex(path) << " is public: " << read;
            }
        }

        // The user who logs in reads the private ones; no one reads a secret.
        rig.Reopen();
        for (const auto& [path, isPrivate] : expectPrivate) {
            if (isPrivate) {
                EXPECT_TRUE(outsider.Reads(path, after.at(path))) << sim::ToHex(path) << ": " << outsider.Read(path);
            }
        }
        for (const auto& [path, held] : made) {
            for (const Blob& secret : secrets) {
                if (GetParam().keyFilesReadAfterLogin) break;
                EXPECT_FALSE(Holds(held, secret) && outsider.Reads(path, held))
                    << sim::ToHex(path) << " gives out a secret to the user";
            }
        }
    }
}

std::vector<Row> Rows() {
    // The layouts that take CKA_PRIVATE only when it is given.
    const std::set<std::string_view> opening = {"ABACOS", "TimeCOS", "Feitian", "StarCOS3", "StarCOS3AET", "PlusID"};
    std::vector<Row> rows;
    for (const auto& families : {test::PKCS15Families(),
                                 test::CardOSPKCS15Families(),
                                 test::TimeCOSPKCS15Families(),
                                 test::StarcosPKCS15Families(),
                                 test::AetFamilies(),
                                 {test::PlusIdFamily("PlusID", test::InstallPlusIdPKCS15)}}) {
        for (const test::CardFamily& family : families) {
            const std::string_view name = family.name;
            rows.push_back({family, opening.contains(name), name == "HiPathV4", name == "StarCOS3AET"});
        }
    }
    return rows;
}

struct Installation {
    const char* name;
    void (*install)();
};

void PrintTo(const Installation& row, std::ostream* out) {
    *out << row.name;
}

class InstalledAccess : public testing::TestWithParam<Installation> {};

// The chip maker's package code that our installers load: no one reads it out of the card.
TEST_P(InstalledAccess, KeepsThePackageCodeOfACardOSChipFromEveryone) {
    test::BlankCardOSChip chip(sim::cardos::kV4);
    sim::cardos::CardOs& os = chip.card.Os();
    const Tree before = TreeOf(os.Files());
    GetParam().install();
    size_t codeFiles = 0;
    chip.card.Reset();
    Outsider outsider(chip.card, {});
    for (const auto& [path, held] : TreeOf(os.Files())) {
        constexpr uint8_t kCodeFile = 0x21;
        if (before.contains(path) || os.NodeOf(*os.Files().At(path)).descriptor != kCodeFile) continue;
        ++codeFiles;
        const std::string read = outsider.Read(path);
        EXPECT_TRUE(read.starts_with("read 6982") || read.starts_with("select 6982"))
            << sim::ToHex(path) << " is code, but the card answers " << read;
    }
    EXPECT_GT(codeFiles, 0u);
}

INSTANTIATE_TEST_SUITE_P(CardOSV42, InstalledAccess,
                         testing::Values(Installation{"HiPath", test::InstallCardOSHiPath},
                                         Installation{"Zr", test::InstallCardOSZr},
                                         Installation{"Cns", test::InstallCardOSCns}),
                         [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(PKCS15, CardAccess, testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.family.name); });

}  // namespace
}  // namespace tul
