// Those of the KeyCommands that make, import and register certificates.

#include "manager/shell/certificate_files.h"
#include "manager/shell/certificate_store.h"
#include "manager/shell/commands/item_data.h"

namespace manager {

using platform::Scope;

// The wizard works on a clone, so the node's own key stays with its node. Once the wizard has run
// the answer is true, however it ended.
bool KeyCommands::RequestCertificate() {
    const std::optional<KeyPlace> place = GetSelectedPlace();
    const tul::IKey* key = place ? PrepareKey(*place->pair->privateKey, Command::RequestCertificate) : nullptr;
    if (!key) return false;
    GetPrompts().RunRequestWizard(*key->Clone(), options.surnameRequired);
    return true;
}

// Everything that can stop the command comes before the wizard: the selection, the family's hook,
// the key and the question about an existing certificate. A refusal at that question counts as a
// cancel and gives true, while a refusing hook gives false.
bool KeyCommands::CreateSelfSignedCertificate() {
    const std::optional<KeyPlace> place = GetSelectedPlace();
    if (!place || (options.beforeWritingCertificate && !options.beforeWritingCertificate())) return false;
    const tul::IKey* key = PrepareKey(*place->pair->privateKey, Command::CreateSelfSignedCertificate);
    if (!key) return false;
    if (!MayReplaceCertificate(*place->pair)) return true;

    const std::optional<Blob> certificate =
        GetPrompts().RunSelfSignWizard(*key->Clone(), options.surnameRequired, options.selfSignedAlternativeName);
    // No certificate from the wizard means that nothing is to be written, which counts as done.
    // False comes only from a failed replacement.
    return !certificate || ReplaceCertificate(*place, *certificate, CertificateOrigin::SelfSigned);
}

// Decodes the whole file before the first write, so a file that can't be decoded leaves the card
// untouched. Writing has no such guard: if the second of three certificates fails, the first stays
// on the card and the third is not tried.
bool KeyCommands::ImportCertificate(tzToken& token) {
    if (options.beforeWritingCertificate && !options.beforeWritingCertificate()) return false;
    const std::optional<std::string> path =
        GetPrompts().ChooseFile("Choose a certificate", "Certificates (.cer,.p7b)|*.cer;*.p7b|All files (*.*)|*.*");
    if (!path) return true;
    if (!IsExistingFile(*path)) return itemData_.Fail("File not found");

    constexpr char kNotImported[] = "Error importing certificate.";
    std::vector<Blob> certificates;
    try {
        certificates = DecodeCertificateFiles(*path);
    } catch (const tul::Exception& error) {
        // The library's own words say what is wrong with the file; only a failure without them gets ours.
        return itemData_.Fail(error.what());
    } catch (const std::exception&) {
        return itemData_.Fail(kNotImported);
    }
    // This has to come before the resize below, which would turn an empty list into one empty
    // certificate and have it placed.
    if (certificates.empty()) return itemData_.Fail(kNotImported);
    // Keeps only the first certificate that the decoder gave: a bundle of three shrinks to one.
    if (!options.importWholeBundle) certificates.resize(1);
    for (const Blob& certificate : certificates) {
        const Outcome outcome = PlaceCertificate(token, certificate);
        // Declined ends the import with true, like a cancel, and Failed with false. Either way the
        // remaining certificates are left out.
        if (outcome != Outcome::Done) return outcome == Outcome::Declined;
    }
    return true;
}

// A certificate that matches a key on the token goes into that key's container; any other is
// stored as an object of its own in the certificate folder, unless the options allow imports only
// beside keys. Failed always leaves an error text, Declined sets none.
KeyCommands::Outcome KeyCommands::PlaceCertificate(tzToken& token, const Blob& certificate) {
    if (const std::optional<KeyPlace> place = token.FindContainerForCertificate(certificate)) {
        if (options.mayImportInto && !options.mayImportInto(*place->container)) return Outcome::Declined;
        if (!MayReplaceCertificate(*place->pair)) return Outcome::Declined;
        if (!ReplaceCertificate(*place, certificate, CertificateOrigin::Imported)) return Outcome::Failed;
        // Comes after the write, so that the pair is looked at with its new certificate and not
        // the one it replaced.
        if (options.offerAfterImport) OfferRegistrationAfterImport(*place->container, *place->pair);
        return Outcome::Done;
    }
    if (options.importsOnlyBesideKeys) return Outcome::Declined;
    const ProgressWindow progress(GetPrompts());
    CertificateNode* node = token.AddCertificate(certificate);
    if (!node) {
        // Fail only records the token's reason here; the caller learns of the failure from the
        // outcome.
        itemData_.Fail(token);
        return Outcome::Failed;
    }
    // On a card with fixed places for certificates, this one may have replaced another.
    GetTree().Delete(*node);
    GetTree().AppendObject(token.GetCertificateFolder(), *node);
    return Outcome::Done;
}

// A pair without a certificate passes without a question, since nothing would be lost.
bool KeyCommands::MayReplaceCertificate(const KeyPair& pair) {
    return !pair.certificate ||
           GetPrompts().Confirm("The private key has already one certificate.\nDo you wish to replace it?");
}

// Deletes the old certificate, writes the new one and then shows what the container holds, also
// after a failure. The old one is gone before the new one is written, so a failed write can leave
// the pair with none.
bool KeyCommands::ReplaceCertificate(const KeyPlace& place, const Blob& certificate, CertificateOrigin origin) {
    ContainerNode& container = *place.container;
    KeyPair& pair = *place.pair;
    const ProgressWindow progress(GetPrompts());
    // The tree's item points to the certificate's node, so it has to go before the container
    // deletes that certificate.
    if (pair.certificate) GetTree().Delete(*pair.certificate);
    // The texts read below must come from this replacement, not from an earlier operation on the
    // container.
    container.ClearErrorText();
    // A pair without a certificate has room at once. If the deletion fails, hasRoom is false and
    // the write is skipped.
    const bool hasRoom = container.Attempt([&] { return !pair.certificate || container.DeleteCertificate(pair); });
    const bool written =
        hasRoom && container.Attempt([&] { return container.WriteCertificate(pair, certificate, origin); });
    // Whichever certificate the container has now.
    itemData_.AddContainerChildren(container);

    if (written) return true;
    // The container's own text stands alone if the deletion failed, or if an import failed with a
    // reason. Other failures get the general sentence below: a self-signed certificate refused
    // with "Card full" gives "Error writing the certificate", then "Card full" on a second line.
    // An import that failed without a reason gives the sentence alone.
    if (!hasRoom || (origin == CertificateOrigin::Imported && !container.GetErrorText().empty())) {
        return itemData_.Fail(container);
    }
    const std::string reason = container.GetErrorText().empty() ? "" : '\n' + Translate(container.GetErrorText());
    return itemData_.Fail(Translate("Error writing the certificate") + reason);
}

// False means that nothing was tried, because no certificate is selected or it has no private key
// beside it. Once AddToStore is reached the answer is true even if the store refuses, as
// AddToStore tells the user itself.
bool KeyCommands::RegisterCertificate(Scope scope) {
    auto* certificate = itemData_.GetSelected<CertificateNode>(TypeName::Certificate);
    if (!certificate) return itemData_.Fail("No certificate object.");
    if (IsCertificateInMyStore(scope, certificate->GetValue()) &&
        !GetPrompts().Confirm("The selected Certificate is already registered.\nDo you wish to replace it?")) {
        return true;
    }
    // Outside a container a certificate has no key to be registered with either.
    auto* container = dynamic_cast<ContainerNode*>(GetTree().GetSelectedParentObject());
    // The cast gives null for a parent that is no container, such as the certificate folder, so
    // the first test covers that case.
    if (!container || !container->ContainerHasPrivateKeyFor(*certificate)) {
        return itemData_.Fail("The certificate has no private key.");
    }
    AddToStore(scope, *certificate, *container);
    return true;
}

// To be called only while a token is open. It goes through the pairs of the containers, so
// certificates in the token's certificate folder are not offered.
void KeyCommands::RegisterCertificates() {
    for (const auto& container : itemData_.GetToken()->GetContainers()) {
        for (const KeyPair& pair : container->GetPairs()) {
            if (pair.certificate) OfferCertificateRegistration(*pair.certificate, *container);
        }
    }
}

void KeyCommands::OfferCertificateRegistration(CertificateNode& certificate, ContainerNode& container) {
    // A certificate whose value is empty or can't be read is offered too, and its registration then fails.
    if (!container.ContainerHasPrivateKeyFor(certificate)) return;
    // One that is registered already is passed over in silence, whereas RegisterCertificate asks
    // whether to replace it.
    if (IsCertificateInMyStore(Scope::User, certificate.GetValue())) return;
    if (GetPrompts().Confirm(Translate("Do you wish to register the certificate? \n") + certificate.GetLabel())) {
        AddToStore(Scope::User, certificate, container);
    }
}

// Reports success or failure in a message and sets no error text, so a failed registration does
// not make the import or login before it look failed. The provider's name comes from the reader
// and the container's name from the card; the store entry needs both to lead to the key.
void KeyCommands::AddToStore(Scope scope, CertificateNode& certificate, ContainerNode& container) {
    const std::string cspName = itemData_.GetSlot()->GetCspName();
    if (cspName.empty()) {
        GetPrompts().ShowError("CSP Provider name not found.");
    } else if (AddCertificateToMyStore(scope, certificate.GetValue(), container.GetName(), cspName)) {
        GetPrompts().ShowInfo("The selected Certificate\nwas successfully registered.");
    } else {
        GetPrompts().ShowError("The selected Certificate cannot be registered.");
    }
}

}  // namespace manager
