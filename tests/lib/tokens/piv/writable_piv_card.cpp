/*
 * Runs a simulated PIV card through its token: fills it, offers lists of writes and lists what the
 * card then holds. Reopen has to come first, since the other methods go through token_; the
 * constructor in the header sees to that. The administration key is read out of the simulated
 * applet, not kept here. The write closures hold the card object, so a list must not outlive it.
 */
#include "tests/lib/tokens/piv/writable_piv_card.h"

#include "sim/java/piv_applet.h"
#include "sim/piv/standard_card.h"
#include "tests/support/piv_card.h"

namespace test {

using namespace tul;

std::vector<CardFamily> PIVFamilies() {
    CardFamily ours = JavaFamily("Ours", {}, "piv", [] { InstallJavaPIV(); });
    ours.application = Installed<sim::java::PivApplet>;
    const CardFamily standard{
        .name = "StandardT0",
        .makeBlankCard = [] { return sim::piv::MakeUnissuedCard(sim::Protocol::T0); },
        .install = [] {},
        .application = [](sim::Card& card) -> sim::Application& { return static_cast<sim::NativeCard&>(card).App(); },
        .tables = "piv"};
    return {ours, standard};
}

// Throws if the applet holds no such key, which is why Reopen asks first.
Blob PIVCard::AdministrationKey() {
    return Blob(Application().Keys().at(sim::piv::kAdministrationKey).secret->value);
}

PIVToken& PIVCard::Reopen() {
    PIVToken& token = ReopenAs(token_);
    // An installation that a pull cut short after the PINs may have left the applet without its administration key.
    if (Application().Keys().contains(sim::piv::kAdministrationKey)) token.SetAdminKey(AdministrationKey());
    return token;
}

std::vector<std::string> PIVCard::Inventory() {
    std::vector<std::string> lines{"image " + blob2hex(token_->ReadDataObject(piv::object::FacialImage))};
    for (size_t i = 0; i < token_->GetTokenKeyCount(); ++i) {
        const auto& key = dynamic_cast<const PIVTokenKey&>(token_->GetTokenKey(i));
        lines.push_back("key " + blob2string(key.GetLabel()) + " " + blob2hex(key.GetCertificate()));
    }
    // Sorted, so two inventories compare equal in whatever order the token lists its keys.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void PIVCard::Fill() {
    Generate("key");
    // Goes to key 0, so the key has to be generated first.
    token_->WriteCertificate(SmallKey().Certificate("first"), &token_->GetTokenKey(0));
    WriteFacialImage(10);
}

std::vector<WritableCard::Write> PIVCard::GrowingWrites() {
    // Made once and copied into the closure, which runs after this local is gone.
    const Blob certificate = SmallKey().Certificate("the second one");
    return {
        {"generate", [this] { Generate("new"); }},
        {"write certificate", [=, this] { token_->WriteCertificate(certificate, &token_->GetTokenKey(0)); }},
        {"relabel key", [this] { token_->WriteKeyInfo(0x9A06, Blob("relabelled"), Blob("r")); }},
        {"grow data", [this] { WriteFacialImage(1000); }},
    };
}

std::vector<WritableCard::Write> PIVCard::OtherWrites() {
    // The label picks the slot of that name instead of a free one, so one earlier key ends.
    return {{.name = "replace key", .run = [this] { Generate("PIV Authentication"); }, .keysEnded = 1}};
}

void PIVCard::Generate(const std::string& label) {
    PrivateKeyInfoRecord record;
    record.label = label;
    token_->GenerateKeyPair(record, {}, 1024);
}

void PIVCard::WriteFacialImage(size_t size) {
    token_->WriteDataObjectContent(AdministrationKey(), piv::object::FacialImage, Blob(size, 0x5A));
}

}  // namespace test
