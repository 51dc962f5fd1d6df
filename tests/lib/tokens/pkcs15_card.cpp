/*
 * Describes simulated PKCS#15 cards as rows of CardFamily and, in PKCS15Card, runs a shared set of
 * writes against a card of such a family. A row tells how to make and install the card and, by
 * flags and sizes, how it differs; the two lists of writes turn these into steps and expectations.
 * Fill must run before the writes, because they find its objects by the id "k" and the application
 * name "application". The helpers for held keys and PINs look into the simulated chip, past the
 * token, so they also see what no directory lists. The closures keep a pointer to the card object
 * and must not outlive it.
 */
#include "tests/lib/tokens/pkcs15_card.h"

#include "lib/cards/configuration.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/object_values.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "platform/settings.h"
#include "sim/abacos/abacos_card.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "sim/feitian/feitian.h"
#include "sim/java/aet_applet.h"
#include "sim/java/aet_records_applet.h"
#include "sim/java/ias_applet.h"
#include "sim/starcos/aet_starcos2.h"
#include "sim/starcos/aet_starcos3.h"
#include "sim/timecos/timecos.h"

namespace test {

using namespace tul;

CardFamily IASFamily(const char* name, const sim::java::Profile& profile, bool ofOtherMaker) {
    using sim::java::IasApplet;
    CardFamily family = JavaFamily(name, profile, "full", InstallIAS);
    family.application = Installed<IasApplet>;
    // Without this flag the family's adapt stays as JavaFamily left it. The cast is to a
    // reference, so it throws if it is handed an application other than IasApplet.
    if (ofOtherMaker)
        family.adapt = [](sim::Application& ias) { dynamic_cast<IasApplet&>(ias).BecomeOtherMakersCard(); };
    return family;
}

namespace {

/// The HiPath layout of our installer, on a CardOS V4 chip with the RSA-2048 package.
void InstallHiPath() {
    constexpr size_t kMinUserPinLength = 4;
    // The images are written before the card OS is opened and the installation starts. KLVR_HOME
    // has to be set by then, as its value is dereferenced at once.
    sim::cardos::WriteStandInImages(*ReadRegistryString("KLVR_HOME") + "/images");
    OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, {}, Blob(kSoPin), Blob(kUserPin), {}, 0, 1, 3,
                                                   kMinUserPinLength);
}

// The cast is unchecked: the card must come from the ABACOS row's makeBlankCard. The same holds
// for the casts of the TimeCOS and Feitian helpers, each of which belongs in its own row.
sim::abacos::Abacos& AbacosOf(sim::Card& card) {
    return static_cast<sim::abacos::AbacosCard&>(card).Os();
}

/// Calls `visit` with the card's node of each DF.
template <class Visit>
void ForEachAbacosDF(sim::abacos::Abacos& os, sim::File& directory, const Visit& visit) {
    // The directory itself comes before its children, so keys and PINs held directly in the root
    // are seen too.
    visit(os.NodeOf(directory));
    for (sim::File& child : directory.children) {
        if (child.IsDirectory()) ForEachAbacosDF(os, child, visit);
    }
}

// An entry is the key's reference and its modulus, so a new key under an old reference counts as
// another key. The DF is not part of the entry: the same reference and modulus in two DFs make
// one. Keys without an RSA part are passed over.
std::set<std::string> AbacosKeys(sim::Card& card) {
    std::set<std::string> keys;
    auto& os = AbacosOf(card);
    ForEachAbacosDF(os, os.Files().Root(), [&](const sim::abacos::Node& node) {
        for (const auto& [reference, key] : node.keys) {
            if (key.rsa) keys.insert(std::to_string(reference) + " " + sim::ToHex(key.rsa->modulus));
        }
    });
    return keys;
}

std::set<std::string> AbacosPins(sim::Card& card) {
    std::set<std::string> pins;
    auto& os = AbacosOf(card);
    ForEachAbacosDF(os, os.Files().Root(), [&](const sim::abacos::Node& node) {
        for (const auto& [reference, pin] : node.pins) {
            // The tries left are part of the entry, so a set taken after a failed verification
            // differs from one taken before, though the PIN's value is the same.
            pins.insert(std::to_string(reference) + " " + sim::ToHex(pin.value) + " " + std::to_string(pin.triesLeft));
        }
    });
    return pins;
}

// Visits files and directories alike, a directory before its contents, so the visitor has to sort
// out what it wants. Paths start below the directory first given: called with an empty path on the
// root, a file 0x4401 in a DF 0x5015 is reported as 50 15 44 01.
void Walk(sim::File& directory, const sim::Bytes& path,
          const std::function<void(sim::File&, const sim::Bytes&)>& visit) {
    for (sim::File& file : directory.children) {
        // A copy for each child, so that siblings do not inherit one another's ids.
        sim::Bytes at = path;
        at.push_back(static_cast<uint8_t>(file.id >> 8));
        at.push_back(static_cast<uint8_t>(file.id));
        visit(file, at);
        if (file.IsDirectory()) Walk(file, at, visit);
    }
}

/// The private-key EFs, which begin with the tag of q, and the key files' records of PINs and keys.
std::set<std::string> TimeCOSKeys(sim::Card& card) {
    constexpr uint8_t kPrimeQ = 0x71;
    std::set<std::string> keys;
    Walk(static_cast<sim::timecos::TimecosCard&>(card).Os().Files().Root(), {},
         [&](sim::File& file, const sim::Bytes& path) {
             // Emptiness is tested before the first byte is read. The entry holds the path and the
             // whole content, so a key file that was rewritten in part shows as a different key.
             if (!file.IsDirectory() && !file.content.empty() && file.content[0] == kPrimeQ) {
                 keys.insert(sim::ToHex(path) + " " + sim::ToHex(file.content));
             }
         });
    return keys;
}

std::set<std::string> TimeCOSPins(sim::Card& card) {
    std::set<std::string> pins;
    Walk(static_cast<sim::timecos::TimecosCard&>(card).Os().Files().Root(), {},
         [&](sim::File& file, const sim::Bytes& path) {
             if (file.id != sim::timecos::kKeyFile) return;
             // A key file may hold its data as records or as plain content, so both are looked at;
             // an empty one adds nothing.
             for (const sim::Bytes& record : file.records) pins.insert(sim::ToHex(path) + " " + sim::ToHex(record));
             if (!file.content.empty()) pins.insert(sim::ToHex(path) + " " + sim::ToHex(file.content));
         });
    return pins;
}

/// Each private key by its file and its prime p.
std::set<std::string> FeitianKeys(sim::Card& card) {
    constexpr uint8_t kPrimeP = 0x04;
    std::set<std::string> keys;
    for (const auto& [path, parts] : static_cast<sim::feitian::FeitianCard&>(card).Os().KeyParts()) {
        // A path with other parts but no p gives no entry, so the public parts of a pair alone do
        // not count as a held key.
        if (const auto p = parts.find(kPrimeP); p != parts.end())
            keys.insert(sim::ToHex(path) + " " + sim::ToHex(p->second));
    }
    return keys;
}

}  // namespace

// Two flags of this row steer PKCS15Card directly: without secret keys, Fill and both lists of
// writes leave them out, and losesOtherEntries makes RewritesDirectories true and
// KeepsOtherEntries false.
CardFamily AbacosFamily() {
    return {.name = "ABACOS",
            .makeBlankCard = [] { return sim::abacos::MakeBlankCard(); },
            .install = InstallAbacos,
            .application = [](sim::Card& card) -> sim::Application& { return AbacosOf(card); },
            .hasSecretKeys = false,
            .keyDeletion = "00e4",
            .keyRefusal = "00a4010c02a0",
            .labelsPairsAsOne = true,
            .hidesTriesOfAVerifiedPin = true,
            .heldKeys = AbacosKeys,
            .heldPins = AbacosPins,
            // Its ODF takes no write, and a file only content of its own size: a directory is made anew in its file.
            .losesOtherEntries = true};
}

// The rows differ in how far secret keys are tested. TimeCOS drops each step with them, while
// Feitian is merely marked as not deleting them, which takes "delete secret key" out of
// OtherWrites.
std::vector<CardFamily> TimeCOSPKCS15Families() {
    // TimeCOS keeps secret keys, but its card OS refuses to cipher with them.
    return {{.name = "TimeCOS",
             .makeBlankCard = [] { return sim::timecos::MakeBlankCard(); },
             .install = InstallTimeCOSPKCS15,
             .application = [](sim::Card& card) -> sim::Application& {
                 return static_cast<sim::timecos::TimecosCard&>(card).Os();
             },
             .hasSecretKeys = false,
             .keyDeletion = "00e4",
             .refusalEndsDeleteAll = false,
             .heldKeys = TimeCOSKeys,
             .heldPins = TimeCOSPins,
             .unblocksOnlyBlockedPins = true,
             .changesSOPin = false},
            {.name = "Feitian",
             .makeBlankCard = [] { return sim::feitian::MakeBlankCard(); },
             .install = InstallFeitianPKCS15,
             .userPin = kFeitianUserPin,
             .application = [](sim::Card& card) -> sim::Application& {
                 return static_cast<sim::feitian::FeitianCard&>(card).Os();
             },
             .deletesSecretKeys = false,
             .keyDeletion = "00e4",
             .refusalEndsDeleteAll = false,
             .heldKeys = FeitianKeys}};
}

std::vector<CardFamily> StarcosPKCS15Families() {
    CardFamily family = StarcosFamily("StarCOS3", InstallStarcos3PKCS15);
    // GrowingWrites builds its label from this many letters, so the number sets how far an entry
    // grows on this card. The AET row below is built apart and keeps the default.
    family.longLabel = 40;
    // Issued by the simulator with its demo key: nothing of ours personalises the AET layout.
    CardFamily aet = StarcosFamily("StarCOS3AET", [] {});
    aet.makeBlankCard = [] { return std::unique_ptr<sim::Card>(sim::starcos::IssueStarcos3Aet({.demoKey = false})); };
    aet.writesDirectoriesInPlace = true;
    aet.erasesKeysFirst = true;
    return {family, aet};
}

std::vector<CardFamily> AetFamilies() {
    // Issued by the simulator with its demo key, as the STARCOS 3.0 one.
    CardFamily starcos2 = Starcos2Family(
        "StarCOS2AET", [] { return std::unique_ptr<sim::Card>(sim::starcos::IssueStarcos2Aet()); }, [] {});
    CardFamily java = JavaFamily("JavaAET", {}, "full", [] {});
    java.makeBlankCard = [] { return sim::java::IssueJavaAet(); };
    java.application = Installed<sim::java::AetApplet>;
    java.hasSecretKeys = false;
    // Copied once java is complete, so that it takes over the missing secret keys and the empty
    // installation. Name, card maker and application have to be replaced together, since the
    // application's type must fit the card that was made.
    CardFamily records = java;
    records.name = "JavaAETRecords";
    records.makeBlankCard = sim::java::IssueJavaAetRecords;
    records.application = Installed<sim::java::AetRecordsApplet>;
    // It deletes no key, as STARCOS 2.x.
    records.deletesNothing = true;
    records.reusesKeyNumbers = true;
    // Their directories and values lie in files of fixed sizes, and each has the demo key.
    for (CardFamily* family : {&starcos2, &java, &records}) {
        // Set through pointers to the three variables, which has to happen before the return
        // copies them into the list.
        family->writesDirectoriesInPlace = true;
        // Raises the count that "delete all" expects to end, from 2 to 2 + 1 = 3.
        family->issuedKeys = 1;
    }
    return {starcos2, java, records};
}

// Three fields steer PKCS15Card here: deletesSecretKeysByPath makes SecretKeyName give the value's
// path instead of the key reference, desOnly picks TripleDES, and longLabel makes the growing
// writes use 100 letters.
std::vector<CardFamily> CardOSPKCS15Families() {
    return {{.name = "HiPathV4",
             .makeBlankCard = [] { return sim::cardos::MakeBlankCard(sim::cardos::kV4); },
             .install = InstallHiPath,
             .application = [](sim::Card& card) -> sim::Application& {
                 return static_cast<sim::cardos::CardOsCard&>(card).Os();
             },
             .deletesSecretKeysByPath = true,
             .desOnly = true,
             .longLabel = 100,
             .keyDeletion = "00e4",
             .heldKeys = CardOSChipKeys,
             .heldPins = CardOSChipPins}};
}

std::vector<CardFamily> PKCS15Families() {
    return {
        JavaFamily("Tarn", {}, "default"),
        JavaFamily("JcopT0", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41), .protocol = sim::Protocol::T0}),
        IASFamily("IAS", {}),
        IASFamily("IASOtherMakerT0", {.protocol = sim::Protocol::T0}, /*ofOtherMaker=*/true),
        AbacosFamily(),
    };
}

void PKCS15Card::Fill() {
    ImportKeyPair(SmallKey(), Named("key", "k"));
    // Has the pair's id "k", which ties it to the key and lets later writes name both by one id.
    WriteCertificate(SmallKey().Certificate("first"), "k", "certificate");
    token->WriteData(Blob("data"), Blob("application"), Blob("value"), false);
    // The secret key gets "s" as label and as id. A family without secret keys must skip this, and
    // the lists of writes test the same flag.
    if (family_.hasSecretKeys) ImportSecretKey(SecretCipher(), SecretValue(), "s");
}

// Call it on a filled card: the public key to relabel is picked now, from what the token lists at
// this moment, while the writes themselves run later.
std::vector<WritableCard::Write> PKCS15Card::GrowingWrites() {
    const std::string label(family_.longLabel, 'L');
    const Blob value(1000, 0x5A);
    // Carries a label and no CKA_ID, so an update with it names no new id. The copy below adds
    // CKA_PRIVATE for "hide data".
    const AttributeList relabelled = Named(label);
    AttributeList hidden = relabelled;
    hidden.SetBoolAttribute(CKA_PRIVATE, true);
    BlockCipherKeyInfoRecord record;
    record.label = label;

    // The imported pair's public key, or another's where the layout lists none for an imported pair: relabelling a
    // public key that is not there changes nothing and reports nothing.
    Blob publicKey;
    // Takes the first id and lets "k" replace it. With the ids x, k, y the choice goes from x to k
    // and stays there, as y is neither "k" nor met with an empty choice; with x, y it stays x. An
    // empty list leaves it empty, and the relabelling is then left out.
    for (size_t i = 0; i < token->GetPKCS15PuKeyObjCount(); ++i) {
        const Blob iD = token->GetPKCS15PuKeyObj(i)->iD;
        if (publicKey.empty() || iD == Blob("k")) publicKey = iD;
    }
    // The PrKDF may have grown for the half of a pair that was taken back: by one whole entry if it had no spare room.
    constexpr size_t kGrowth = 400;
    const auto showsKey = Showing(Filled::Key);
    const auto showsCertificate = Showing(Filled::Certificate);
    const auto showsData = Showing(Filled::Data);
    // The closures copy the label, value and attributes, because these locals are gone when a
    // write runs. FilledData is called inside them for the opposite reason: the object has to be
    // looked up in the token as it is then.
    std::vector<Write> writes = {
        {.name = "generate",
         .run = [=, this] { token->GenerateKeyPair(Named(label, "n"), relabelled, 1024); },
         .mayLeave = kGrowth,
         .keysLeft = KeysLeft()},
        {.name = "import",
         .run = [=, this] { ImportKeyPair(SmallKey(), Named(label, "n")); },
         .mayLeave = kGrowth,
         .keysLeft = KeysLeft()},
        {.name = "relabel key",
         .run = [=, this] { token->ChangePrivKeyLabel(Blob("k"), Blob(label)); },
         .shows = showsKey},
        {.name = "rename key",
         .run = [=, this] { token->UpdatePrKeyInfo(Blob("k"), Named(label, "n")); },
         .shows = showsKey},
        {"write certificate", [=, this] { WriteCertificate(value, "n", label); }},
        {.name = "update certificate",
         .run = [=, this] { token->UpdateCertificate(value, Blob("k"), &relabelled); },
         .shows = showsCertificate},
        {.name = "relabel certificate",
         .run = [=, this] { token->UpdateCertificateAttributes(Blob("k"), relabelled); },
         .shows = showsCertificate},
        {"write data", [=, this] { token->WriteData(Blob(label), {}, value, true); }},
        {.name = "grow data",
         .run = [=, this] { UpdateData(FilledData(), value, &relabelled, true); },
         .shows = showsData},
        {.name = "shrink data",
         .run = [=, this] { UpdateData(FilledData(), Blob("v"), &relabelled, true); },
         .shows = showsData},
        {.name = "hide data", .run = [=, this] { UpdateData(FilledData(), {}, &hidden, false); }, .shows = showsData},
    };
    if (!publicKey.empty()) {
        // The id is given to Showing explicitly, because its default "k" would be wrong where
        // another pair's public key was chosen.
        writes.push_back({.name = "relabel public key",
                          .run = [=, this] { token->ChangePubKeyLabel(publicKey, Blob(label)); },
                          .shows = Showing(Filled::PublicKey, publicKey)});
    }
    // EC generation is reached through the JCOP token class. The cast throws for another class, so
    // the card flag may be set on such tokens only.
    if (token->GetCardFlag()) {
        writes.push_back({"generate EC key",
                          [=, this] {
                              dynamic_cast<PKCS15JCOPToken&>(*token).GenerateECCKeyPair(Named(label, "n"), relabelled,
                                                                                        kECBits);
                          },
                          kGrowth});
    }
    // Families without secret keys end here; what follows would find none to relabel.
    if (!family_.hasSecretKeys) return writes;
    writes.push_back({"import secret key", [=, this] { ImportSecretKey(SecretCipher(), SecretValue(), label); }});
    // Reads the reference of the first listed secret key when it runs, so one has to be listed by
    // then. The record brings the long label and is otherwise as its constructor left it.
    writes.push_back(
        {.name = "relabel secret key",
         .run = [=, this] { token->UpdateBlockCipherKeyInfo(token->GetPKCS15SecretKeyObj(0)->keyReference, record); },
         .shows = Showing(Filled::SecretKey)});
    return writes;
}

std::vector<WritableCard::Write> PKCS15Card::OtherWrites() {
    const auto showsKey = Showing(Filled::Key);
    const auto showsCertificate = Showing(Filled::Certificate);
    const auto showsData = Showing(Filled::Data);
    // These writes shrink, replace or delete what Fill wrote: the label "key", for one, goes from
    // three letters to the single "K". KeysEnded and KeysKept turn the plain counts into what the
    // family is expected to do with deleted keys.
    std::vector<Write> writes = {
        {.name = "shorten label",
         .run = [this] { token->ChangePrivKeyLabel(Blob("k"), Blob("K")); },
         .shows = showsKey},
        {.name = "overwrite certificate",
         .run = [this] { token->UpdateCertificate(Blob(300, 0x5A), Blob("k"), nullptr); },
         .shows = showsCertificate},
        {.name = "delete certificate",
         .run = [this] { token->DeleteCertificate(Blob("k")); },
         .deletes = true,
         .shows = showsCertificate},
        {.name = "delete data",
         .run = [this] { pkcs15::DeleteData(*token, FilledData()); },
         .deletes = true,
         .shows = showsData},
        // While its private key shows: a public key that a failure leaves alone stays where the layout keeps the
        // public keys on the card.
        {.name = "delete key",
         .run = [this] { token->DeleteKeyPair(Blob("k")); },
         .keysEnded = KeysEnded(1),
         .keysKept = KeysKept(1),
         .deletes = true,
         .shows = showsKey},
        {.name = "delete all",
         .run = [this] { token->DeleteAll(); },
         .keysEnded = KeysEnded(2 + family_.issuedKeys),
         .keysKept = KeysKept(2 + family_.issuedKeys),
         .deletes = true},
    };
    // Both flags are needed: the first says that Fill imported a secret key at all, the second
    // that the card can delete it. The name is worked out when the write runs, from the key listed
    // then.
    if (family_.hasSecretKeys && family_.deletesSecretKeys)
        writes.push_back({.name = "delete secret key",
                          .run = [=, this] { token->DeleteSecretKey(SecretKeyName()); },
                          .deletes = true,
                          .shows = Showing(Filled::SecretKey)});
    return writes;
}

// The number picks the key and becomes its id, while the label is "other" each time. WriteKey(3)
// gives the id "3", so these pairs never meet the "k" of Fill.
void PKCS15Card::WriteKey(size_t number) {
    ImportKeyPair(SmallKey(number), Named("other", std::to_string(number)));
}

std::vector<std::string> PKCS15Card::Inventory() {
    std::vector<std::string> lines;
    // Takes the token's getter as a member pointer, so one loop serves six kinds of objects of
    // different types. The kind begins the line and keeps equal encodings apart, such as a
    // certificate listed as trusted too.
    const auto list = [&](const std::string& kind, size_t count, auto get) {
        for (size_t i = 0; i < count; ++i) {
            const auto object = (token.get()->*get)(i);
            lines.push_back(kind + " " + blob2hex(object->Export()));
            // Decided at compile time for each object type: where ReadValue accepts it, the value
            // is read and added, so a changed value shows even if its directory entry is the same.
            // The other kinds show their entry alone.
            if constexpr (requires { pkcs15::ReadValue(*token, *object); }) {
                lines.back() += " = " + blob2hex(pkcs15::ReadValue(*token, *object));
            }
        }
    };
    list("private key", token->GetPKCS15PrKeyObjCount(), &PKCS15Token::GetPKCS15PrKeyObj);
    list("public key", token->GetPKCS15PuKeyObjCount(), &PKCS15Token::GetPKCS15PuKeyObj);
    list("secret key", token->GetPKCS15SecretKeyObjCount(), &PKCS15Token::GetPKCS15SecretKeyObj);
    list("certificate", token->GetPKCS15CertObjCount(), &PKCS15Token::GetPKCS15CertObj);
    list("trusted", token->GetPKCS15TrustedCertObjCount(), &PKCS15Token::GetPKCS15TrustedCertObj);
    list("data", token->GetPKCS15DataObjCount(), &PKCS15Token::GetPKCS15DataObj);
    // The token's keys are listed beside the private key objects, so a difference between the two
    // lists shows up. The cast throws if a key has no PKCS#15 name.
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        lines.push_back("token key " + blob2hex(dynamic_cast<PKCS15KeyName&>(token->GetTokenKey(i)).GetKeyID()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void PKCS15Card::UpdateData(const PKCS15DataObject& object, const Blob& value, const AttributeList* attributes,
                            bool writeValue) {
    // The member hides the free function of the same name, so the call has to be qualified.
    pkcs15::UpdateData(*token, object, value, attributes, writeValue);
}

std::shared_ptr<const PKCS15DataObject> PKCS15Card::FindFilledData() const {
    for (size_t i = 0; i < token->GetPKCS15DataObjCount(); ++i) {
        // Found by the application name, which the writes above leave alone, and not by the label,
        // which several of them change. The first match wins.
        if (token->GetPKCS15DataObj(i)->applicationName == Blob("application")) return token->GetPKCS15DataObj(i);
    }
    return nullptr;
}

const PKCS15DataObject& PKCS15Card::FilledData() const {
    const auto object = FindFilledData();
    // Showing takes a missing object as an answer, but a write cannot go on without one, so here
    // it is an error with a message instead of a null dereference.
    if (!object) throw std::runtime_error("the filled card's data object is not listed");
    // The local pointer ends with this return, so the reference is good only while the token still
    // holds the object.
    return *object;
}

std::function<bool()> PKCS15Card::Showing(Filled what, const Blob& iD) const {
    // Nothing is looked up yet: each call of the closure asks the token anew, so it can be used
    // before and after a write or a reopening. The id is captured by copy, which it must be, as
    // the default argument is a temporary that ends with the call to Showing.
    return [=, this] {
        const auto lists = [&](size_t count, auto get) {
            for (size_t i = 0; i < count; ++i) {
                // Compares ids alone, so it stays true after a write that changes the label or the
                // value.
                if ((token.get()->*get)(i)->iD == iD) return true;
            }
            return false;
        };
        switch (what) {
            case Filled::Key:
                return lists(token->GetPKCS15PrKeyObjCount(), &PKCS15Token::GetPKCS15PrKeyObj);
            case Filled::PublicKey:
                return lists(token->GetPKCS15PuKeyObjCount(), &PKCS15Token::GetPKCS15PuKeyObj);
            case Filled::Certificate:
                return lists(token->GetPKCS15CertObjCount(), &PKCS15Token::GetPKCS15CertObj);
            // The id is not used for data, which goes by its application name, nor for secret
            // keys, where any listed one will do.
            case Filled::Data:
                return FindFilledData() != nullptr;
            case Filled::SecretKey:
                return token->GetPKCS15SecretKeyObjCount() > 0;
        }
        // Reached only with a value outside the enumeration; the closure needs a result on that
        // path as well.
        return false;
    };
}

void PKCS15Card::ImportKeyPair(const OpenSslKey& key, const AttributeList& attributes) {
    // Both halves get the same attributes, so one id finds the private key and, where the layout
    // lists it, the public key.
    token->ImportRSAKeyPairCRT(attributes, attributes, key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                               key.Number("d"), key.Number("e"));
}

void PKCS15Card::WriteCertificate(const Blob& certificate, std::string_view iD, std::string_view label) {
    token->WriteCertificate(certificate, Blob(iD), Blob(label));
}

std::string PKCS15Card::SecretCipher() const {
    // Must choose by the same flag as SecretValue, or the cipher and the key would not fit each
    // other.
    return family_.desOnly ? "TripleDES" : "AES";
}

Blob PKCS15Card::SecretValue() const {
    // The TripleDES value has 32 hex digits, thus 16 bytes: two different DES keys of 8 bytes.
    return hex2blob(family_.desOnly ? "0123456789abcdeffedcba9876543210" : kAesKey);
}

void PKCS15Card::ImportSecretKey(const std::string& cipher, const Blob& value, std::string_view label) {
    BlockCipherKeyInfoRecord record;
    record.label = label;
    record.cipherName = cipher;
    // Counted in bytes, not bits: 16 for the TripleDES value. It is taken from the value, so the
    // two cannot disagree.
    record.keyLength = static_cast<uint32_t>(value.size());
    // The label serves as id too, so secret keys imported under different labels get different
    // ids.
    record.attributes = Named(label, label);
    token->ImportSecretKey(record, value);
}

void ExpectGeneratedPairObjects(const PKCS15Token& token, bool publicKeyHasReference) {
    // A failed ASSERT leaves this function alone and the calling test goes on. These two have to
    // precede the reads at index 0.
    ASSERT_GE(token.GetPKCS15PrKeyObjCount(), 1u);
    ASSERT_GE(token.GetPKCS15PuKeyObjCount(), 1u);
    const auto privateKey = token.GetPKCS15PrKeyObj(0);
    const auto publicKey = token.GetPKCS15PuKeyObj(0);
    EXPECT_EQ(privateKey->flags, hex2blob("06C0"));
    EXPECT_EQ(privateKey->authId, Blob{0x01});
    EXPECT_EQ(privateKey->usage, hex2blob("0264"));
    EXPECT_EQ(privateKey->accessFlags, hex2blob("03B8"));
    EXPECT_THAT(privateKey->native, testing::IsEmpty());
    EXPECT_EQ(publicKey->flags, hex2blob("0640"));
    EXPECT_THAT(publicKey->authId, testing::IsEmpty());
    EXPECT_EQ(publicKey->usage, hex2blob("018A"));
    EXPECT_EQ(publicKey->native, Blob{0x00});
    EXPECT_EQ(publicKey->accessFlags, hex2blob("0308"));
    EXPECT_EQ(privateKey->keyReference.size(), 1u);
    // The loop below pairs the lists by index, so they must be equally long and in the same order.
    // Without this check a shorter public key list would be read past its end.
    ASSERT_EQ(token.GetPKCS15PrKeyObjCount(), token.GetPKCS15PuKeyObjCount());
    for (size_t i = 0; i < token.GetPKCS15PrKeyObjCount(); ++i) {
        const Blob reference = token.GetPKCS15PrKeyObj(i)->keyReference;
        // Where the layout gives public keys no reference, it has to be empty, not just different.
        // The index is printed to tell which pair failed.
        EXPECT_EQ(token.GetPKCS15PuKeyObj(i)->keyReference, publicKeyHasReference ? reference : Blob()) << i;
    }
    for (const auto& key : {privateKey, publicKey}) {
        // 0400 is 1024 as two big-endian bytes, so a pair generated with another size fails here.
        EXPECT_EQ(key->modulusLength, hex2blob("0400"));
        EXPECT_EQ(key->keyInfoReference, Blob{0x01});
    }
}

Blob ValueObjectAt(bool certificate, const Blob& path) {
    // The hex digits as text: a path of two bytes gives a name of four characters. Different paths
    // get different names, so several such objects can be told apart.
    const Blob name(blob2hex(path));
    if (!certificate) {
        // A data object gets just the label and the path; the certificate below has an id as well,
        // which Showing, for one, looks for.
        PKCS15DataObject object;
        object.label = name;
        object.path().efidOrPath = path;
        return object.Export();
    }
    PKCS15CertificateObject object;
    object.label = name;
    object.iD = name;
    object.path().efidOrPath = path;
    return object.Export();
}

AttributeList Named(std::string_view label, std::string_view iD) {
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, Blob(label));
    // An empty id leaves the attribute out instead of setting it to an empty value, so a list made
    // from a label alone says nothing about the id.
    if (!iD.empty()) attributes.SetAttribute(CKA_ID, Blob(iD));
    return attributes;
}

}  // namespace test
