// A card of each kind that fails (6F00, 6581) or is pulled at any one command while the module reads it as a token,
// while the user logs in and the module lists what the login opens, or while a client reads the values of what is
// listed: the client hears of the failure, or it gets what a fresh reading of the healthy card gives. A shorter listing
// with CKR_OK would hide a certificate from a browser, and a key from whoever looks for it. Once the card answers
// again, the next session lists what the card holds: no view that the failure cut stays.

#include <algorithm>
#include <functional>
#include <map>

#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

/// What is not there to be read: a secret value, or an attribute of another kind of object.
bool Unreadable(CK_RV result) {
    return result == CKR_ATTRIBUTE_SENSITIVE || result == CKR_ATTRIBUTE_TYPE_INVALID;
}

/// A value that fits on a line: short ones whole, long ones by their length and a hash.
std::string Shown(const tul::Blob& value) {
    if (value.size() <= 16) return tul::blob2hex(value);
    return std::to_string(value.size()) + ":" + std::to_string(std::hash<std::string_view>()(tul::AsText(value)));
}

class FailingListing : public ModuleTest, public testing::WithParamInterface<CardKind> {
protected:
    FailingListing() : card(Start(GetParam().name)) {}

    /// One line for each object that the session finds, in the order of the lines: its class, key type, id, label and
    /// privacy, and the values that a client reads, a certificate's or data object's, a key's modulus or point.
    static std::string Objects(const Pkcs11Session& session) {
        std::vector<std::string> lines;
        for (const CK_OBJECT_HANDLE object : session.FindAll({})) {
            std::string line;
            for (const CK_ATTRIBUTE_TYPE type :
                 {CKA_CLASS, CKA_KEY_TYPE, CKA_ID, CKA_LABEL, CKA_PRIVATE, CKA_VALUE, CKA_MODULUS, CKA_EC_POINT}) {
                tul::Blob value;
                const CK_RV result = ResultOf([&] { value = session.Get(object, type); });
                if (result != CKR_OK && !Unreadable(result)) throw Pkcs11Failure(result);
                line += " " + (result == CKR_OK ? Shown(value) : "-");
            }
            lines.push_back(std::move(line));
        }
        std::ranges::sort(lines);
        std::string listing;
        for (const std::string& line : lines) listing += line + "\n";
        return listing;
    }

    /// What a client sees of the token, before the user's login and after it, or the code of the call that failed and
    /// the step it failed in.
    std::string Listing() const {
        std::string listing;
        const char* step = "the token information";
        const CK_RV result = ResultOf([&] {
            CK_ULONG slots = 0;
            RequireOk(C_GetSlotList(CK_TRUE, nullptr, &slots));
            CK_TOKEN_INFO info;
            RequireOk(C_GetTokenInfo(kSlot, &info));
            listing = std::to_string(slots) + " " + Unpadded(info.label) + "/" + Unpadded(info.model) + "/" +
                      Unpadded(info.serialNumber) + " flags " + std::to_string(info.flags) + "\n";
            step = "the public objects";
            const Pkcs11Session session(Module());
            listing += Objects(session);
            step = "the login";
            session.Login(userPin);
            step = "the private objects";
            listing += "logged in\n" + Objects(session);
        });
        return result == CKR_OK ? listing : "failed " + std::to_string(result) + " in " + step;
    }

    /// What a module that has not met the card yet lists of a healthy card in that state. The card is left so read.
    const std::string& FreshListing(const sim::Bytes& state) {
        const std::string key(state.begin(), state.end());
        if (const auto found = fresh_.find(key); found != fresh_.end()) return found->second;
        card.Restore(state);
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
        return fresh_.emplace(key, Listing()).first->second;
    }

    sim::Card& card;

private:
    /// By the card's state: a first reading may change the card, as a new EDU.CARD's sets up its store.
    std::map<std::string, std::string> fresh_;
};

TEST_P(FailingListing, TellsTheFailureOrListsTheHealthyTokenAndReadsTheCardAnew) {
    const sim::Bytes issued = card.Snapshot();
    // A card that holds no token the module knows answers so whole, and a failing one tells that or the failure.
    const std::string healthy = FreshListing(issued);
    std::string listed;
    for (const Failure& failure : Failures()) {
        FailAtEveryCommand(
            card, failure,
            [&] {
                card.Restore(issued);
                reader.Reinsert();
            },
            [&] {
                listed = Listing();
                if (listed != healthy && listed.starts_with("failed")) throw std::runtime_error(listed);
            },
            [&](bool succeeded, const std::string&) {
                if (succeeded) {
                    EXPECT_EQ(listed, healthy) << "a listing that the failure cut, given as the token";
                }
                if (failure.pulls) reader.Reinsert();
                const sim::Bytes state = card.Snapshot();
                const std::string next = Listing();
                EXPECT_EQ(next, FreshListing(state)) << "the next session, with the card answering again";
            },
            // The module's own view after the failure is what the next session judges: no two runs share it.
            [&](const std::string&) { return std::to_string(card.Commands().size()); });
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingListing, testing::ValuesIn(CardKinds()), [](const auto& info) {
    std::string name(info.param.name);
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace test
