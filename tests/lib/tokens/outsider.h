#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/bytes.h"
#include "sim/core/card.h"
#include "sim/core/file_system.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/simulated_reader.h"

// Someone at the card who has not logged in: the files they can reach, and the commands they can send.
namespace test {

/// Every elementary file of a tree, by its path below the master file, with what it holds.
using Tree = std::map<sim::Bytes, sim::Bytes>;

inline void Collect(sim::FileSystem& files, sim::File& directory, Tree& tree) {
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

inline Tree TreeOf(sim::FileSystem& files) {
    Tree tree;
    Collect(files, files.Root(), tree);
    return tree;
}

/// The paths of the directories below the master file.
inline std::set<sim::Bytes> DirectoriesOf(sim::FileSystem& files) {
    std::set<sim::Bytes> directories;
    const std::function<void(sim::File&)> collect = [&](sim::File& directory) {
        for (sim::File& child : directory.children) {
            if (!child.IsDirectory()) continue;
            directories.insert(files.PathOf(child));
            collect(child);
        }
    };
    collect(files.Root());
    return directories;
}

/// The files of `after` that are new or hold other bytes than in `before`.
inline Tree Changed(const Tree& before, const Tree& after) {
    Tree made;
    for (const auto& [path, held] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != held) made[path] = held;
    }
    return made;
}

/// Whether the bytes hold the needle, a run of bytes of any kind, anywhere.
template <class Needle>
bool Holds(const sim::Bytes& haystack, const Needle& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

/// An answer that the card took: 9000, or 61xx with more data to come.
inline bool Succeeded(const std::string& answer) {
    return answer.ends_with("9000") || (answer.size() == 4 && answer.starts_with("61"));
}

/// A command as the card's record keeps it, by its instruction byte.
inline bool Instructs(const std::string& command, std::string_view ins) {
    return command.size() >= 4 && std::string_view(command).substr(2, 2) == ins;
}

/// Whether an outsider who watched the command could not send it: it presents a PIN, or carries one of these.
inline bool Withheld(const std::string& command, const std::vector<std::string_view>& pins = {}) {
    return Instructs(command, "20") || std::ranges::any_of(pins, [&](std::string_view pin) {
               // As the digits' characters, or the digits themselves in a PIN block.
               return command.find(sim::ToHex(sim::Bytes(pin.begin(), pin.end()))) != std::string::npos ||
                      command.find(pin) != std::string::npos;
           });
}

/// The commands with which the library opened the card and used it, sent anew after a reset: all of them, or those
/// that someone would send who watched them but does not know the PINs. Gives the answer to each command from `from`
/// on, an empty one to a command left out.
inline std::vector<std::string> Replay(sim::Card& card, const std::vector<std::string>& commands,
                                       const std::function<bool(const std::string&)>& withheld = {}, size_t from = 0) {
    card.Reset();
    std::vector<std::string> answers;
    for (size_t i = 0; i < commands.size(); ++i) {
        const bool sent = !withheld || !withheld(commands[i]);
        const std::string answer = sent ? test::Send(card, commands[i]) : std::string();
        if (i >= from) answers.push_back(answer);
    }
    return answers;
}

/// The commands of a PIN's change, sent again after a reset by someone who does not know the PIN that proved it:
/// without its VERIFY, and with a guess in its place where a command carries it. Gives, each after its command, the
/// answers to those that would set a PIN: CHANGE REFERENCE DATA, RESET RETRY COUNTER, or one that carries the new
/// value.
inline std::vector<std::string> SetPinWithoutProof(sim::Card& card, const std::vector<std::string>& commands,
                                                   std::string_view proof, std::string_view newPin) {
    const auto hex = [](std::string_view pin) { return sim::ToHex(sim::Bytes(pin.begin(), pin.end())); };
    std::string guess(proof);
    for (char& digit : guess) digit ^= 1;
    card.Reset();
    std::vector<std::string> answers;
    for (std::string command : commands) {
        if (Instructs(command, "20")) continue;
        for (size_t at = command.find(hex(proof)); at != std::string::npos; at = command.find(hex(proof), at + 1)) {
            command.replace(at, hex(proof).size(), hex(guess));
        }
        const std::string answer = Send(card, command);
        if (Instructs(command, "24") || Instructs(command, "2c") || command.find(hex(newPin)) != std::string::npos) {
            answers.push_back(command + " " + answer);
        }
    }
    return answers;
}

/// An outsider at the card: nothing but its commands, after a reset.
class Outsider {
public:
    Outsider(sim::Card& card, std::string applicationSelect)
        : card_(card), applicationSelect_(std::move(applicationSelect)) {}

    /// The first bytes of the file, or the status with which the card refused them.
    std::string Read(const sim::Bytes& path) {
        if (const std::optional<std::string> refused = Reach(path)) return *refused;
        std::string answer = Send(card_, "00b0000020");
        // A file of records gives its first one.
        if (answer == "6981") answer = Send(card_, "00b2010400");
        // A shorter file: the card tells how much it holds.
        if (answer.starts_with("6c") && answer.size() == 4) answer = Send(card_, "00b00000" + answer.substr(2));
        if (answer.starts_with("61") && answer.size() == 4) answer = Send(card_, "00c00000" + answer.substr(2));
        if (!Ends(answer, "9000") && !Ends(answer, "6282")) return "read " + answer;
        return answer.substr(0, answer.size() - 4);
    }

    /// The answer to a command, with all the data that the card holds back for GET RESPONSE.
    std::string Fetch(const std::string& command) {
        std::string answer = Send(card_, command);
        std::string data;
        while (answer.size() >= 4 && answer.substr(answer.size() - 4).starts_with("61")) {
            data += answer.substr(0, answer.size() - 4);
            answer = Send(card_, "00c00000" + answer.substr(answer.size() - 2));
        }
        return data + answer;
    }

    /// Whether the card gave the file's bytes.
    bool Reads(const sim::Bytes& path, const sim::Bytes& held) {
        const std::string read = Read(path);
        return !held.empty() && read.starts_with(sim::ToHex(held).substr(0, std::min<size_t>(64, held.size() * 2)));
    }

    /// Sends again what the token sent to use a key, but the PIN's commands unless the caller has the PIN, and gives
    /// the answers to those that use the key: PERFORM SECURITY OPERATION, INTERNAL and GENERAL AUTHENTICATE.
    std::vector<std::string> UsesOfKey(const std::vector<std::string>& commands, bool withPin) {
        std::vector<std::string> uses;
        for (const std::string& command : commands) {
            const std::string instruction = command.substr(2, 2);
            if (!withPin && (instruction == "20" || instruction == "24" || instruction == "2c")) continue;
            const std::string answer = Send(card_, command);
            if (instruction == "2a" || instruction == "88" || instruction == "86" || instruction == "87") {
                uses.push_back(command.substr(0, 8) + " " +
                               answer.substr(answer.size() - std::min<size_t>(4, answer.size())));
            }
        }
        return uses;
    }

    /// Expects the card, reset, to refuse every use of the key that the token made, without the PIN.
    void ExpectRefused(const std::vector<std::string>& use) {
        card_.Reset();
        if (!applicationSelect_.empty()) Send(card_, applicationSelect_);
        const std::vector<std::string> answers = UsesOfKey(use, false);
        EXPECT_FALSE(answers.empty());
        for (const std::string& answer : answers) {
            EXPECT_FALSE(Succeeded(answer.substr(answer.size() - 4))) << "the key is used without the PIN: " << answer;
        }
    }

    /// Expects the card to take the last use of the key, the one that the token's card took after any PIN that the
    /// key asked for.
    void ExpectTaken(const std::vector<std::string>& use, bool withPin = true) {
        const std::vector<std::string> answers = UsesOfKey(use, withPin);
        ASSERT_FALSE(answers.empty());
        EXPECT_TRUE(Succeeded(answers.back().substr(answers.back().size() - 4)))
            << "the card does not take the key's use: " << answers.back();
    }

    /// How the card answers an update of the file with what it holds, or with other bytes of that length where
    /// `alter`: of its first bytes, or of its first record.
    std::string Rewrite(const sim::Bytes& path, const sim::File& file, bool alter = false) {
        if (const std::optional<std::string> refused = Reach(path)) return *refused;
        const auto written = [alter](sim::Bytes bytes) {
            if (alter) std::ranges::for_each(bytes, [](uint8_t& byte) { byte ^= 0xA5; });
            return sim::ToHex(bytes);
        };
        if (!file.records.empty()) {
            return "update " + Send(card_, "00dc0104" + Length(file.records[0].size()) + written(file.records[0]));
        }
        // A file of records that has none yet takes a first one, where an UPDATE BINARY would be of the wrong kind.
        if (file.type == sim::File::Type::Records) return "append " + Send(card_, "00e2000001" + written({0x00}));
        const sim::Bytes head(file.content.begin(), file.content.begin() + std::min<size_t>(file.content.size(), 32));
        // An empty file takes a byte that it does not have, which the card refuses as a write past its end.
        if (head.empty()) return "update " + Send(card_, "00d6000001" + written({0x00}));
        return "update " + Send(card_, "00d60000" + Length(head.size()) + written(head));
    }

    /// How the card answers a DELETE FILE of the file: named by its id in its DF, and if that is refused, selected
    /// itself.
    std::string Delete(const sim::Bytes& path) {
        const sim::Bytes directory(path.begin(), path.end() - 2);
        if (directory.empty()) {
            if (!applicationSelect_.empty()) Send(card_, applicationSelect_);
            Send(card_, "00a4000c023f00");
        } else if (const std::optional<std::string> refused = Reach(directory)) {
            return *refused;
        }
        const std::string named = Send(card_, "00e4000002" + sim::ToHex(sim::Bytes(path.end() - 2, path.end())));
        if (Succeeded(named)) return "delete " + named;
        if (const std::optional<std::string> refused = Reach(path)) return *refused;
        return "delete " + Send(card_, "00e40000");
    }

private:
    /// Selects the file, in the application on a card that has one; or gives how the card refused it.
    std::optional<std::string> Reach(const sim::Bytes& path) {
        if (!applicationSelect_.empty()) Send(card_, applicationSelect_);
        const std::string selected = Select(path);
        if (!Ends(selected, "9000") && !selected.starts_with("61")) return "select " + selected;
        return std::nullopt;
    }

    /// By its path, or one file id after the other where the card takes no path; with or without an answer.
    std::string Select(const sim::Bytes& path) {
        std::string answer;
        for (const char* p2 : {"00", "0c"}) {
            answer = Send(card_, "00a408" + std::string(p2) + Length(path.size()) + sim::ToHex(path));
            if (!Unknown(answer)) return answer;
        }
        for (const char* p2 : {"00", "0c"}) {
            for (size_t at = 0; at < path.size(); at += 2) {
                answer = Send(card_, "00a400" + std::string(p2) + "02" +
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

/// The files, by their paths in hexadecimal, that anyone may update, and those that anyone may delete.
struct FreeFiles {
    std::set<std::string> updated;
    std::set<std::string> deleted;
};

/// Expects the card to refuse an outsider's UPDATE BINARY or RECORD of each file that the installation made, and the
/// DELETE FILE of those files and of the directories that it made, but where `free` names the file, and to keep each
/// as it was.
inline void ExpectInstalledFilesKeptFromWhoeverHasNotLoggedIn(WritableCard& rig, const std::string& applicationSelect,
                                                              const FreeFiles& free) {
    const std::unique_ptr<sim::Card> blank = rig.Family().makeBlankCard();
    sim::FileSystem& files = rig.Application().Files();
    const Tree installed = TreeOf(files);
    Tree issued;
    std::set<sim::Bytes> issuedDirectories;
    try {
        sim::FileSystem& blankFiles = rig.Family().application(*blank).Files();
        issued = TreeOf(blankFiles);
        issuedDirectories = DirectoriesOf(blankFiles);
    } catch (const std::exception&) {
        // A Java card's files are all in the applet that the installation loads.
    }
    const Tree made = Changed(issued, installed);
    std::set<sim::Bytes> madeDirectories;
    std::ranges::set_difference(DirectoriesOf(files), issuedDirectories,
                                std::inserter(madeDirectories, madeDirectories.end()));
    if (made.empty()) GTEST_SKIP() << "The issuer made every file of the card.";

    rig.card.Reset();
    Outsider outsider(rig.card, applicationSelect);
    std::set<sim::Bytes> kept;
    for (const auto& [path, held] : made) {
        const std::string name = sim::ToHex(path);
        const std::string update = outsider.Rewrite(path, *files.At(path), true);
        if (!free.updated.contains(name)) {
            EXPECT_FALSE(update.ends_with("9000")) << name << " takes an update: " << update;
        }
        const std::string deletion = outsider.Delete(path);
        if (!free.deleted.contains(name)) {
            EXPECT_FALSE(deletion.ends_with("9000")) << name << " is deleted: " << deletion;
        }
        if (!free.updated.contains(name) && !free.deleted.contains(name)) kept.insert(path);
    }
    // A directory's files first, then the directory, which some cards delete only once it is empty.
    for (auto directory = madeDirectories.rbegin(); directory != madeDirectories.rend(); ++directory) {
        const std::string name = sim::ToHex(*directory);
        if (free.deleted.contains(name)) continue;
        const std::string deletion = outsider.Delete(*directory);
        EXPECT_FALSE(deletion.ends_with("9000")) << "directory " << name << " is deleted: " << deletion;
        EXPECT_NE(files.At(*directory), nullptr) << "directory " << name << " has gone";
    }
    const Tree after = TreeOf(files);
    for (const sim::Bytes& path : kept) {
        const auto now = after.find(path);
        EXPECT_TRUE(now != after.end() && now->second == installed.at(path)) << sim::ToHex(path) << " has changed";
    }
}

}  // namespace test
