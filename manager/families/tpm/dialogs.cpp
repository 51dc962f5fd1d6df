#include "manager/families/tpm/dialogs.h"

#include "lib/tpm/tpm_key_kinds.h"

namespace manager {
namespace {

using Field = ProfileField;

ProfileRow Secret(Field field, std::string caption) {
    ProfileRow row(field);
    row.kind = ProfileRow::Kind::Secret;
    row.caption = std::move(caption);
    return row;
}

void RequireConfirmedPassword(const ProfileEntries& entries, Field password, Field confirmation, ProfileRules& rules) {
    rules.Add({!entries[password].empty(), ""});
    rules.Add({entries[password] == entries[confirmation], ""});
}

std::vector<std::string> KeyUsages() {
    std::vector<std::string> usages;
    for (const uint32_t type : tul::kGeneratedKeyTypes) usages.emplace_back(tul::FindTpmKeyKind(type)->name);
    return usages;
}

std::vector<std::string> KeyLengths() {
    return SizeTexts(tul::kTpmKeyLimits.offeredRSABits);
}

}  // namespace

std::vector<ProfileRow> TSSTakeOwnershipDlg::Rows(const ProfileEntries& /*entries*/) const {
    return {Secret(Field::SOPin, "Password for TPM Ownership:"), Secret(Field::SOPinConfirm, "Confirm the Password:")};
}

void TSSTakeOwnershipDlg::AddRules(const ProfileEntries& entries, ProfileRules& rules) const {
    RequireConfirmedPassword(entries, Field::SOPin, Field::SOPinConfirm, rules);
}

std::vector<ProfileRow> TSSCreateTPMUserDlg::Rows(const ProfileEntries& /*entries*/) const {
    ProfileRow name(Field::UserName);
    name.kind = ProfileRow::Kind::Text;
    name.caption = "TPM User Name:";
    return {name, Secret(Field::UserPin, "Password for TPM User:"),
            Secret(Field::UserPinConfirm, "Confirm the Password:")};
}

void TSSCreateTPMUserDlg::AddRules(const ProfileEntries& entries, ProfileRules& rules) const {
    rules.Add({!entries[Field::UserName].empty(), ""});
    RequireConfirmedPassword(entries, Field::UserPin, Field::UserPinConfirm, rules);
}

TSSKeyPairGenDlg::TSSKeyPairGenDlg() : KeyPairRequest(ForPurposes("Key usage", KeyUsages(), KeyLengths())) {}

}  // namespace manager
