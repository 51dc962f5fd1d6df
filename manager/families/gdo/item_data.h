#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/gdo/profile_creation.h"
#include "manager/families/generic/item_data.h"

namespace manager {

/// The commands for GDO cards: those of every token, and command 700, which replaces the profile by a script's. Their
/// keys are all RSA of 1024 bits, so no dialog asks which.
class M4SiemensItemData : public GenericItemData {
public:
    M4SiemensItemData(tzObject& node, ObjectTree& tree) : GenericItemData(node, tree) {
        KeyCommandOptions& options = UseKeyCommands().options;
        options.commands = {
            Command::RegisterCertificate, Command::RequestCertificate, Command::CreateSelfSignedCertificate,
            Command::ImportPKCS12,        Command::GenerateKeyPair,    Command::ImportCertificate};
        options.surnameRequired = false;
        options.selfSignedAlternativeName = true;
        options.askAfterEveryImport = true;
        options.fixedKeyPair = KeyChoice{.name = "RSA", .parameter = std::to_string(tul::M4SiemensProfile::kKeyBits)};
    }

protected:
    bool CreateTokenProfile() override { return GDOProfileCreation(*this).Run(); }
};

}  // namespace manager
