/*
 * Describes the simulated cards on which the zr profile is tested, and the changes that tests make
 * on them. A CardFamily bundles the functions that make a card, install the profile and list the
 * keys and PINs that the card itself holds. The ZrCard methods share one token: Fill() writes a
 * known set of objects, GrowingWrites() and OtherWrites() return changes to run later, and
 * Inventory() turns what the token shows into comparable lines. Those changes keep a pointer to
 * the ZrCard, which must outlive them, and many need Fill() first. After the card is altered
 * behind the token, Reopen() must come before further use.
 */
#include "tests/lib/tokens/zr_card.h"

#include "lib/os/java/gem_cns_os.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"
#include "sim/acos/acos_card.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/klvd.h"
#include "sim/java/cns_applet.h"
#include "sim/java/cns_issuer.h"
#include "sim/starcos/starcos2.h"

namespace test {

using namespace tul;
using Type = ProfileObjectType;

namespace {

// The chip is captured by reference and must outlive the family, as the simulator's own chip
// descriptions do. The key limit is separate from the chip because kV4 serves families of 2048 and
// of 1024 bits.
CardFamily CardOSFamily(const char* name, const sim::cardos::Chip& chip, size_t maxRsaBits) {
    return {.name = name,
            .makeBlankCard = [&chip] { return sim::cardos::MakeBlankCard(chip); },
            .install = InstallCardOSZr,
            .application = CardOSChip,
            .desOnly = true,
            .maxRsaBits = maxRsaBits,
            .heldKeys = CardOSChipKeys,
            .heldPins = CardOSChipPins};
}

/// The card that the simulator issues with the KLVD profile, which has the PINs of ours, emptied by the token.
CardFamily KlvdFamily() {
    CardFamily family = CardOSFamily("KlvdZr", sim::cardos::kV4, 2048);
    family.makeBlankCard = [] {
        std::unique_ptr<sim::Card> card = sim::cardos::MakeBlankCard(sim::cardos::kV4);
        // The static_cast checks nothing and relies on MakeBlankCard making a CardOsCard.
        sim::cardos::klvd::Issue(static_cast<sim::cardos::CardOsCard&>(*card));
        return card;
    };
    // The card already comes with its profile, so installing means opening it, verifying the user
    // PIN and deleting the objects it was issued with.
    family.install = [] {
        const auto token = OpenToken<zrProfile>();
        token->VerifyUserPin(Blob(kUserPin));
        token->DeleteAll();
    };
    return family;
}

/// Of each DF, the keys that hold a key.
std::set<std::string> AcosKeys(sim::Card& card) {
    std::set<std::string> keys;
    for (const auto& [directory, security] : AcosOf(card).Directories()) {
        for (const auto& [reference, key] : security.keys) {
            // The numbers are decimal, so reference 1 in directory 5 gives "5 1 " and then the key
            // in hexadecimal. The place is part of the line, which keeps equal keys in two places
            // apart.
            const std::string place = std::to_string(directory) + " " + std::to_string(reference) + " ";
            // A slot that has neither an RSA nor an EC key adds nothing, so a slot that is merely
            // set up does not count as a key.
            if (key.slot.rsa) keys.insert(place + sim::ToHex(key.slot.rsa->modulus));
            if (key.slot.ec) keys.insert(place + sim::ToHex(key.slot.ec->point));
        }
    }
    return keys;
}

// The flag decides both the installation and the key limit: 2048 bits with the EC application,
// 1024 without it. Neither lambda captures anything, so both convert to one function pointer type
// and can stand in the same conditional expression.
CardFamily AcosZrFamily(const char* name, bool withECApplication) {
    return {.name = name,
            .makeBlankCard = [] { return sim::acos::MakeBlankCard(); },
            .install = withECApplication ? [] { InstallAcosZr(true); } : [] { InstallAcosZr(false); },
            .application = [](sim::Card& card) -> sim::Application& { return AcosOf(card); },
            .desOnly = true,
            .maxRsaBits = withECApplication ? 2048u : 1024u,
            .heldKeys = AcosKeys,
            .heldPins = AcosPins,
            .changesSOPin = false,
            .deletesNothing = true,
            .listedAs = "ACOS"};
}

using sim::java::CnsApplet;

// The variant is a template argument, so each instance is a plain function without captured state.
// Its application identifier picks the applet on the Java card.
template <const CnsApplet::Variant& variant>
sim::Application& CnsAppletOf(sim::Card& card) {
    return static_cast<sim::java::JavaCard&>(card).InstalledApplet(variant.aid);
}

/// Of each private key of each DF: its path, its number and its modulus, unless that is still the placeholder of the
/// key's length, filled with one byte.
template <const CnsApplet::Variant& variant>
std::set<std::string> CnsAppletKeys(sim::Card& card) {
    // The number starts behind the first two bytes of the value, so these are left out when
    // looking for the placeholder.
    constexpr size_t kNumberAt = 2;
    std::set<std::string> keys;
    for (const auto& [path, directory] : static_cast<CnsApplet&>(CnsAppletOf<variant>(card)).Directories()) {
        for (const auto& [key, object] : directory.objects) {
            const sim::Bytes& value = object.value;
            // An object's key packs its class above the low byte and its number into it: 0x1203
            // would be class 0x12, number 3. The size is tested before value[2] is read. A number
            // of equal bytes throughout is taken for the placeholder and skipped.
            if (key >> 8 != CnsApplet::kKeyModulus || value.size() <= kNumberAt ||
                std::all_of(value.begin() + kNumberAt, value.end(),
                            [&](uint8_t byte) { return byte == value[kNumberAt]; }))
                continue;
            keys.insert(sim::ToHex(path) + " " + std::to_string(key & 0xFF) + " " + sim::ToHex(value));
        }
    }
    return keys;
}

/// The PINs of class 00, whose third control byte is 87.
template <const CnsApplet::Variant& variant>
std::set<std::string> CnsAppletPins(sim::Card& card) {
    constexpr size_t kKindAt = 2;
    constexpr uint8_t kPinKind = 0x87;
    std::set<std::string> pins;
    for (const auto& [path, directory] : static_cast<CnsApplet&>(CnsAppletOf<variant>(card)).Directories()) {
        for (const auto& [key, object] : directory.objects) {
            // The length test must come before the third control byte is read, since an object may
            // have fewer.
            if (key >> 8 != 0 || object.control.size() <= kKindAt || object.control[kKindAt] != kPinKind) continue;
            // The line holds the value and the tries left, so a wrong attempt changes it just as a
            // new PIN does.
            pins.insert(sim::ToHex(path) + " " + std::to_string(key & 0xFF) + " " + sim::ToHex(object.value) + " " +
                        std::to_string(object.triesLeft));
        }
    }
    return pins;
}

/// The issued card of the CNS applet, whose administration key is in the settings, where the module looks for it.
template <const CnsApplet::Variant& variant, std::unique_ptr<sim::Card> (*issue)()>
CardFamily CnsAppletFamily(const char* name) {
    // The card is issued with its profile, so the installation writes nothing to it and stores the
    // key in the settings, from where Reopen() loads it. A failed store throws at once, so no test
    // goes on without the key.
    return {.name = name,
            .makeBlankCard = issue,
            .install =
                [] {
                    if (!StoreCNSAdminKey(hex2blob(sim::java::cns::kAdministrationKey)))
                        throw std::runtime_error("cannot store the CNS administration key");
                },
            .application = CnsAppletOf<variant>,
            .hasSecretKeys = false,
            .heldKeys = CnsAppletKeys<variant>,
            .heldPins = CnsAppletPins<variant>,
            .unblocksOnlyBlockedPins = true};
}

}  // namespace

std::vector<CardFamily> CnsAppletFamilies() {
    return {CnsAppletFamily<CnsApplet::kGemalto, sim::java::cns::IssueGemaltoCns>("GemaltoCNS"),
            CnsAppletFamily<CnsApplet::kTarn, sim::java::cns::IssueTarnCns>("TarnCNS")};
}

// Unlike the issued card, this one starts blank and gets its profile from Write_CNSProfile, so the
// writing itself is put to the test.
CardFamily GemaltoCnsWriterFamily() {
    CardFamily family = CnsAppletFamily<CnsApplet::kGemalto, sim::java::MakeBlankGemaltoCns>("GemaltoCNSWriter");
    family.install = [] {
        const Blob key = hex2blob(sim::java::cns::kAdministrationKey);
        OpenCardOS<GemCNSOS>()->Write_CNSProfile(key, key, Blob(kUserPin), Blob(kSoPin), Blob("CNS card"),
                                                 Blob("0042"));
        // The key stored must be the one just written to the card, because Reopen() hands the
        // token whatever the settings hold.
        if (!StoreCNSAdminKey(key)) throw std::runtime_error("cannot store the CNS administration key");
    };
    return family;
}

void EraseGemaltoCns() {
    // Uses the same key with which GemaltoCnsWriterFamily() writes the profile. The token is a
    // temporary and is gone when the statement ends.
    OpenToken<GemCNSProfile>()->Erase_Profile(hex2blob(sim::java::cns::kAdministrationKey));
}

std::vector<CardFamily> StarcosZrFamilies() {
    return {StarcosFamily("StarCOS3Zr", InstallStarcos3Zr),
            Starcos2Family(
                "StarCOS2Zr", [] { return std::unique_ptr<sim::Card>(sim::starcos::MakeBlankStarcos2()); },
                InstallStarcos2Zr)};
}

std::vector<CardFamily> AcosZrFamilies() {
    return {AcosZrFamily("AcosZr", false), AcosZrFamily("AcosZrECC", true)};
}

std::vector<CardFamily> ZrFamilies() {
    return {
        JavaFamily("TarnZr", {}, "full", InstallJavaZr),
        JavaFamily("JcopT0Zr", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41), .protocol = sim::Protocol::T0},
                   "full", InstallJavaZr),
    };
}

std::vector<CardFamily> CardOSZrFamilies() {
    return {
        CardOSFamily("CardOSM4Zr", sim::cardos::kM401, 1024),
        CardOSFamily("CardOSV4Zr", sim::cardos::kV4, 2048),
        KlvdFamily(),
    };
}

CardFamily CardOSCnsFamily() {
    // The same chip as "CardOSV4Zr", but with another installation and a limit of 1024 bits.
    CardFamily family = CardOSFamily("CardOSV4CNS", sim::cardos::kV4, 1024);
    family.install = InstallCardOSCns;
    return family;
}

CardFamily CardOSM4ECZrFamily() {
    return CardOSFamily("CardOSM4ECZr", sim::cardos::kM401aEc, 1024);
}

zrProfile& ZrCard::Reopen() {
    // Everything that the old token had read is dropped here, so references from KeyAt() must be
    // fetched again afterwards.
    ReopenAs(token);
    // As the module does, which gives the applet the key from the settings.
    if (auto* applet = dynamic_cast<GemCNSProfile*>(token.get())) applet->SetAdminKey(LoadCNSAdminKey());
    // Where the token does not start in application 0, it is moved there, so that directory
    // indexes in the tests mean the entries of that application.
    if (token->CurrentApplication() == 0) return *token;
    // Each application checks the PIN of its own.
    token->EnterApplication(0);
    // A locked PIN is accepted, so that a card can be looked at after a test has blocked it.
    // Another kind of error still reaches the caller.
    try {
        token->VerifyUserPin(Blob(kUserPin));
    } catch (const PinLockedException&) {
    }
    return *token;
}

// Gives one line for each object in use and one for each key in the token's list. Two inventories
// are equal when the objects stand at the same indexes with the same records. Certificates and
// data objects also show their values, while keys show just their entry and description.
std::vector<std::string> ZrCard::Inventory() {
    std::vector<std::string> lines;
    for (uint8_t application = 0; application < token->GetApplicationCount(); ++application) {
        token->EnterApplication(application);
        for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
            const ProfileDirectoryEntry entry = token->GetDirectoryEntry(index);
            // An entry that marks a failed write is left out like a free one, so a write that
            // failed cleanly compares equal to one never made.
            if (entry.type == Type::Free || entry.type == Type::FailedWrite) continue;
            // For index 3 of the first application the line starts with "0 3 ", then come the
            // exported entry and the info record. That record is decoded and exported again, so
            // the line shows what it says and not its raw bytes.
            lines.push_back(std::to_string(application) + " " + std::to_string(index) + " " + blob2hex(entry.Export()) +
                            " " + blob2hex(BERCoder::Decode(token->ReadRecord(entry.infoRecord)).Export()));
            if (entry.type == Type::Certificate) lines.back() += " = " + blob2hex(token->ReadCertificate(index));
            if (entry.type == Type::Data) lines.back() += " = " + blob2hex(token->ReadData(index));
        }
    }
    // The loop ends in the last application. The token goes back to the first one, where callers
    // expect it.
    token->EnterApplication(0);
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        const IKey& key = token->GetTokenKey(i);
        const auto* profileKey = dynamic_cast<const zrProfileKey*>(&key);
        // A key that is no zrProfileKey is listed under application 0.
        lines.push_back("token key " + std::to_string(profileKey ? profileKey->GetApplication() : 0) + " " +
                        std::to_string(key.GetParam(KeyParam::DirectoryIndex)));
    }
    // Makes the result independent of the order in which the token lists its keys. The order is
    // that of text, so index 10 comes before index 2, which does not matter for comparing.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void ZrCard::Fill() {
    ContainerInfoRecord container;
    // The pair has to be written first, because the container refers to it by its directory index.
    container.keyIndex = ImportKeyPair(SmallKey(), "k");
    token->WriteContainer(container);
    // The id "k" is the name the pair was given. FindFilled() later looks for the certificate and
    // both halves of the pair by it.
    token->WriteCertificate(SmallKey().Certificate("first"), Blob("k"), Blob("certificate"));
    WriteData("data", Blob("value"), true);
    // The text has exactly the 8 bytes of a DES key.
    if (family_.hasSecretKeys) ImportSecretKey("DES", Blob("8 bytes!"), "s");
}

std::vector<WritableCard::Write> ZrCard::GrowingWrites() {
    // The records of a failed write stay, under an entry that marks them.
    constexpr size_t kRecords = 1400;
    // Far longer than the 5 bytes that Fill() stores, so "grow data" does have to grow. The
    // lambdas copy this value, because they run after the method has returned.
    const Blob value(1000, 0x5A);
    // What a change to an existing object may leave behind: nothing where the card deletes files,
    // up to 1400 bytes where it does not.
    const size_t kept = family_.deletesNothing ? kRecords : 0;
    // The larger of the two allowances holds. A key record size of 200 on a card that deletes
    // nothing would give 1400, and on one that deletes files 200.
    const size_t keyKept = std::max(family_.keyRecordSize, kept);
    // Read when the list is built, not when a change runs, so the list has to be made on the card
    // in the state to be tested.
    const size_t keysLeft = KeysLeft();
    std::vector<Write> writes = {
        // The card makes a key before it tells its public half, and takes an imported one in parts.
        // Not run again on a card that deletes nothing and numbers its keys across the card (STARCOS 2.x): it lists a
        // pair before its key, and the pair that a failure leaves listed keeps the last key number that the issuer
        // made ready for a generation.
        {.name = "generate",
         .run = [this] { GenerateKeyPair("n"); },
         .mayLeave = keyKept,
         .keysLeft = keysLeft,
         .runsAgain = !(family_.deletesNothing && family_.reusesKeyNumbers)},
        {.name = "import",
         .run = [this] { ImportKeyPair(SmallKey(), "n"); },
         .mayLeave = keyKept,
         .keysLeft = keysLeft},
        {"write certificate", [=, this] { token->WriteCertificate(value, nullptr); }, kRecords},
        {"write container", [this] { token->WriteContainer({}); }, kRecords},
        {"write data", [=, this] { WriteData("more", value); }, kRecords},
        {.name = "grow data",
         .run = [=, this] { std::ignore = token->UpdateData(Filled(Type::Data), value, true); },
         .mayLeave = kept,
         .shows = Showing(Type::Data)},
    };
    // The EC generation is added just for a token that reports the card flag. It goes through the
    // key object, whose size must be set before Generate() is called.
    if (token->GetCardFlag()) {
        writes.push_back({"generate EC key",
                          [this] {
                              const auto key = token->NewKey(KeyKind::PrivateEC);
                              key->SetParam(KeyParam::KeySize, kECBits);
                              key->Generate(nullptr);
                          },
                          kept});
    }
    if (family_.hasSecretKeys)
        writes.push_back({"import secret key", [this] { ImportSecretKey("DES", Blob(8), "n"); }, kept});
    return writes;
}

std::vector<WritableCard::Write> ZrCard::OtherWrites() {
    const auto relabelled = KeyNamed<PrivateKeyInfoRecord>(std::string(80, 'L'));
    // The object is looked up when the deletion runs and not when the list is built, because its
    // index may have changed or the object may be gone by then.
    const auto deleteFilled = [this](Type type) { return [=, this] { token->DeleteObj(Filled(type)); }; };
    std::vector<Write> writes = {
        {.name = "relabel key",
         .run = [=, this] { token->UpdatePrivateKeyInfo(Filled(Type::PrivateKey), relabelled); },
         .keepsObjects = true,
         .shows = Showing(Type::PrivateKey)},
        {.name = "overwrite certificate",
         .run = [this] { token->UpdateCertificate(Filled(Type::Certificate), Blob(300, 0x5A)); },
         .keepsObjects = true,
         .shows = Showing(Type::Certificate)},
        // As the module changes a certificate's label: its record, then its value as it was.
        {.name = "relabel certificate",
         .run =
             [this] {
                 // The record is read, given the new label and written back, so its id stays "k"
                 // and FindFilled() still recognises the certificate if the change runs again.
                 const size_t index = Filled(Type::Certificate);
                 CertificateInfoRecord info = token->ReadCertificateInfo(index);
                 info.label = std::string(80, 'L');
                 token->UpdateCertificateInfo(index, info);
                 token->UpdateCertificate(index, token->ReadCertificate(index));
             },
         .keepsObjects = true,
         .shows = Showing(Type::Certificate)},
        {.name = "shrink data",
         .run = [this] { std::ignore = token->UpdateData(Filled(Type::Data), Blob("v"), true); },
         .keepsObjects = true,
         .shows = Showing(Type::Data)},
        {.name = "set default container",
         .run = [this] { token->SetDefaultContainer(First(Type::Container)); },
         .keepsObjects = true},
        {.name = "delete certificate",
         .run = deleteFilled(Type::Certificate),
         .deletes = true,
         .shows = Showing(Type::Certificate)},
        {.name = "delete container", .run = deleteFilled(Type::Container), .deletes = true},
        {.name = "delete data", .run = deleteFilled(Type::Data), .deletes = true, .shows = Showing(Type::Data)},
        {.name = "delete key",
         .run =
             // What is left of the pair, as a user sees it.
         [this] {
             // A failure may have removed the private half alone. The public half is then deleted
             // by itself, and `shows` agrees by answering true while either is left. With both
             // gone, Filled() throws.
             if (const std::optional<size_t> key = FindFilled(Type::PrivateKey)) {
                 token->DeleteKeyPair(*key);
             } else {
                 token->DeleteObj(Filled(Type::PublicKey));
             }
         },
         .keysEnded = KeysEnded(1),
         .keysKept = KeysKept(1),
         .deletes = true,
         .shows = [this] { return FindFilled(Type::PrivateKey) || FindFilled(Type::PublicKey); }},
        {.name = "delete all",
         .run = [this] { token->DeleteAll(); },
         .keysEnded = KeysEnded(2),
         .keysKept = KeysKept(2),
         .deletes = true},
    };
    if (family_.hasSecretKeys)
        writes.push_back({.name = "delete secret key", .run = deleteFilled(Type::SecretKey), .deletes = true});
    return writes;
}

// Finds the object that Fill() wrote among others of its type, so extra objects of a test are not
// touched by mistake. With none left the result is empty, which Showing() turns into false and
// Filled() into an exception.
std::optional<size_t> ZrCard::FindFilled(Type type) {
    const auto named = [&](Type kind, size_t index) {
        switch (kind) {
            case Type::PrivateKey:
                return token->ReadPrivateKeyInfo(index).id == Blob("k");
            case Type::PublicKey:
                return token->ReadPublicKeyInfo(index).id == Blob("k");
            case Type::Certificate:
                return token->ReadCertificateInfo(index).id == Blob("k");
            case Type::Data:
                // Data objects are told apart by label, so one that a test calls "long" is passed
                // over.
                return token->ReadDataInfo(index).label == "data";
            default:
                // Types without a case above, such as containers and secret keys, match at the
                // first entry listed.
                return true;
        }
    };
    for (const size_t index : token->FindEntries(type)) {
        if (named(type, index)) return index;
    }
    return std::nullopt;
}

std::function<bool()> ZrCard::Showing(Type type) {
    // The type is captured by value, because the returned function is called after this one has
    // ended.
    return [=, this] { return FindFilled(type).has_value(); };
}

size_t ZrCard::Filled(Type type) {
    const std::optional<size_t> index = FindFilled(type);
    // Throws instead of returning some index, so that a change whose object is missing cannot hit
    // another one.
    if (!index) throw std::runtime_error("the filled card's object is not listed");
    return *index;
}

// Enters the new pair in the token's key list under its directory index, so that KeyAt() finds it
// without Reopen(). The index is passed through, which lets the two helpers below return it
// directly.
size_t ZrCard::Listed(size_t index) {
    token->AddProfileKey(key_usage::Sign | key_usage::Decrypt, token->GetDirectoryEntry(index).valueRecord, index);
    return index;
}

size_t ZrCard::GenerateKeyPair(const std::string& label, size_t bits) {
    return Listed(
        token->GenerateRSAKeyPair(KeyNamed<PrivateKeyInfoRecord>(label), KeyNamed<PublicKeyInfoRecord>(label), bits));
}

// The modulus is not passed, since it follows from the two factors.
size_t ZrCard::ImportKeyPair(const OpenSslKey& key, const std::string& label) {
    return Listed(token->ImportRSAKeyPairCRT(KeyNamed<PrivateKeyInfoRecord>(label),
                                             KeyNamed<PublicKeyInfoRecord>(label), key.Number("rsa-factor1"),
                                             key.Number("rsa-factor2"), key.Number("d"), key.Number("e")));
}

size_t ZrCard::ImportSecretKey(const std::string& cipher, const Blob& value, const std::string& label) {
    BlockCipherKeyInfoRecord record;
    record.label = label;
    record.cipherName = cipher;
    // Counted in bytes: the DES key from Fill() gives 8.
    record.keyLength = static_cast<uint32_t>(value.size());
    const auto key = token->NewKey(KeyKind::Secret);
    key->SetParam(KeyParam::KeyInfo, record.Export());
    key->SetParam(KeyParam::RawKey, value);
    // Asked for last, once the value has been set, since the entry belongs to the key being
    // written.
    return key->GetParam(KeyParam::DirectoryIndex);
}

size_t ZrCard::WriteData(const std::string& label, const Blob& value, bool isPrivate) {
    DataInfoRecord record;
    record.label = label;
    // The private mark travels in the record's attributes, as PKCS#11's CKA_PRIVATE, and not as an
    // argument of its own.
    record.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return token->WriteData(record, value);
}

// Searches by directory index, which differs from the position in the token's key list. The loop
// has no bound of its own, so the index has to be that of a listed key.
IKey& ZrCard::KeyAt(size_t index) {
    for (size_t i = 0;; ++i) {
        IKey& key = token->GetTokenKey(i);
        if (key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index)) return key;
    }
}

}  // namespace test
