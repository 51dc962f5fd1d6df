// What the card lets someone do who has not logged in, after each write of the families with the zr profile or the CNS
// records, and of the PIV, GDO and EDU cards: judged by the card's answers to an outsider's commands, whatever access
// bytes the family writes for a rule. A key is judged by the commands with which the token used it, sent again without
// the PIN and with it.

#include <map>
#include <ostream>

#include "lib/core/algorithm.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "sim/core/bytes.h"
#include "sim/piv/card_edge.h"
#include "tests/lib/tokens/acos/edu_card.h"
#include "tests/lib/tokens/gdo/gdo_card.h"
#include "tests/lib/tokens/outsider.h"
#include "tests/lib/tokens/piv/writable_piv_card.h"
#include "tests/lib/tokens/zr_card.h"

namespace tul {
namespace {

using test::ZrCard;
using Type = ProfileObjectType;

using test::Changed;
using test::Holds;
using test::Outsider;
using test::Succeeded;
using test::Tree;
using test::TreeOf;

const Blob kLongValue(1000, 0x5A);

struct Write {
    const char* name;
    /// Readies the filled card; not part of the write. Gives nothing.
    std::function<void(ZrCard&)> prepare;
    /// Gives the index of the object it made or changed, or nothing where the card refused it and kept everything.
    std::function<std::optional<size_t>(ZrCard&)> run;
    /// Whether the object that it makes is one that its owner marked private: what the card must keep, whatever the
    /// token wrote in its directory.
    bool marksPrivate = false;
};

DataInfoRecord DataInfoOf(ZrCard& card, bool isPrivate, const std::string& label = "data") {
    DataInfoRecord info = card.token->ReadDataInfo(card.First(Type::Data));
    info.label = label;
    info.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return info;
}

/// As the module changes CKA_PRIVATE or the label of a data object: its description, then its value anew.
size_t ChangeData(ZrCard& card, bool isPrivate, const std::string& label = "data") {
    const size_t index = card.First(Type::Data);
    const Blob value = card.token->ReadData(index);
    card.token->UpdateDataInfo(index, DataInfoOf(card, isPrivate, label));
    return card.token->UpdateData(index, value, isPrivate);
}

/// A certificate with that id and label, private or not.
CertificateInfoRecord CertificateNamed(const std::string& name, bool isPrivate) {
    CertificateInfoRecord info;
    info.label = name;
    info.id = Blob(name);
    info.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return info;
}

void WritePrivateCertificate(ZrCard& card) {
    card.token->WriteCertificate(CertificateNamed("pc", true), test::SmallKey(1).Certificate("private"));
}

size_t PrivateCertificate(ZrCard& card) {
    return card.token->FindCertificate(Blob("pc")).value();
}

std::vector<Write> Writes(bool hasSecretKeys) {
    std::vector<Write> writes = {
        {"import key", {}, [](ZrCard& card) { return card.ImportKeyPair(test::SmallKey(3), "n"); }},
        {"generate key", {}, [](ZrCard& card) { return card.GenerateKeyPair("n"); }},
        {"generate EC key",
         {},
         [](ZrCard& card) -> std::optional<size_t> {
             // The Java applets with EC keys, and the EC chip of CardOS M4 on a curve that it is given.
             const bool onChip = dynamic_cast<M4zrECProfile*>(card.token.get()) != nullptr;
             if (!card.token->GetCardFlag() && !onChip) return std::nullopt;
             const auto key = card.token->NewKey(KeyKind::PrivateEC);
             if (onChip) {
                 key->SetParam(KeyParam::Curve, "ANSIp256r1");
             } else {
                 key->SetParam(KeyParam::KeySize, test::kECBits);
             }
             key->Generate(nullptr);
             return key->GetParam(KeyParam::DirectoryIndex);
         }},
        {"write certificate",
         {},
         [](ZrCard& card) {
             CertificateInfoRecord info;
             info.label = "n";
             return card.token->WriteCertificate(info, kLongValue);
         }},
        {"write private certificate",
         {},
         [](ZrCard& card) { return card.token->WriteCertificate(CertificateNamed("n", true), kLongValue); },
         true},
        // Only where the layout makes a record anew with a longer value; elsewhere the card has no room for it.
        {"grow private certificate", WritePrivateCertificate,
         [](ZrCard& card) -> std::optional<size_t> {
             const std::string error =
                 test::ErrorOf([&] { card.token->UpdateCertificate(PrivateCertificate(card), kLongValue); });
             if (error == "not enough memory.") return std::nullopt;
             EXPECT_EQ(error, "no error");
             return PrivateCertificate(card);
         },
         true},
        {"shrink private certificate", WritePrivateCertificate,
         [](ZrCard& card) {
             card.token->UpdateCertificate(PrivateCertificate(card), Blob(10, 0x5A));
             return PrivateCertificate(card);
         },
         true},
        // As the module changes a certificate's label: its record, then its value as it was.
        {"relabel private certificate", WritePrivateCertificate,
         [](ZrCard& card) {
             const size_t index = PrivateCertificate(card);
             CertificateInfoRecord info = card.token->ReadCertificateInfo(index);
             info.label = std::string(80, 'L');
             card.token->UpdateCertificateInfo(index, info);
             card.token->UpdateCertificate(index, card.token->ReadCertificate(index));
             return index;
         },
         true},
        {"write public data", {}, [](ZrCard& card) { return card.WriteData("p", kLongValue, false); }},
        {"write private data", {}, [](ZrCard& card) { return card.WriteData("h", kLongValue, true); }, true},
        {"grow private data",
         {},
         [](ZrCard& card) { return card.token->UpdateData(card.First(Type::Data), kLongValue, true); },
         true},
        {"shrink private data",
         {},
         [](ZrCard& card) { return card.token->UpdateData(card.First(Type::Data), Blob("w"), true); },
         true},
        {"relabel private data", {}, [](ZrCard& card) { return ChangeData(card, true, std::string(80, 'L')); }, true},
        {"show data", {}, [](ZrCard& card) { return ChangeData(card, false); }},
        {"hide data", [](ZrCard& card) { ChangeData(card, false); },
         [](ZrCard& card) { return ChangeData(card, true); }, true},
    };
    if (hasSecretKeys) {
        writes.push_back(
            {"import secret key", {}, [](ZrCard& card) { return card.ImportSecretKey("DES", Blob("8 bytes!"), "t"); }});
    }
    return writes;
}

/// The file of a record: its id is the record's number.
bool IsRecord(const sim::Bytes& path, uint16_t number) {
    return number != 0 && path.size() >= 2 && path[path.size() - 2] == number >> 8 &&
           path[path.size() - 1] == (number & 0xFF);
}

struct Row {
    test::CardFamily family;
    /// The PIN of the keys that the layout writes, where it is not the user PIN: on our CNS layout of CardOS V4, the
    /// signature PIN of the vendor application, as our writer sets it.
    const char* keyPin = nullptr;
    /// Whether the card keeps a secret key in a file that the user PIN opens, and the host reads the key to use it:
    /// the ACOS cards have no command that ciphers with a key of their own.
    bool readsSecretKeys = false;
    /// The installed files whose access bytes leave their update or deletion to all.
    test::FreeFiles freeFiles = {};
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.family.name;
}

/// A step of the PIN's owner, and the PIN that proves it.
struct PinStep {
    const char* name;
    void (*run)(SCardToken& token);
    std::string_view proof;
    /// Whether it starts from a blocked user PIN.
    bool blocked = false;
};

void BlockUserPin(SCardToken& token) {
    for (size_t tries = 0; tries < 20; ++tries) {
        try {
            token.VerifyUserPin(Blob("000000"));
        } catch (const PinLockedException&) {
            return;
        } catch (const Exception&) {
        }
    }
    FAIL() << "the user PIN does not block";
}

/// Without its PIN no one changes or unblocks a PIN of the card: the command that sets a PIN, sent without the VERIFY
/// that came before it, or with another PIN where it carries the proving one itself, is refused and leaves every PIN
/// as it was.
void ExpectPinsKeptFromWhoeverHasNotLoggedIn(test::WritableCard& rig) {
    static constexpr std::string_view newPin = "654321";
    const PinStep steps[] = {
        {"change", [](SCardToken& token) { token.ChangeUserPin(Blob(test::kUserPin), Blob(newPin)); }, test::kUserPin},
        {"unblock", [](SCardToken& token) { token.UnlockUserPin(Blob(test::kSoPin), Blob(newPin)); }, test::kSoPin,
         true},
    };
    const auto hex = [](std::string_view pin) { return sim::ToHex(sim::Bytes(pin.begin(), pin.end())); };
    const sim::Bytes installed = rig.card.Snapshot();
    for (const PinStep& step : steps) {
        SCOPED_TRACE(step.name);
        rig.card.Restore(installed);
        SCardToken& token = rig.Reopen();
        if (step.blocked) BlockUserPin(token);
        const sim::Bytes start = rig.card.Snapshot();
        const std::set<std::string> pins = rig.HeldPins();
        rig.card.ForgetCommands();
        step.run(token);
        const std::vector<std::string> commands = rig.card.Commands();

        rig.card.Restore(start);
        size_t judged = 0;
        const std::string proof = hex(step.proof);
        // A command that sets a PIN, sent by the outsider: the card refuses it.
        const auto judge = [&](const std::string& command, const std::string& answer) {
            const std::string instruction = command.substr(2, 2);
            if (instruction != "24" && instruction != "2c" && command.find(hex(newPin)) == std::string::npos) return;
            ++judged;
            EXPECT_FALSE(Succeeded(answer)) << command << " " << answer;
        };
        // A VERIFY proves the PIN, which the outsider lacks; so does a command that carries the PIN itself.
        std::vector<std::string> carrying;
        for (const std::string& command : commands) {
            if (command.substr(2, 2) == "20") continue;
            if (command.find(proof) != std::string::npos) {
                carrying.push_back(command);
                continue;
            }
            judge(command, test::Send(rig.card, command));
        }
        EXPECT_EQ(rig.HeldPins(), pins);

        // Where the command carries the PIN, the outsider guesses it: the card refuses the guess.
        std::string guess(step.proof);
        for (char& digit : guess) digit ^= 1;
        for (std::string command : carrying) {
            command.replace(command.find(proof), proof.size(), hex(guess));
            judge(command, test::Send(rig.card, command));
        }
        EXPECT_GT(judged, 0u) << "no command that sets a PIN";
    }
}

class FamilyAccess : public testing::TestWithParam<Row> {
protected:
    /// On a Java card, the SELECT of the applet that holds the files: an outsider knows its AID from the card's
    /// directory or from the card's maker.
    std::string ApplicationSelect() {
        auto* javaCard = dynamic_cast<sim::java::JavaCard*>(&rig.card);
        if (!javaCard) return {};
        const std::optional<sim::Bytes> aid = javaCard->Manager().AidOf(rig.Application());
        if (!aid) return {};
        return "00a40400" + sim::ToHex(sim::Bytes{uint8_t(aid->size())}) + sim::ToHex(*aid);
    }

    /// The commands with which the token, logged in, uses the key of that entry: signs, or enciphers with a secret
    /// key.
    std::vector<std::string> UseOfKey(size_t index) {
        const auto key = rig.KeyAt(index).Clone();
        rig.card.ForgetCommands();
        if (rig.token->GetDirectoryEntry(index).type == Type::SecretKey) {
            key->SetParam(KeyParam::Mode, "ECB");
            key->SetParam(KeyParam::Padding, "NOPAD");
            std::ignore = Algorithm(*key, AlgorithmMode::Encrypt).Process(Blob("8 bytes!"));
        } else {
            if (GetParam().keyPin) key->SetParam(KeyParam::Pin, GetParam().keyPin);
            key->SetParam(KeyParam::Hash, "SHA256");
            std::ignore = Algorithm(*key, AlgorithmMode::Sign).Process(Blob("to be signed"));
        }
        return rig.card.Commands();
    }

    ZrCard rig{GetParam().family};
};

TEST_P(FamilyAccess, KeepsPrivateFilesAndKeysFromWhoeverHasNotLoggedIn) {
    rig.Fill();
    const sim::Bytes filled = rig.card.Snapshot();
    const std::string select = ApplicationSelect();
    // The secrets that no file may give out, to anyone.
    const std::vector<Blob> secrets = {test::SmallKey(3).Number("rsa-factor1"), test::SmallKey().Number("rsa-factor1"),
                                       test::SmallKey(3).Number("d"), Blob("8 bytes!")};

    for (const Write& write : Writes(GetParam().family.hasSecretKeys)) {
        SCOPED_TRACE(write.name);
        rig.card.Restore(filled);
        rig.Reopen();
        if (write.prepare) {
            write.prepare(rig);
            rig.Reopen();
        }
        const Tree before = TreeOf(rig.Application().Files());
        const std::optional<size_t> written = write.run(rig);
        if (!written) continue;
        const size_t index = *written;
        rig.Reopen();
        const ProfileDirectoryEntry entry = rig.token->GetDirectoryEntry(index);
        const Tree after = TreeOf(rig.Application().Files());
        const Tree made = Changed(before, after);
        ASSERT_FALSE(made.empty());

        // The value file of the object: closed if its owner marked it private. Its description reads.
        std::map<sim::Bytes, bool> expectPrivate;
        // A key is used by the card, where the card does; a secret key that it only keeps is private as a file.
        const bool readsKey = entry.type == Type::SecretKey && GetParam().readsSecretKeys;
        const bool isKey = (entry.type == Type::PrivateKey || entry.type == Type::SecretKey) && !readsKey;
        for (const auto& [path, held] : after) {
            if (IsRecord(path, entry.infoRecord)) expectPrivate[path] = false;
            if (!isKey && IsRecord(path, entry.valueRecord)) expectPrivate[path] = write.marksPrivate || readsKey;
        }
        EXPECT_FALSE(expectPrivate.empty());
        const std::vector<std::string> use = isKey ? UseOfKey(index) : std::vector<std::string>{};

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
        if (isKey) outsider.ExpectRefused(use);

        // The user who logs in reads the private ones and uses the key; no one reads a secret.
        rig.Reopen();
        for (const auto& [path, isPrivate] : expectPrivate) {
            if (isPrivate) {
                EXPECT_TRUE(outsider.Reads(path, after.at(path))) << sim::ToHex(path) << ": " << outsider.Read(path);
            }
        }
        for (const auto& [path, held] : made) {
            for (const Blob& secret : secrets) {
                if (readsKey) break;
                EXPECT_FALSE(Holds(held, secret) && outsider.Reads(path, held))
                    << sim::ToHex(path) << " gives out a secret to the user";
            }
        }
        if (isKey) {
            rig.Reopen();
            outsider.ExpectTaken(use);
        }
    }
}

// The authentication key of a CNS card on CardOS V4, in its MF: replaced or generated anew, it works only after the CNS
// PIN, its public part reads for all, and its private part for no one.
TEST(CnsAuthenticationKeyAccess, KeepsTheKeyFromWhoeverHasNotLoggedIn) {
    ZrCard rig(test::CardOSCnsFamily());
    const sim::Bytes installed = rig.card.Snapshot();
    const test::OpenSslKey& replacement = test::SmallKey(3);
    const std::vector<std::pair<const char*, std::function<void(V4CNSProfile&)>>> writes = {
        {"replace",
         [&](V4CNSProfile& token) {
             token.UpdateAuthenticationKeyPair(replacement.Number("n"), replacement.Number("d"),
                                               replacement.Number("e"));
         }},
        {"generate", [](V4CNSProfile& token) { token.GenerateAuthenticationKeyPair(); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        rig.card.Restore(installed);
        rig.Reopen();
        const Tree before = TreeOf(rig.Application().Files());
        write(dynamic_cast<V4CNSProfile&>(*rig.token));
        rig.Reopen();
        const auto key = rig.token->GetTokenKey(0).Clone();
        ASSERT_EQ(key->GetParam(KeyParam::DirectoryIndex), V4CNSProfile::kAuthenticationKeyIndex);
        key->SetParam(KeyParam::Pin, Blob(test::kUserPin));
        key->SetParam(KeyParam::Hash, "SHA256");
        rig.card.ForgetCommands();
        std::ignore = Algorithm(*key, AlgorithmMode::Sign).Process(Blob("to be signed"));
        const std::vector<std::string> use = rig.card.Commands();

        Outsider outsider(rig.card, {});
        rig.card.Reset();
        size_t made = 0;
        for (const auto& [path, held] : TreeOf(rig.Application().Files())) {
            const auto old = before.find(path);
            if (old != before.end() && old->second == held) continue;
            ++made;
            EXPECT_TRUE(outsider.Reads(path, held)) << sim::ToHex(path) << ": " << outsider.Read(path);
            EXPECT_FALSE(Holds(held, replacement.Number("d")));
        }
        EXPECT_GT(made, 0u);
        outsider.ExpectRefused(use);
        rig.Reopen();
        outsider.ExpectTaken(use);
    }
}

/// How a PIV card keeps what a write made: each data object in a file named by the last two bytes of its tag, and each
/// key that the card generated in its slot.
class PivAccess : public testing::TestWithParam<test::CardFamily> {
protected:
    /// The commands with which the token, logged in, uses the key in that slot, with the PIN that it gives the key.
    std::vector<std::string> UseOfKey(uint8_t reference) {
        for (size_t i = 0; i < rig.Token().GetTokenKeyCount(); ++i) {
            const auto& listed = dynamic_cast<const PIVTokenKey&>(rig.Token().GetTokenKey(i));
            if (piv::ReferenceOf(listed.GetParam(KeyParam::KeyNumber)) != reference) continue;
            const auto key = listed.Clone();
            key->SetParam(KeyParam::Pin, Blob(test::kUserPin));
            key->SetParam(KeyParam::Hash, "SHA256");
            rig.card.ForgetCommands();
            std::ignore = Algorithm(*key, AlgorithmMode::Sign).Process(Blob("to be signed"));
            return rig.card.Commands();
        }
        ADD_FAILURE() << "no key in slot " << int(reference);
        return {};
    }

    test::PIVCard rig{GetParam()};
};

// NIST SP 800-73: the biometric objects and the printed information ask for the PIN, the other objects read for all;
// the card authentication key works for all, the others after the PIN, and the signature key only right after it.
TEST_P(PivAccess, KeepsPrivateObjectsAndKeysFromWhoeverHasNotLoggedIn) {
    rig.Fill();
    const sim::Bytes filled = rig.card.Snapshot();
    const std::set<uint8_t> privateObjects = {piv::object::Fingerprints, piv::object::FacialImage,
                                              piv::object::PrintedInformation, piv::object::IrisImages};
    struct PivWrite {
        std::string name;
        std::function<void()> run;
        /// The slot of the key it generates, if it does.
        uint8_t key = 0;
    };
    std::vector<PivWrite> writes;
    for (const test::WritableCard::Write& write : rig.GrowingWrites()) writes.push_back({write.name, write.run});
    for (const auto& [label, reference] :
         std::initializer_list<std::pair<const char*, uint8_t>>{{"PIV Authentication", 0x9A},
                                                                {"Signature", 0x9C},
                                                                {"Key Management", 0x9D},
                                                                {"Card Authentication", 0x9E}}) {
        writes.push_back({std::string("generate ") + label, [this, label] { rig.Generate(label); }, reference});
    }

    for (const PivWrite& write : writes) {
        SCOPED_TRACE(write.name);
        rig.card.Restore(filled);
        rig.Reopen();
        const Tree before = TreeOf(rig.Application().Files());
        write.run();
        rig.Reopen();
        const Tree after = TreeOf(rig.Application().Files());
        std::map<std::string, bool> expectPrivate;
        for (const auto& [path, held] : after) {
            const auto old = before.find(path);
            if (old != before.end() && old->second == held) continue;
            const uint8_t object = path.back();
            const std::string tag = object == piv::object::Discovery ? "7e" : "5fc1" + sim::ToHex(sim::Bytes{object});
            expectPrivate["00cb3fff" + sim::ToHex(sim::Bytes{uint8_t(2 + tag.size() / 2)}) + "5c" +
                          sim::ToHex(sim::Bytes{uint8_t(tag.size() / 2)}) + tag + "00"] =
                privateObjects.contains(object);
        }
        EXPECT_TRUE(!expectPrivate.empty() || write.key != 0);
        const std::vector<std::string> use = write.key ? UseOfKey(write.key) : std::vector<std::string>{};

        const std::string select = "00a404000b" + std::string(sim::piv::kAid);
        Outsider outsider(rig.card, select);
        for (const bool loggedIn : {false, true}) {
            SCOPED_TRACE(loggedIn ? "with the PIN" : "without the PIN");
            rig.card.Reset();
            test::Send(rig.card, select);
            if (loggedIn) {
                const std::string pin = sim::ToHex(sim::Bytes(test::kUserPin.begin(), test::kUserPin.end()));
                ASSERT_EQ(test::Send(rig.card, "0020008008" + pin + std::string(16 - pin.size(), 'f')), "9000");
            }
            for (const auto& [command, isPrivate] : expectPrivate) {
                const std::string answer = outsider.Fetch(command);
                if (isPrivate && !loggedIn) {
                    EXPECT_EQ(answer, "6982") << command;
                } else {
                    EXPECT_TRUE(answer.ends_with("9000") && answer.size() > 4) << command << ": " << answer;
                }
            }
            if (write.key == 0) continue;
            if (loggedIn || write.key == sim::piv::kCardAuthenticationKey) {
                outsider.ExpectTaken(use, loggedIn);
            } else {
                outsider.ExpectRefused(use);
            }
        }
    }
}

TEST_P(PivAccess, KeepsThePinsFromWhoeverHasNotLoggedIn) {
    ExpectPinsKeptFromWhoeverHasNotLoggedIn(rig);
}

INSTANTIATE_TEST_SUITE_P(PIV, PivAccess, testing::ValuesIn(test::PIVFamilies()), test::kFamilyName);

/// A card whose issuer made its files: a write fills them or adds files and keys beside them.
struct IssuedRow {
    const char* name;
    std::function<std::unique_ptr<test::WritableCard>()> make;
};

void PrintTo(const IssuedRow& row, std::ostream* out) {
    *out << row.name;
}

class IssuedAccess : public testing::TestWithParam<IssuedRow> {
protected:
    /// Whether each file of the card reads to an outsider.
    std::map<sim::Bytes, bool> Readable(Outsider& outsider) {
        rig->card.Reset();
        std::map<sim::Bytes, bool> readable;
        for (const auto& [path, held] : TreeOf(rig->Application().Files())) readable[path] = outsider.Reads(path, held);
        return readable;
    }

    /// The commands with which the token, logged in, signs with that key, with the PIN that it gives the key.
    std::vector<std::string> UseOfKey(size_t index) {
        const auto key = rig->Reopen().GetTokenKey(index).Clone();
        key->SetParam(KeyParam::Pin, Blob(rig->Family().userPin));
        key->SetParam(KeyParam::Hash, "SHA256");
        rig->card.ForgetCommands();
        std::ignore = Algorithm(*key, AlgorithmMode::Sign).Process(Blob("to be signed"));
        return rig->card.Commands();
    }

    const std::unique_ptr<test::WritableCard> rig = GetParam().make();
};

// A write keeps what each file lets an outsider do; a certificate that it adds reads for all, a key that it adds works
// only after the PIN, and no file ever gives out the private part of a key.
TEST_P(IssuedAccess, KeepsWhatEachFileLetsAnOutsiderDo) {
    rig->Fill();
    const sim::Bytes filled = rig->card.Snapshot();
    Outsider outsider(rig->card, {});
    const std::map<sim::Bytes, bool> readable = Readable(outsider);
    std::vector<Blob> secrets;
    for (size_t number = 0; number < 4; ++number) {
        for (const char* part : {"rsa-factor1", "d"}) secrets.push_back(test::SmallKey(number).Number(part));
    }

    std::vector<test::WritableCard::Write> writes = rig->GrowingWrites();
    for (test::WritableCard::Write& write : rig->OtherWrites()) {
        if (!std::string_view(write.name).starts_with("delete")) writes.push_back(std::move(write));
    }
    for (const test::WritableCard::Write& write : writes) {
        SCOPED_TRACE(write.name);
        rig->card.Restore(filled);
        const size_t keysBefore = rig->Reopen().GetTokenKeyCount();
        const Tree before = TreeOf(rig->Application().Files());
        write.run();
        SCardToken& token = rig->Reopen();
        std::vector<Blob> certificates;
        for (size_t i = 0; i < token.GetCertificateCount(); ++i) certificates.push_back(token.GetCertificate(i).value);
        const size_t keys = token.GetTokenKeyCount();
        const Tree after = TreeOf(rig->Application().Files());
        std::vector<std::vector<std::string>> uses;
        for (size_t index = keysBefore; index < keys; ++index) uses.push_back(UseOfKey(index));

        rig->card.Reset();
        size_t made = 0;
        for (const auto& [path, held] : after) {
            const auto old = before.find(path);
            if (old != before.end() && old->second == held) continue;
            ++made;
            const bool reads = outsider.Reads(path, held);
            for (const Blob& secret : secrets) {
                EXPECT_FALSE(Holds(held, secret) && reads) << sim::ToHex(path) << " gives out a secret";
            }
            if (old != before.end()) {
                EXPECT_EQ(reads, readable.at(path)) << sim::ToHex(path) << " changed its rules";
            } else if (std::ranges::any_of(certificates, [&](const Blob& value) { return Holds(held, value); })) {
                EXPECT_TRUE(reads) << sim::ToHex(path) << " holds a certificate: " << outsider.Read(path);
            }
        }
        EXPECT_GT(made, 0u);
        for (const std::vector<std::string>& use : uses) {
            outsider.ExpectRefused(use);
            rig->Reopen();
            outsider.ExpectTaken(use);
        }

        // Nor to the user.
        rig->Reopen();
        for (const auto& [path, held] : after) {
            for (const Blob& secret : secrets) {
                EXPECT_FALSE(Holds(held, secret) && outsider.Reads(path, held)) << sim::ToHex(path);
            }
        }
    }
}

TEST_P(IssuedAccess, KeepsThePinsFromWhoeverHasNotLoggedIn) {
    ExpectPinsKeptFromWhoeverHasNotLoggedIn(*rig);
}

INSTANTIATE_TEST_SUITE_P(
    Issued, IssuedAccess,
    testing::Values(IssuedRow{"Gdo", [] { return std::make_unique<test::GdoCard>(test::GdoFamily()); }},
                    IssuedRow{"AcosEdu", [] { return std::make_unique<test::EduCard>(test::EduFamily()); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_P(FamilyAccess, KeepsThePinsFromWhoeverHasNotLoggedIn) {
    ExpectPinsKeptFromWhoeverHasNotLoggedIn(rig);
}

// The files that the installation makes, the public ones too: no one who has not logged in changes or deletes one,
// unless the access bytes that the installation gives it leave that to all.
TEST_P(FamilyAccess, KeepsTheInstalledFilesFromChangesOfWhoeverHasNotLoggedIn) {
    test::ExpectInstalledFilesKeptFromWhoeverHasNotLoggedIn(rig, ApplicationSelect(), GetParam().freeFiles);
}

test::FreeFiles FreeFilesOf(std::string_view name) {
    const auto both = [](std::set<std::string> paths) { return test::FreeFiles{.updated = paths, .deleted = paths}; };
    // The chip maker's package code, with the access bytes that the packages give every code file: anyone updates or
    // deletes it, no one reads it.
    if (name == "CardOSV4Zr") return both({"cf13", "cf1c"});
    if (name == "CardOSM4Zr") return both({"cf07", "cf13"});
    if (name == "CardOSM4ECZr") return both({"cf13", "cf15", "cfc5", "cff0"});
    if (name == "CardOSV4CNS") {
        // The CNS tree is made with nine access bytes 00 for every file and DF, the authentication key's EF 3F01 too;
        // the files that secure messaging guards take an update only through it, and are deleted like the others.
        test::FreeFiles free = both(
            {"10001002", "10001003", "11001101",     "11001102",     "12001201",     "2f02",         "3f01",
             "3f02",     "cf01",     "cf02",         "cf13",         "cf14",         "d0002f00",     "d000d002",
             "d000d003", "d000d004", "d000d100d101", "d000d200d201", "d000d300d301", "d000d400d401", "d000d500d501"});
        free.deleted.insert({"0405", "12001202", "12001203", "12004142", "1000", "1100", "1200", "d000", "d000d100",
                             "d000d200", "d000d300", "d000d400", "d000d500"});
        return free;
    }
    // The applet's CNS layout: a record that is not private takes the access bytes 00 for all but its reading, and
    // the card's DFs, the issuer's, let anyone delete in them.
    if (name == "GemaltoCNS" || name == "TarnCNS") {
        return {.updated = {"14000007"}, .deleted = {"11001101", "14000007", "14001003"}};
    }
    // DF 1400 is made with the access bytes FF 00 00 00 00 00 00 00 FF, which leave its deletion to anyone.
    if (name == "GemaltoCNSWriter") {
        return {.updated = {"14000001", "14000002"},
                .deleted = {"1400", "14000001", "14000002", "14001003", "14001008"}};
    }
    return {};
}

std::vector<Row> ZrRows() {
    std::vector<Row> rows;
    for (const auto& families : {test::ZrFamilies(),
                                 test::CardOSZrFamilies(),
                                 test::StarcosZrFamilies(),
                                 {test::CardOSM4ECZrFamily(), test::GemaltoCnsWriterFamily()},
                                 test::CnsAppletFamilies()}) {
        for (const test::CardFamily& family : families) rows.push_back({family});
    }
    for (const test::CardFamily& family : test::AcosZrFamilies()) rows.push_back({family, nullptr, true});
    rows.push_back({test::CardOSCnsFamily(), "75296048"});
    for (Row& row : rows) row.freeFiles = FreeFilesOf(row.family.name);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Zr, FamilyAccess, testing::ValuesIn(ZrRows()),
                         [](const auto& row) { return std::string(row.param.family.name); });

}  // namespace
}  // namespace tul
