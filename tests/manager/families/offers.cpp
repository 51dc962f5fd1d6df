/*
 * Finds out which menu commands the manager offers for a card and lets tests run them. Offers
 * walks the reader's tree, selects each item that has an object and records the enabled commands,
 * together with a Place that At can resolve again after the tree is rebuilt. Choose then runs an
 * offer by the route it was found on, while Nodes, CountOf and Holds inspect the tree for its
 * effects. The key callbacks installed by the constructor answer the manager's prompts.
 */
#include "tests/manager/families/offers.h"

#include "lib/cards/pin/default_pins.h"
#include "sim/feitian/feitian.h"
#include "sim/piv/standard_card.h"
#include "tests/support/piv_card.h"

namespace test {

using namespace ::manager;
using enum TypeName;
using tul::Blob;

namespace {

using enum Command;

/// The entries of the menu bar, besides those that the selected node adds to its Token menu.
constexpr Command kMenuBar[] = {
    OpenToken,
    CreateTokenProfile,
    Exit,
    Login,
    Logout,
    ChangeUserPin,
    ChangeSOPin,
    UnlockUserPin,
    UserPinTimeout,
    GenerateKeyPair,
    ImportPKCS12,
    ImportCertificate,
    ShowCertificate,
    ExportCertificate,
    RegisterCertificate,
    SupportedOs,
    Pkcs11Info,
    CspInfo,
    Manual,
};

/// The window's own commands, which reach no card; the profile's creation, which erases the card and has the
/// profiles' life cycle for each family; and the module's description, which needs the installed module.
constexpr Command kNotSwept[] = {Exit, SupportedOs, Manual, UserPinTimeout, CreateTokenProfile, Pkcs11Info};

bool IsNotSwept(Command command) {
    return std::ranges::count(kNotSwept, command) > 0;
}

constexpr std::string_view kSoPinChanged = "Info: The SO PIN has been changed successfully.";

}  // namespace

std::ostream& operator<<(std::ostream& out, const Offer& offer) {
    return out << "command " << static_cast<int>(offer.command) << (offer.fromMenuBar ? " from the menu bar" : "")
               << " on \"" << offer.text << "\"";
}

// GoogleTest picks up this overload to print a row when a parameterised test reports it.
void PrintTo(const OfferingKind& row, std::ostream* out) {
    *out << row.kind;
    if (!row.loginAt.empty()) *out << " logged in at " << row.loginAt;
}

const std::vector<OfferingKind>& OfferingKinds() {
    using Kind = OfferingKind;
    // Columns are positional: {} keeps the second at its default where a later one has to be
    // given, and short rows leave the rest at their defaults. The table is built on the first call
    // and the returned reference stays valid afterwards.
    static const std::vector<OfferingKind> kinds = {
        Kind{"pkcs15"},
        Kind{"fineid", {}, "Info: The PIN has been changed successfully.", kSoPin, tul::FinEIDInstallPin},
        Kind{"ias"},
        Kind{"piv-standard", sim::piv::kStandardAdministrationKey},
        Kind{"zr"},
        Kind{"piv", kPivAdminKey},
        Kind{"acos-zr"},
        Kind{"acos-zr-ecc"},
        Kind{"acos-klvd"},
        Kind{"acos-edu"},
        Kind{"acos-edu-nomagic"},
        Kind{"starcos3"},
        Kind{"starcos3-zr"},
        Kind{"starcos2-zr"},
        Kind{"starcos2-aet", {}, "Info: The PIN has been changed successfully."},
        Kind{"starcos3-aet"},
        Kind{"java-aet"},
        Kind{"java-aet-records"},
        Kind{"cardos-v4-zr"},
        Kind{"cardos-v4-hipath"},
        Kind{"cardos-m4-zr"},
        Kind{"cardos-m4-ec-zr"},
        Kind{"klvd"},
        Kind{"abacos"},
        Kind{"plusid"},
        Kind{"plusid-pkcs15"},
        Kind{"timecos-pkcs15"},
        Kind{"feitian-pkcs15"},
        Kind{"feitian", {}, kSoPinChanged, sim::feitian::kSoPin},
        Kind{"gdo"},
        Kind{"gemalto-cns"},
        Kind{"tarn-cns"},
        Kind{"cns-siemens"},
        Kind{"cardos-v4-cns"},
        Kind{"netkey-old"},
        Kind{"netkey-pks"},
        Kind{"netkey-2000"},
        Kind{"netkey-e4"},
        Kind{"etrust"},
        Kind{"sigg"},
        Kind{"activ-identity"},
        Kind{"gemsafe"},
        Kind{"raak"},
        Kind{"micardo-ec"}};
    return kinds;
}

// Created on first use and then shared, so everything that imports or compares this key in one
// process sees the same one.
const OpenSslKey& ImportedKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

const OpenSslKey& ForeignKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

// Takes the first algorithm and its numerically smallest parameter: "2048", "1024", "4096" gives
// "1024". Parameters that don't start with a digit are passed over, so a list of names alone
// yields its first. An empty table gives nullopt, and an algorithm without parameters gets an
// empty string.
std::optional<std::pair<std::string, std::string>> QuickestKey(const KeyAlgorithmTable& table) {
    if (table.empty()) return std::nullopt;
    const KeyAlgorithmChoice& first = table.front();
    if (first.parameters.empty()) return std::pair{first.name, std::string()};
    std::string quickest = first.parameters.front();
    for (const std::string& size : first.parameters) {
        if (!size.empty() && std::isdigit(static_cast<unsigned char>(size[0])) &&
            std::stoul(size) < std::stoul(quickest))
            quickest = size;
    }
    return std::pair{first.name, quickest};
}

std::optional<SecretKeyEntry> FirstCipherKey(const SecretKeyRequest& request) {
    if (request.ciphers.empty() || request.ciphers.front().keySizes.empty()) return std::nullopt;
    const SecretKeyCipher& cipher = request.ciphers.front();
    Blob key(cipher.keySizes.front());
    // The bytes run 0x11, 0x22 up to 0xFF at index 14, then restart at 0x11. None is zero, and
    // neighbouring bytes always differ.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1));
    return SecretKeyEntry{cipher.name, key};
}

// Gives a different PIN of the same length, "123456" becoming "654321", unless the PIN reads the
// same both ways.
std::string Reversed(std::string_view pin) {
    return {pin.rbegin(), pin.rend()};
}

OfferBench::OfferBench(std::string_view kind) : TokenBench(kind) {
    manager.user.chooseKey = QuickestKey;
    manager.user.enterSecretKey = FirstCipherKey;
    manager.user.takesPresets = true;
}

// Popup offers are listed for every item, whereas menu bar offers are reduced to one per key in
// fromMenuBar. Each is recorded at the first item in tree order that shows it.
std::vector<Offer> OfferBench::Offers(const std::shared_ptr<const sim::Bytes>& on) {
    std::vector<Offer> offers;
    std::set<std::pair<TypeName, Command>> fromMenuBar;
    const auto onSelection = [](Command command) {
        return command == ShowCertificate || command == ExportCertificate || command == RegisterCertificate;
    };
    EachItem([&](TreeItem& item, const Place& at) {
        if (item.object) {
            // Selection comes first because the enabled checks below ask about the manager's
            // current state, not about an item passed to them.
            manager.Tree().OnSelChanged(item);
            std::set<Command> inPopup;
            for (const MenuEntry& entry : item.object->GetPopupMenu()) {
                if (entry.command == Separator || !manager.IsEnabled(entry.command) || IsNotSwept(entry.command))
                    continue;
                if (inPopup.insert(entry.command).second)
                    offers.push_back({at, item.text, item.object->GetTypeName(), entry.command, false, on});
            }
            std::vector<Command> bar(std::begin(kMenuBar), std::end(kMenuBar));
            for (const MenuEntry& entry : item.object->GetTokenMenu()) bar.push_back(entry.command);
            for (const Command command : bar) {
                // A command already in this item's popup is left out here without being entered in
                // fromMenuBar, so a later item can still offer it from the menu bar.
                if (inPopup.contains(command) || IsNotSwept(command) || !manager.IsEnabledInMenuBar(command)) continue;
                // Certificate commands act on the selection and are kept once per item type.
                // Others share the Slot key: Login found at the reader enters {Slot, Login}, and
                // the same pair at a deeper item is then refused.
                const TypeName type = onSelection(command) ? item.object->GetTypeName() : Slot;
                if (fromMenuBar.insert({type, command}).second)
                    offers.push_back({at, item.text, item.object->GetTypeName(), command, true, on});
            }
        }
    });
    return offers;
}

// Visits parents before children, starting at the first reader with an empty Place. Children are
// read after the callback returns, so those it adds to its item are visited too, but it must not
// change the child lists of the item's ancestors, which are still being iterated.
void OfferBench::EachItem(const std::function<void(TreeItem&, const Place&)>& each) {
    // The lambda receives itself as self in order to recurse, which also requires the explicit
    // return type.
    const auto visit = [&](auto& self, TreeItem& item, const Place& at) -> void {
        each(item, at);
        std::map<std::string, size_t> seen;
        for (const auto& child : item.children) {
            Place below = at;
            // A step is the text plus the number of earlier siblings with that text, so two
            // children named "Key" become ("Key", 0) and ("Key", 1).
            below.emplace_back(child->text, seen[child->text]++);
            self(self, *child, below);
        }
    };
    visit(visit, manager.FirstReader(), {});
}

// Follows the steps recorded by EachItem from the current first reader, and throws
// std::out_of_range if one no longer exists. An empty Place is the reader itself.
TreeItem& OfferBench::At(const Place& at) const {
    TreeItem* item = &manager.FirstReader();
    for (const auto& [text, before] : at) {
        const auto& children = item->children;
        auto found = children.begin();
        for (size_t n = 0;; ++found) {
            if (found == children.end()) throw std::out_of_range("no item " + text + " read anew");
            // n advances only on a matching text. With before = 1, the first match compares 0 and
            // moves on, and the second compares 1 and stops.
            if ((*found)->text == text && n++ == before) break;
        }
        item = found->get();
    }
    return *item;
}

// Covers everything below the first reader but not the reader itself. The bold flag is part of the
// entry, so a change of marking alone alters the census.
Census OfferBench::Nodes() const {
    Census nodes;
    const auto add = [&](auto& self, const TreeItem& item) -> void {
        for (const auto& child : item.children) {
            if (child->object) nodes.insert({child->object->GetTypeName(), child->text, child->bold});
            self(self, *child);
        }
    };
    add(add, manager.FirstReader());
    return nodes;
}
size_t OfferBench::CountOf(TypeName type) const {
    return std::ranges::count_if(Nodes(), [type](const auto& node) { return std::get<0>(node) == type; });
}
// Looks for the value below the reader, either as an object's whole value or as the certificate at
// its start. Pass a non-empty value, since items without an object count as empty.
bool OfferBench::Holds(const Blob& value) {
    bool held = false;
    const auto look = [&](auto& self, const TreeItem& item) -> void {
        for (const auto& child : item.children) {
            const Blob shown = child->object ? child->object->GetValue() : Blob();
            if (shown == value || (!shown.empty() && LeadingCertificate(shown) == value)) held = true;
            self(self, *child);
        }
    };
    look(look, manager.FirstReader());
    return held;
}

// Does not select offer.at; the caller must have selected the item beforehand.
Messages OfferBench::Choose(const Offer& offer) {
    return offer.fromMenuBar ? manager.Run(offer.command) : manager.RunFromContextMenu(offer.command);
}

}  // namespace test
