#include "tests/lib/tokens/writable_card.h"

#include <algorithm>
#include <deque>
#include <fstream>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/tables/library.h"
#include "sim/acos/acos_card.h"
#include "sim/cardos/cardos_card.h"
#include "sim/core/native_card.h"
#include "sim/java/images.h"
#include "sim/java/vendor_applet.h"
#include "sim/plusid/plusid_card.h"
#include "sim/starcos/starcos2.h"
#include "sim/starcos/starcos3.h"
#include "sim/tcos/tcos_card.h"
#include "tests/support/card_kinds.h"

namespace test {

using namespace tul;

CardFamily JavaFamily(const char* name, const sim::java::Profile& profile, const char* tables, void (*install)()) {
    return {.name = name,
            .makeBlankCard = [profile] { return sim::java::MakeBlankCard(profile); },
            .install = install,
            .application = Installed<sim::java::VendorApplet>,
            .tables = tables,
            .refusalEndsDeleteAll = false};
}

sim::Application& CardOSChip(sim::Card& card) {
    return static_cast<sim::cardos::CardOsCard&>(card).Os();
}

namespace {

/// What a key object holds before a key is generated or imported into it.
bool IsPlaceholder(const sim::Bytes& value) {
    return std::all_of(value.begin(), value.end(), [](uint8_t byte) { return byte == 0xFF; });
}

}  // namespace

std::set<std::string> CardOSChipKeys(sim::Card& card) {
    std::set<std::string> keys;
    for (const auto& [path, node] : static_cast<sim::cardos::CardOsCard&>(card).Os().Nodes()) {
        for (const auto& [key, object] : node.objects) {
            if (key >> 8 != sim::cardos::object_class::KeyPart || object.control.empty() ||
                object.control[0] == sim::cardos::kSecretKeyKind || IsPlaceholder(object.value)) {
                continue;
            }
            keys.insert(sim::ToHex(path) + " " + std::to_string(key & 0xFF) + " " + sim::ToHex(object.value));
        }
    }
    return keys;
}

std::set<std::string> CardOSChipPins(sim::Card& card) {
    constexpr size_t kKindAt = 2;
    std::set<std::string> pins;
    for (const auto& [path, node] : static_cast<sim::cardos::CardOsCard&>(card).Os().Nodes()) {
        for (const auto& [key, object] : node.objects) {
            if (key >> 8 != sim::cardos::object_class::Pin || object.control.size() <= kKindAt ||
                object.control[kKindAt] != sim::cardos::object_kind::Pin) {
                continue;
            }
            pins.insert(sim::ToHex(object.value) + " " + std::to_string(object.triesLeft));
        }
    }
    return pins;
}

sim::acos::AcosApplication& AcosOf(sim::Card& card) {
    return static_cast<sim::acos::AcosCard&>(card).Acos();
}

std::set<std::string> AcosPins(sim::Card& card) {
    std::set<std::string> pins;
    for (const auto& [directory, security] : AcosOf(card).Directories()) {
        for (const auto& [reference, pin] : security.pins) {
            pins.insert(std::to_string(directory) + " " + std::to_string(reference) + " " + sim::ToHex(pin.value) +
                        " " + std::to_string(pin.triesLeft));
        }
    }
    return pins;
}

std::set<std::string> TcosPins(sim::Card& card) {
    std::set<std::string> pins;
    for (const auto& [reference, pin] :
         sim::tcos::ApplicationOf(static_cast<sim::NativeCard&>(card)).PinStore().All()) {
        pins.insert(sim::ToHex(sim::Bytes{reference}) + " " + sim::ToHex(pin.value) + " " +
                    std::to_string(pin.triesLeft));
    }
    return pins;
}

sim::Application& NativeApplication(sim::Card& card) {
    return static_cast<sim::NativeCard&>(card).App();
}

namespace {

/// Calls `visit` for each file below `directory`, with its path.
template <class Visit>
void WalkFiles(const sim::File& directory, const std::string& path, const Visit& visit) {
    for (const sim::File& child : directory.children) {
        const std::string childPath = path + sim::ToHex(sim::Bytes{uint8_t(child.id >> 8), uint8_t(child.id)});
        visit(child, childPath);
        WalkFiles(child, childPath, visit);
    }
}

}  // namespace

std::set<std::string> StarcosKeys(sim::Card& card) {
    constexpr size_t kPrimeAt = 3;
    std::set<std::string> keys;
    WalkFiles(NativeApplication(card).Files().Root(), "", [&](const sim::File& file, const std::string& path) {
        if (file.id >> 8 != 0x0F || file.type != sim::File::Type::Records || file.records.empty()) return;
        if (file.records[0].size() > kPrimeAt) keys.insert(path + " " + sim::ToHex(file.records[0]));
    });
    return keys;
}

std::set<std::string> StarcosPins(sim::Card& card) {
    std::set<std::string> pins;
    WalkFiles(NativeApplication(card).Files().Root(), "", [&](const sim::File& file, const std::string& path) {
        if (file.id != 0x0012 && file.id != 0x0016) return;
        // By number: two PINs may have equal counters.
        for (size_t number = 1; number <= file.records.size(); ++number) {
            pins.insert(path + " " + std::to_string(number) + " " + sim::ToHex(file.records[number - 1]));
        }
    });
    return pins;
}

CardFamily StarcosFamily(const char* name, void (*install)()) {
    return {.name = name,
            .makeBlankCard = [] { return std::unique_ptr<sim::Card>(sim::starcos::MakeBlankStarcos3()); },
            .install = install,
            .application = NativeApplication,
            .hasSecretKeys = false,
            .keyDeletion = "00e4",
            .heldKeys = StarcosKeys,
            .heldPins = StarcosPins,
            .keyRecordSize = 49,
            .unblocksOnlyBlockedPins = true,
            .listedAs = "StarCOS"};
}

namespace {

std::map<uint8_t, sim::starcos::Starcos2::Key>& Starcos2KeysOf(sim::Card& card) {
    return static_cast<sim::starcos::Starcos2&>(NativeApplication(card)).CardKeys();
}

}  // namespace

std::set<std::string> Starcos2Keys(sim::Card& card) {
    std::set<std::string> keys;
    for (const auto& [number, key] : Starcos2KeysOf(card)) {
        if (key.isPin) continue;
        const sim::Bytes& value = key.generated ? key.generated->modulus : key.body;
        if (!value.empty()) keys.insert(std::to_string(number) + " " + sim::ToHex(value));
    }
    return keys;
}

std::set<std::string> Starcos2Pins(sim::Card& card) {
    std::set<std::string> pins;
    for (const auto& [number, key] : Starcos2KeysOf(card)) {
        if (key.isPin)
            pins.insert(std::to_string(number) + " " + sim::ToHex(key.body) + " " + std::to_string(key.triesLeft));
    }
    return pins;
}

CardFamily Starcos2Family(const char* name, std::unique_ptr<sim::Card> (*makeCard)(), void (*install)()) {
    return {.name = name,
            .makeBlankCard = makeCard,
            .install = install,
            .application = NativeApplication,
            .hasSecretKeys = false,
            .maxRsaBits = 1024,
            .heldKeys = Starcos2Keys,
            .heldPins = Starcos2Pins,
            // Its DELETE only fills a file with zeros, and it has no command that deletes a key.
            .deletesNothing = true,
            .reusesKeyNumbers = true};
}

namespace {

sim::plusid::PlusId& PlusIdOf(sim::Card& card) {
    return static_cast<sim::plusid::PlusIdCard&>(card).Os();
}

/// Each private key by its file and its modulus.
std::set<std::string> PlusIdKeys(sim::Card& card) {
    std::set<std::string> keys;
    sim::plusid::PlusId& os = PlusIdOf(card);
    WalkFiles(os.Files().Root(), "", [&](const sim::File& file, const std::string& path) {
        const std::optional<sim::RsaKey>& key = os.NodeOf(file).key;
        if (key && !key->p.empty()) keys.insert(path + " " + sim::ToHex(key->modulus));
    });
    return keys;
}

}  // namespace

CardFamily PlusIdFamily(const char* name, void (*install)()) {
    return {.name = name,
            .makeBlankCard = [] { return std::unique_ptr<sim::Card>(sim::plusid::MakeBlankCard()); },
            .install = install,
            .application = [](sim::Card& card) -> sim::Application& { return PlusIdOf(card); },
            .hasSecretKeys = false,
            .keyDeletion = "00e4",
            .adapt =
                [](sim::Application& os) {
                    static_cast<sim::plusid::PlusId&>(os).PresentEveryFinger(sim::plusid::Fingerprint::Match);
                },
            .heldKeys = PlusIdKeys,
            .beforeLogin = [](SCardToken& token) { dynamic_cast<PlusID60OS&>(token.GetCardOS()).GetBIOPIN(); }};
}

WritableCard::WritableCard(const CardFamily& family) : card(reader.Insert(family.makeBlankCard())), family_(family) {
    sandbox.Set("KLVR_HOME", sandbox.Path());
    sandbox.Set("CARD_TABLES", family.tables);
    sim::java::WriteStandInImages(sandbox.Path("images"));
    if (family.listedAs) {
        ListCardAs(sandbox.Path(), family.listedAs, card);
        // After the tables, which would drop it.
        tul::InitializeLibrary();
        tul::CardOSReg::ReadUserCardsINI(tul::UserCardsPath().value());
    }
    family.install();
    if (family.adapt) family.adapt(Application());
}

size_t WritableCard::KeysEnded(size_t deleted) const {
    if (!family_.deletesNothing) return deleted;
    return family_.reusesKeyNumbers ? deleted : 0;
}

size_t WritableCard::KeysKept(size_t deleted) const {
    return family_.reusesKeyNumbers ? deleted : 0;
}

std::set<std::string> WritableCard::HeldKeys() {
    if (family_.heldKeys) return family_.heldKeys(card);
    std::set<std::string> keys;
    for (const auto& [slot, key] : Application().Keys()) {
        if (key.rsa) keys.insert(std::to_string(slot) + " " + sim::ToHex(key.rsa->modulus));
        if (key.ec) keys.insert(std::to_string(slot) + " " + sim::ToHex(key.ec->point));
    }
    return keys;
}

std::set<std::string> WritableCard::HeldPins() {
    if (family_.heldPins) return family_.heldPins(card);
    std::set<std::string> pins;
    for (int reference = 0; reference <= UINT8_MAX; ++reference) {
        try {
            const sim::Pin& pin = Application().PinStore().At(static_cast<uint8_t>(reference));
            pins.insert(sim::ToHex(pin.value) + " " + std::to_string(pin.triesLeft));
        } catch (const sim::Refusal&) {
            // There is none of that number.
        }
    }
    return pins;
}

const OpenSslKey& SmallKey(size_t number) {
    static std::deque<OpenSslKey> keys;
    while (keys.size() <= number) keys.push_back(OpenSslKey::Rsa(1024));
    return keys[number];
}

std::vector<CipherVector> CipherVectors() {
    return {
        {"DES", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"TripleDES", "0123456789abcdeffedcba9876543210", "0000000000000000", "08d7b4fb629d0885"},
        {"AES", std::string(kAesKey), "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    };
}

void ExpectEnciphers(const IKey& onCard, const CipherVector& vector) {
    const auto key = onCard.Clone();
    key->SetParam(KeyParam::Mode, "ECB");
    key->SetParam(KeyParam::Padding, "NOPAD");
    EXPECT_EQ(key->GetTextParam(KeyParam::Cipher), vector.cipher);
    EXPECT_EQ(key->GetParam(KeyParam::KeySize) * 2u, vector.key.size());
    EXPECT_EQ(blob2hex(Algorithm(*key, AlgorithmMode::Encrypt).Process(hex2blob(vector.plain))), vector.enciphered);
    EXPECT_EQ(blob2hex(Algorithm(*key, AlgorithmMode::Decrypt).Process(hex2blob(vector.enciphered))), vector.plain);
    EXPECT_EQ(ErrorOf([&] { key->GetBlobParam(KeyParam::RawKey); }), "function not supported");
}

sim::File& FileAt(sim::File& directory, sim::ByteView path) {
    sim::File* file = &directory;
    sim::Cursor ids(path);
    while (file && ids.Left() >= 2) file = file->Child(ids.U16());
    if (!file || ids.Left() != 0) throw std::runtime_error("no file at " + sim::ToHex(path));
    return *file;
}

std::map<sim::pkcs15::Directory, std::vector<sim::iso7816_15::Entry>> ReadDirectories(sim::File& application,
                                                                                      bool lengthPrefixed) {
    using sim::pkcs15::Directory;
    std::map<Directory, std::vector<sim::iso7816_15::Entry>> directories;
    for (const auto& [kind, path] : sim::iso7816_15::DecodeOdf(FileAt(application, sim::Hex("5031")).content)) {
        const sim::File* file = application.Child(sim::Cursor(path.path).U16());
        if (!file) continue;
        sim::Bytes content = FileAt(application, path.path).content;
        if (lengthPrefixed && kind != Directory::Pins) {
            sim::Cursor in(content);
            const size_t length = in.U16();
            content = in.Take(length);
        }
        auto& entries = directories[kind] = sim::iso7816_15::DecodeDirectory(kind, content);
        for (const auto& entry : entries) {
            if (entry.value && kind != Directory::SecretKeys) FileAt(application, entry.value->path);
        }
    }
    return directories;
}

void ExpectSignsAndDecrypts(const IKey& onCard, const OpenSslKey& peer) {
    const Blob message("to be signed");
    const auto key = onCard.Clone();
    key->SetParam(KeyParam::Hash, "SHA256");
    EXPECT_TRUE(peer.Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
    EXPECT_EQ(Algorithm(*key, AlgorithmMode::Decrypt).Process(peer.Encrypt(message)), message);
}

OpenSslKey PublicHalfOf(const IKey& key) {
    const Blob publicValue = key.GetBlobParam(KeyParam::PublicKey);
    if (key.GetParam(KeyParam::Kind) != static_cast<int32_t>(KeyKind::PrivateEC)) {
        return OpenSslKey::FromRsaPublicKey(key.GetBlobParam(KeyParam::Modulus), publicValue);
    }
    const BERCoder algorithm =
        ber::Sequence(ber::Oid("1.2.840.10045.2.1"), BERCoder::Decode(key.GetBlobParam(KeyParam::CurveParameters)));
    return OpenSslKey::FromPublicKeyInfo(ber::Sequence(algorithm, ber::BitString(publicValue)).Export());
}

}  // namespace test
