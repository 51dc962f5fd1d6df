#include "manager/families/acos/item_data.h"

#include "manager/families/acos/profile_creation.h"
#include "manager/families/acos/token.h"

namespace manager {

ACzrItemData::ACzrItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
    options.privateKeyTest = &TestRsaOrEcKey;
}

bool ACzrItemData::CreateTokenProfile() {
    return AcosProfileCreation(*this).Run();
}

KeyAlgorithmTable ACzrItemData::GetKeyPairAlgorithms() const {
    const auto* token = dynamic_cast<const ACzrToken*>(GetToken());
    if (!token) throw tul::SmartcardException(kUnsupportedFunction, "ACzrItemData::GetKeyPairAlgorithms");
    if (const auto* twoApplications = dynamic_cast<const ACzrECCToken*>(token);
        twoApplications && twoApplications->HasECCApplication()) {
        return {{"ECC", {"192", "224", "256"}}, {"RSA", {"1024", "2048"}}};
    }
    if (token->CardSupportsECC()) return {{"ECC", {"160", "192", "256"}}};
    return {{"RSA", {"1024"}}};
}

ACOSeduItemData::ACOSeduItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands = {Command::RegisterCertificate, Command::RequestCertificate, Command::CreateSelfSignedCertificate,
                        Command::ImportCertificate};
    options.surnameRequired = false;
}

}  // namespace manager
