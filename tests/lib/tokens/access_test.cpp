// What the card lets someone do who has not logged in, after each write of a family: judged by the card's answers to
// an outsider's commands, whatever access bytes the family writes for a rule.

#include <openssl/bn.h>

#include <map>
#include <ostream>

#include "sim/cardos/cardos_card.h"
#include "sim/core/bytes.h"
#include "sim/java/profile.h"
#include "tests/lib/tokens/blank_cardos_chip.h"
#include "tests/lib/tokens/outsider.h"
#include "tests/lib/tokens/pkcs15_card.h"

namespace tul {
namespace {

using test::Changed;
using test::Holds;
using test::Instructs;
using test::Outsider;
using test::PKCS15Card;
using test::Replay;
using test::Tree;
using test::TreeOf;
using test::Withheld;

/// Whether the bytes hold a factor of one of the moduli, in the form of the key's other numbers: big-endian, half as
/// long as its modulus. Whatever a card keeps of a private key, made on the card or given to it, holds its primes.
bool HoldsFactor(const sim::Bytes& held, const std::vector<Blob>& moduli) {
    using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    const Number window(BN_new(), BN_free), rest(BN_new(), BN_free);
    for (const Blob& modulus : moduli) {
        const Number n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr), BN_free);
        const size_t size = static_cast<size_t>(BN_num_bytes(n.get()) + 1) / 2;
        for (size_t at = 0; at + size <= held.size(); ++at) {
            // A prime of an RSA key has its top bit set, and is odd.
            if (held[at] < 0x80 || held[at + size - 1] % 2 == 0) continue;
            BN_bin2bn(held.data() + at, static_cast<int>(size), window.get());
            BN_mod(rest.get(), n.get(), window.get(), context.get());
            if (BN_is_zero(rest.get())) return true;
        }
    }
    return false;
}

/// A value path of PKCS#15 names the file from the master file or from the application: it ends the card's path.
bool Names(const Blob& valuePath, const sim::Bytes& path) {
    Blob tail = valuePath;
    if (tail.size() >= 2 && tail[0] == 0x3F && tail[1] == 0x00) tail.erase(tail.begin(), tail.begin() + 2);
    return !tail.empty() && tail.size() <= path.size() &&
           std::equal(tail.begin(), tail.end(), path.end() - tail.size());
}

std::string Joined(const std::vector<std::string>& answers) {
    std::string joined;
    for (const std::string& answer : answers) joined += answer.substr(0, std::max<size_t>(answer.size(), 4) - 4);
    return joined;
}

/// A key that the write made, and what the library got from it with the user's PIN.
struct KeyUse {
    std::string name;
    /// The commands from the card's reset to the end of the use, which begins at `useFrom`.
    std::vector<std::string> commands;
    size_t useFrom;
    /// The first block of what the key gave: a card that gives a long result in parts gives this in one.
    std::string result;
    bool secret;
};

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
    /// Whether anyone may cipher with a secret key: the Feitian layout installs its secret keys with the fixed record
    /// of the TimeCOS layout, whose conditions the card OS does not tell us, and the card uses such a key under the
    /// reading condition of its key file, which is free.
    bool secretKeysFreeToUse = false;
    /// The path of a file of PINs that the installation leaves readable to all: the master file's, which its script
    /// makes under no rule of the card's.
    std::string_view readablePinFile = {};
    /// The installed files whose access bytes leave their update or deletion to all.
    test::FreeFiles freeFiles = {};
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

    /// The moduli of the token's RSA keys.
    std::vector<Blob> Moduli() {
        std::vector<Blob> moduli;
        for (size_t i = 0; i < rig.token->GetTokenKeyCount(); ++i) {
            const IKey& key = rig.token->GetTokenKey(i);
            if (key.GetParam(KeyParam::Kind) != static_cast<int32_t>(KeyKind::Private)) continue;
            moduli.push_back(key.GetBlobParam(KeyParam::Modulus));
        }
        return moduli;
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

    /// Each use of each key that the write made, by the library with the user's PIN, from a fresh start of the card.
    std::vector<KeyUse> KeyUses() {
        std::vector<KeyUse> uses;
        const auto use = [&](std::string name, bool secret, const std::function<std::string()>& run) {
            rig.card.ForgetCommands();
            rig.Reopen();
            const size_t useFrom = rig.card.Commands().size();
            const std::string result = run().substr(0, 16);
            uses.push_back({std::move(name), rig.card.Commands(), useFrom, result, secret});
        };
        if (rig.token->FindTokenKey(Blob("n"))) {
            const Blob message("to be signed");
            use("sign", false, [&] {
                const auto key = rig.token->FindTokenKey(Blob("n"))->Clone();
                key->SetParam(KeyParam::Hash, "SHA256");
                return blob2hex(Algorithm(*key, AlgorithmMode::Sign).Process(message));
            });
            use("decrypt", false, [&] {
                const IKey& key = *rig.token->FindTokenKey(Blob("n"));
                const Blob enciphered = test::PublicHalfOf(key).Encrypt(message);
                return blob2hex(Algorithm(key, AlgorithmMode::Decrypt).Process(enciphered));
            });
        }
        if (rig.token->FindSecretTokenKey(Blob("t"))) {
            for (const AlgorithmMode mode : {AlgorithmMode::Encrypt, AlgorithmMode::Decrypt}) {
                use(mode == AlgorithmMode::Encrypt ? "encipher" : "decipher", true, [&] {
                    const auto key = rig.token->FindSecretTokenKey(Blob("t"))->Clone();
                    key->SetParam(KeyParam::Mode, "ECB");
                    key->SetParam(KeyParam::Padding, "NOPAD");
                    return blob2hex(Algorithm(*key, mode).Process(Blob(16, 0x11)));
                });
            }
        }
        return uses;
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
        const std::vector<Blob> moduli = Moduli();
        const Tree after = TreeOf(rig.Application().Files());
        const Tree made = Changed(before, after);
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
                    // A certificate's file written in place keeps the rules it was made with, those of a public one.
                    expectPrivate[path] = isPrivate && GetParam().closesPrivateCertificates && madeAnew;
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
        // Whether someone who reads what the card gives of the file learns a secret.
        const auto givesOutSecret = [&](const sim::Bytes& path, const sim::Bytes& held) {
            if (!outsider.Reads(path, held)) return false;
            return HoldsFactor(held, moduli) ||
                   std::ranges::any_of(secrets, [&](const Blob& secret) { return Holds(held, secret); });
        };
        for (const auto& [path, held] : made) {
            EXPECT_FALSE(givesOutSecret(path, held)) << sim::ToHex(path) << " gives out a secret without the PIN";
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
            if (GetParam().keyFilesReadAfterLogin) break;
            EXPECT_FALSE(givesOutSecret(path, held)) << sim::ToHex(path) << " gives out a secret to the user";
        }

        // The keys that the write made work for the user, and for no one else: the card refuses the outsider who
        // sends the same commands without the PIN.
        for (const KeyUse& use : KeyUses()) {
            SCOPED_TRACE(use.name);
            if (use.secret && GetParam().secretKeysFreeToUse) continue;
            EXPECT_NE(Joined(Replay(rig.card, use.commands, {}, use.useFrom)).find(use.result), std::string::npos)
                << "the commands do not work again with the PIN";
            const std::vector<std::string> answers = Replay(
                rig.card, use.commands, [](const std::string& command) { return Withheld(command); }, use.useFrom);
            EXPECT_EQ(Joined(answers).find(use.result), std::string::npos) << "the card uses the key without the PIN";
            EXPECT_TRUE(std::ranges::any_of(
                answers, [](const std::string& answer) { return answer == "6982" || answer == "6985"; }))
                << "the card refuses none of "
                << testing::PrintToString(
                       std::vector<std::string>(use.commands.begin() + use.useFrom, use.commands.end()))
                << ": " << testing::PrintToString(answers);
        }
    }
}

// Every PIN that the installation, a change or an unblock writes: no one reads its file, and no one who does not know
// a PIN sets it, not even with the commands that the library sent for it.
TEST_P(CardAccess, KeepsPinsFromWhoeverHasNotLoggedIn) {
    // Since the blank card: the installation, and the first login.
    const std::vector<std::string> installation = rig.card.Commands();
    const sim::Bytes fresh = rig.card.Snapshot();
    const std::string select = ApplicationSelect();
    // A card that unblocks only a blocked PIN starts that change with one.
    sim::Bytes blocked = fresh;
    if (rig.UnblocksOnlyBlockedPins()) {
        for (int tries = 0; tries < 16; ++tries) {
            try {
                rig.token->VerifyUserPin(Blob("000000"));
            } catch (const PinLockedException&) {
                break;
            } catch (const InvalidPinException&) {
            }
        }
        blocked = rig.card.Snapshot();
    }
    const std::string_view userPin = rig.Family().userPin;
    struct PinWrite {
        const char* name;
        const sim::Bytes& start;
        std::function<void()> run;
        /// It sets a PIN's value: the files that it changes hold PINs. An unblock changes counters too.
        bool setsValueOnly;
    };
    std::vector<PinWrite> writes = {
        {"change user PIN", fresh, [&] { rig.token->ChangeUserPin(Blob(userPin), Blob("654321")); }, true},
        {"unblock user PIN", blocked, [&] { rig.token->UnlockUserPin(Blob(test::kSoPin), Blob("654321")); }, false},
    };
    if (rig.Family().changesSOPin) {
        writes.push_back(
            {"change SO PIN", fresh, [&] { rig.token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321")); }, true});
    }

    // The installation's commands that give a PIN its value, sent by someone who chooses another, each after the
    // selections before it: the card takes none of them.
    struct Installed {
        const char* name;
        std::string_view pin;
        void (tul::SCardToken::*verify)(const Blob&);
    };
    for (const Installed& installed : {Installed{"install user PIN", userPin, &tul::SCardToken::VerifyUserPin},
                                       Installed{"install SO PIN", test::kSoPin, &tul::SCardToken::VerifySOPin}}) {
        SCOPED_TRACE(installed.name);
        rig.card.Restore(fresh);
        const std::string theirs(installed.pin.rbegin(), installed.pin.rend());
        const auto hex = [](std::string_view pin) { return sim::ToHex(sim::Bytes(pin.begin(), pin.end())); };
        size_t sent = 0;
        for (std::string command : installation) {
            if (!Instructs(command, "a4")) {
                if (Instructs(command, "20") || !Withheld(command, {installed.pin})) continue;
                for (const auto& [ours, chosen] :
                     {std::pair(hex(installed.pin), hex(theirs)), std::pair(std::string(installed.pin), theirs)}) {
                    for (size_t at = command.find(ours); at != std::string::npos; at = command.find(ours, at + 1)) {
                        command.replace(at, ours.size(), chosen);
                    }
                }
                ++sent;
            }
            test::Send(rig.card, command);
        }
        // An issued card's PINs are its maker's.
        if (sent == 0) continue;
        // The card holds no PIN of theirs; the PIN holds, and theirs does not, where the token has the card verify it.
        // A change of theirs may have cost the PIN a try.
        for (const std::string& held : rig.HeldPins()) {
            EXPECT_EQ(held.find(hex(theirs)), std::string::npos) << "someone who knows no PIN sets one: " << held;
        }
        EXPECT_NO_THROW(rig.Reopen()) << "someone who knows no PIN sets one with " << sent << " commands";
        if (installed.pin == test::kSoPin && !rig.Family().changesSOPin) continue;
        EXPECT_NO_THROW((*rig.token.*installed.verify)(Blob(installed.pin)));
        EXPECT_THROW((*rig.token.*installed.verify)(Blob(theirs)), InvalidPinException);
    }

    std::set<sim::Bytes> pinFiles;
    for (const PinWrite& write : writes) {
        SCOPED_TRACE(write.name);
        rig.card.Restore(write.start);
        rig.card.ForgetCommands();
        rig.Reopen();
        const std::set<std::string> pinsBefore = rig.HeldPins();
        const Tree before = TreeOf(rig.Application().Files());
        write.run();
        const std::vector<std::string> commands = rig.card.Commands();
        const std::set<std::string> pinsAfter = rig.HeldPins();
        ASSERT_NE(pinsAfter, pinsBefore);

        sim::FileSystem& files = rig.Application().Files();
        const Tree after = TreeOf(files);
        for (const auto& [path, held] : after) {
            const auto old = before.find(path);
            if (write.setsValueOnly && (old == before.end() || old->second != held)) pinFiles.insert(path);
        }
        // The files of that id in the other DFs are of that kind: the master file's, which the installation fills.
        for (const auto& [path, held] : after) {
            if (std::ranges::any_of(pinFiles, [&](const sim::Bytes& pinFile) {
                    return std::equal(path.end() - 2, path.end(), pinFile.end() - 2);
                })) {
                pinFiles.insert(path);
            }
        }
        rig.card.Reset();
        Outsider outsider(rig.card, select);
        for (const sim::Bytes& path : pinFiles) {
            if (GetParam().readablePinFile == sim::ToHex(path)) continue;
            const std::string read = outsider.Read(path);
            EXPECT_TRUE(read.starts_with("select 6982") || read.starts_with("read 6982"))
                << sim::ToHex(path) << " holds PINs, but the card answers " << read;
            const std::string rewrite = outsider.Rewrite(path, *files.At(path));
            EXPECT_FALSE(rewrite.ends_with("9000")) << sim::ToHex(path) << " holds PINs, but the card takes an update";
        }

        // The same commands set the PINs again, unless the card gave a challenge for them, which it gives anew each
        // time; without those that present or carry a PIN that the caller knows, they set none.
        const bool challenged = std::ranges::any_of(commands, [](const std::string& command) {
            constexpr std::string_view kGetChallenge = "84", kInitializeUpdate = "50";
            return Instructs(command, kGetChallenge) || Instructs(command, kInitializeUpdate);
        });
        if (!challenged) {
            rig.card.Restore(write.start);
            Replay(rig.card, commands);
            EXPECT_EQ(rig.HeldPins(), pinsAfter) << "the commands do not work again";
        }
        rig.card.Restore(write.start);
        Replay(rig.card, commands, [&](const std::string& command) {
            return Withheld(command, {userPin, test::kSoPin});
        });
        EXPECT_EQ(rig.HeldPins(), pinsBefore) << "someone who knows no PIN sets one";
    }
}

// The files that the installation makes, the public ones too: no one who has not logged in changes or deletes one,
// unless the access bytes that the installation gives it leave that to all.
TEST_P(CardAccess, KeepsTheInstalledFilesFromChangesOfWhoeverHasNotLoggedIn) {
    test::ExpectInstalledFilesKeptFromWhoeverHasNotLoggedIn(rig, ApplicationSelect(), GetParam().freeFiles);
}

test::FreeFiles FreeFilesOf(std::string_view name) {
    // The chip maker's package code of CardOS V4, with the access bytes FF 00 FF FF FF 00 of every V4 code file: anyone
    // updates or deletes it, no one reads it. The installation makes the PrKDF, PuKDF, SKDF, CDF and DODF record files
    // with the access bytes 00 00 00 FF FF FF 73 FF FF, which leave their update and their new records to anyone.
    if (name == "HiPathV4") {
        return {.updated = {"cf13", "cf1c", "50154400", "50154401", "50154403", "50154404", "50154407"},
                .deleted = {"cf13", "cf1c"}};
    }
    // The card's own files in the master file, whose FCP gives anyone (10, level 0) the update of both and the deletion
    // of the directory file.
    if (name == "Feitian") return {.updated = {"2f00", "2f01"}, .deleted = {"2f00"}};
    // The master file is the blank card's, with no header of ours: its rules, which let anyone delete in it, the
    // application's DF too, are the card maker's.
    if (name == "TimeCOS") return {.deleted = {"0000", "5015"}};
    return {};
}

std::vector<Row> Rows() {
    // The layouts that take CKA_PRIVATE only when it is given.
    const std::set<std::string_view> opening = {"ABACOS", "TimeCOS", "Feitian", "StarCOS3", "StarCOS3AET", "PlusID"};
    std::vector<Row> rows;
    for (const auto& families :
         {test::PKCS15Families(),
          test::CardOSPKCS15Families(),
          test::TimeCOSPKCS15Families(),
          test::StarcosPKCS15Families(),
          test::AetFamilies(),
          {test::PlusIdFamily("PlusID", test::InstallPlusIdPKCS15)},
          {test::JavaFamily("Infineon", {.historicalBytes = sim::Hex(sim::java::chip::kInfineon)}, "full",
                            test::InstallJavaPKCS15Infineon)}}) {
        for (const test::CardFamily& family : families) {
            const std::string_view name = family.name;
            // The card PIN of STARCOS 3.0, in a file of the master file that the installation makes under no access
            // rule, as its script has it: the card gives such a file to anyone who reads it.
            const std::string_view readablePinFile = name == "StarCOS3" ? "0012" : "";
            rows.push_back({family, opening.contains(name), name == "HiPathV4", name == "StarCOS3AET",
                            name == "Feitian", readablePinFile, FreeFilesOf(name)});
        }
    }
    return rows;
}

struct Installation {
    const char* name;
    void (*install)();
    const sim::cardos::Chip& chip = sim::cardos::kV4;
};

void PrintTo(const Installation& row, std::ostream* out) {
    *out << row.name;
}

class InstalledAccess : public testing::TestWithParam<Installation> {};

// The chip maker's package code that our installers load: no one reads it out of the card.
TEST_P(InstalledAccess, KeepsThePackageCodeOfACardOSChipFromEveryone) {
    test::BlankCardOSChip chip(GetParam().chip);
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

INSTANTIATE_TEST_SUITE_P(CardOSM4, InstalledAccess,
                         testing::Values(Installation{"Zr", test::InstallCardOSZr, sim::cardos::kM401},
                                         Installation{"ZrA", test::InstallCardOSZr, sim::cardos::kM401a},
                                         Installation{"ZrEC", test::InstallCardOSZr, sim::cardos::kM401aEc}),
                         [](const auto& row) { return std::string(row.param.name); });

// V4.3 loads one package, into the code file CF13.
INSTANTIATE_TEST_SUITE_P(CardOSV43, InstalledAccess,
                         testing::Values(Installation{"HiPath", test::InstallCardOSHiPath, sim::cardos::kV43},
                                         Installation{"Zr", test::InstallCardOSZr, sim::cardos::kV43},
                                         Installation{"Cns", test::InstallCardOSCns, sim::cardos::kV43}),
                         [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(PKCS15, CardAccess, testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.family.name); });

}  // namespace
}  // namespace tul
