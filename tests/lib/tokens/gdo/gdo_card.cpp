/*
 * Makes, fills, changes and lists a simulated GDO card for tests that work on any writable card.
 * `Fill` writes a key and its certificate and remembers their identifiers. `FilledKey` and
 * `FilledCertificate` search for these anew on each call, so they still work after `Reopen` has
 * replaced the token and its objects. The writes in `OtherWrites` act on that pair and need `Fill`
 * to have run, while those in `GrowingWrites` only add objects.
 */
#include "tests/lib/tokens/gdo/gdo_card.h"

#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/gdo.h"

namespace test {

using namespace tul;

namespace {

/// A key or a certificate may leave its directory or file behind when the card refuses a later command.
constexpr size_t kRoomOfAnUnfinishedObject = 2000;

// The key is given by its modulus and both exponents, without the prime factors.
std::unique_ptr<IKey> SoftwareKey(const OpenSslKey& key) {
    auto software = KeyReg::CreateKey("RSA");
    software->SetParam(KeyParam::Modulus, key.SignedNumber("n"));
    software->SetParam(KeyParam::PublicKey, key.SignedNumber("e"));
    software->SetParam(KeyParam::PrivateKey, key.SignedNumber("d"));
    return software;
}

// Serves right after a write, when the new key is the last one listed. The list must not be empty,
// or the index would wrap around.
M4SiemensKey& LastKey(M4SiemensProfile& token) {
    return dynamic_cast<M4SiemensKey&>(token.GetTokenKey(token.GetTokenKeyCount() - 1));
}

}  // namespace

// A listed key may have no directory object, so that is tested before its identifier is compared.
M4SiemensKey* GdoCard::FilledKey() {
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        auto& key = dynamic_cast<M4SiemensKey&>(token->GetTokenKey(i));
        if (key.GetObject() && key.GetObject()->GetAttribute(gdo::kId) == filledKey_) return &key;
    }
    return nullptr;
}

// Without a certificate sequence the loop does not run and the result is null. Freed objects stay
// in the sequence, so those not in use are passed over.
GDOBaseObject* GdoCard::FilledCertificate() {
    const GDOObjectSequence* certificates = token->FindSequence(gdo::kCertificates);
    for (size_t o = 0; certificates && o < certificates->GetCount(); ++o) {
        GDOBaseObject& object = certificates->GetGDOObject(o);
        if (object.IsInUse() && object.GetAttribute(gdo::kId) == filledCertificate_) return &object;
    }
    return nullptr;
}

// Turns a missing target into an error with a clear text, where a write would otherwise
// dereference null.
M4SiemensKey& GdoCard::Filled(M4SiemensKey* key) {
    if (!key) throw std::runtime_error("the filled card's key is not listed");
    return *key;
}

GDOBaseObject& GdoCard::Filled(GDOBaseObject* certificate) {
    if (!certificate) throw std::runtime_error("the filled card's certificate is not listed");
    return *certificate;
}

CardFamily GdoFamily() {
    return {.name = "Gdo",
            .makeBlankCard =
                [] {
                    auto card = sim::cardos::MakeBlankCard(sim::cardos::kM401);
                    // The card is issued complete with its content, which is why `install` has
                    // nothing left to do.
                    sim::cardos::gdo::Issue(*card);
                    return std::unique_ptr<sim::Card>(std::move(card));
                },
            .install = [] {},
            .application = [](sim::Card& card) -> sim::Application& {
                // The cast is unchecked and holds for cards made by `makeBlankCard` above.
                return static_cast<sim::cardos::CardOsCard&>(card).Os();
            },
            .hasSecretKeys = false,
            .maxRsaBits = 1024,
            .heldKeys = CardOSChipKeys,
            .heldPins = CardOSChipPins};
}

// Lists the directory object by object, freed ones included, and then the token's own certificates
// and keys, so a token list that disagrees with the directory shows. A line starting with "18/1"
// is the second object of the sequence of type 18.
std::vector<std::string> GdoCard::Inventory() {
    std::vector<std::string> lines;
    const CardOSM4_GDO& directory = token->GetGDO();
    for (size_t s = 0; s < directory.GetCount(); ++s) {
        const GDOObjectSequence& sequence = directory.GetSequence(s);
        for (size_t o = 0; o < sequence.GetCount(); ++o) {
            lines.push_back(std::to_string(sequence.Type()) + "/" + std::to_string(o) + " " +
                            blob2hex(sequence.GetGDOObject(o).Export()));
        }
    }
    for (size_t i = 0; i < token->GetCertificateCount(); ++i) {
        lines.push_back("certificate " + blob2hex(token->GetCertificate(i).value));
    }
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        const auto& key = dynamic_cast<const M4SiemensKey&>(token->GetTokenKey(i));
        lines.push_back("token key " + blob2hex(key.GetObject()->GetAttribute(gdo::kId)));
    }
    return lines;
}

// The key comes first because the certificate is written for it, and its identifier must be stored
// before `FilledKey` can find it.
void GdoCard::Fill() {
    token->WriteKey(*SoftwareKey(SmallKey()));
    filledKey_ = LastKey(*token).GetObject()->GetAttribute(gdo::kId);
    const Blob certificate = SmallKey().Certificate("filled");
    token->WriteCertificate(certificate, FilledKey());
    const GDOObjectSequence& certificates = *token->FindSequence(gdo::kCertificates);
    // The new certificate is recognised by its content, since the write's result names no object.
    // Objects not in use are skipped before anything is read.
    for (size_t o = 0; o < certificates.GetCount(); ++o) {
        const GDOBaseObject& object = certificates.GetGDOObject(o);
        if (object.IsInUse() && token->ReadCertificate(object) == certificate) {
            filledCertificate_ = object.GetAttribute(gdo::kId);
        }
    }
}

void GdoCard::WriteKey(size_t number) {
    token->WriteKey(*SoftwareKey(SmallKey(number)));
}

// The actions capture `this` and look at `token` only when they run. The card may be reopened
// between them but must outlive them.
std::vector<WritableCard::Write> GdoCard::GrowingWrites() {
    return {
        {"generate",
         [this] {
             auto key = token->NewKey(KeyKind::Private);
             // The new key carries the user PIN itself, so the generation does not count on an
             // earlier verification.
             key->SetParam(KeyParam::Pin, Blob(kUserPin));
             key->Generate(nullptr);
         },
         kRoomOfAnUnfinishedObject},
        {"import", [this] { WriteKey(1); }, kRoomOfAnUnfinishedObject},
        {"certificate", [this] { token->WriteCertificate(SmallKey(2).Certificate("another"), nullptr); },
         kRoomOfAnUnfinishedObject},
        // Its file, which a failure may have left in the free object, is too short for the next certificate.
        {.name = "certificate, then a longer one",
         .run = [this] { token->WriteCertificate(SmallKey(2).Certificate("another"), nullptr); },
         .mayLeave = kRoomOfAnUnfinishedObject,
         .again = [this] { token->WriteCertificate(SmallKey(2).Certificate("another, and longer"), nullptr); }},
    };
}

// `shows` tells whether the filled object is still listed. The issued card brings one key and
// `Fill` adds another, so deleting the filled key leaves one.
std::vector<WritableCard::Write> GdoCard::OtherWrites() {
    return {
        {.name = "relabel",
         .run =
             [this] {
                 M4SiemensKey& key = Filled(FilledKey());
                 // The key's present reference is handed back in, so that only the label changes.
                 token->RelabelKeyObject(*key.GetObject(), Blob("renamed"), key.GetKeyReference());
             },
         .shows = [this] { return FilledKey() != nullptr; }},
        {.name = "delete certificate",
         .run = [this] { token->DeleteObjectFile(Filled(FilledCertificate())); },
         .deletes = true,
         .shows = [this] { return FilledCertificate() != nullptr; }},
        {.name = "delete key",
         .run = [this] { token->DeleteKey(Filled(FilledKey())); },
         .keysEnded = 1,
         .keysKept = 1,
         .deletes = true,
         .shows = [this] { return FilledKey() != nullptr; }},
    };
}

}  // namespace test
