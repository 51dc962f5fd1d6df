/*
 * Shows a TPM as a token: its status becomes parameter rows, and each user of its store gets a
 * node in users_. The constructor reads the status, then makes the user nodes, then decides which
 * commands are offered. The owner's commands depend on enabled_ and owned_, which ReadStatus sets.
 * Calls that change the chip turn an exception into a false or null result with an error text, and
 * users_ is brought in line with the store after users are created or deleted.
 */
#include "manager/families/tpm/token.h"

#include "lib/tpm/tpm_records.h"
#include "manager/shell/certificate_store.h"

namespace manager {
namespace {

constexpr char kNotSupported[] = "function not supported";

// Three outcomes: -1 is unknown, the value in yes picks the first text, anything else the second.
// For the deactivated flag yes is 0, so 0 gives "TPM is activated" and 1 gives "TPM is
// deactivated".
std::string StatusText(int32_t value, int32_t yes, const char* whenYes, const char* otherwise) {
    if (value == -1) return Translate("Unknown");
    return Translate(value == yes ? whenYes : otherwise);
}

/// The certificates of the user's containers, which leave the personal store with the user.
std::vector<Blob> CertificatesOf(const TSSUser& user) {
    std::vector<Blob> certificates;
    for (const auto& container : user.GetContainers()) {
        // The list holds its own values, so it stays usable after the user's nodes are destroyed.
        // Containers without a certificate are skipped.
        if (const auto& certificate = container->GetPair().certificate) certificates.push_back(certificate->GetValue());
    }
    return certificates;
}

void RemoveFromMyStore(const std::vector<Blob>& certificates) {
    // One that stays there does not keep the user in the TPM's store.
    for (const Blob& certificate : certificates) (void)RemoveCertificateFromMyStore(platform::Scope::User, certificate);
}

}  // namespace

TSStzToken::TSStzToken(std::unique_ptr<tul::IToken> cardToken) : tzToken(std::move(cardToken)) {
    (void)GetTpm();
    // The bare GetTpm() call comes first so that a token of another kind throws out of the
    // constructor, and not inside the Attempt of ReadStatus.
    ReadStatus();
    // A user whose node can't be made is left out, and the others are shown.
    for (size_t i = 0; i < GetTpm().GetUserCount(); ++i) Attempt([&] { return AddUser(i); });
    // Drops what a failed status read or a skipped user has left, as the token itself was made.
    ClearErrorText();

    Enable({Command::OpenToken, Command::CspInfo, Command::Pkcs11Info, Command::SupportedOs, Command::Manual,
            Command::Exit},
           When::Always);
    // An enabled chip offers either this or the owner's commands below, not both; a disabled one
    // offers neither.
    EnableIf({Command::TakeOwnership}, [this] { return enabled_ && !owned_; });
    EnableIf({Command::ChangeOwnerPassword, Command::CreateTpmUser, Command::DeleteAllTpmUsers},
             [this] { return enabled_ && owned_; });
    for (const Command command : {Command::Login, Command::Logout, Command::ChangeUserPin, Command::ChangeSOPin,
                                  Command::UnlockUserPin, Command::UserPinTimeout, Command::CreateTokenProfile}) {
        Enable({command}, When::Never);
    }
}

TSStzToken::~TSStzToken() = default;

const Menu& TSStzToken::GetSlotMenu() const {
    static const Menu menu = {{Command::TakeOwnership, "TPM Take Ownership"},
                              {Command::ChangeOwnerPassword, "Change TPM Owner password"},
                              {Command::Separator},
                              {Command::CreateTpmUser, "Create TPM User"},
                              {Command::DeleteAllTpmUsers, "Delete all TPM Users"}};
    return menu;
}

void TSStzToken::ReadStatus() {
    // If the status can't be read, no row is set and both flags keep their initial false.
    Attempt([this] {
        const tul::TPMStatusInfo status = GetTpm().ReadTPMStatus();
        SetParam("Manufacturer Name", status.manufacturerName);
        SetParam("Manufacturer Version", status.manufacturerVersion);
        SetParam("Specification Version", status.specificationVersion);
        SetParam("Chip status", StatusText(status.enabled, 1, "TPM is enabled", "TPM is disabled"));
        // Only 1 counts, so an unknown state (-1) is treated as not enabled.
        enabled_ = status.enabled == 1;
        SetParam("TPM status", StatusText(status.deactivated, 0, "TPM is activated", "TPM is deactivated"));
        SetParam("Ownership", StatusText(status.owned, 1, "TPM is initialized", "TPM is not initialized"));
        owned_ = status.owned == 1;
    });
}

// The returned pointer is borrowed: users_ owns the node, which in turn refers to the library's
// user at that index.
TSSUser* TSStzToken::AddUser(size_t index) {
    return users_.emplace_back(std::make_unique<TSSUser>(*this, GetTpm().GetTPMUser(index))).get();
}

bool TSStzToken::TakeOwnership(const Blob& password) {
    return Attempt([&] { GetTpm().TakeOwnership(tul::TpmSecret(tul::AsText(password))); });
}

bool TSStzToken::ChangeOwnerPassword(const Blob& oldPassword, const Blob& newPassword) {
    return Attempt([&] {
        GetTpm().ChangeOwnerPassword(tul::TpmSecret(tul::AsText(oldPassword)),
                                     tul::TpmSecret(tul::AsText(newPassword)));
    });
}

TSSUser* TSStzToken::CreateTPMUser(const std::string& accountName, const Blob& password) {
    try {
        GetTpm().CreateTPMUser(accountName, tul::TpmSecret(tul::AsText(password)));
        // The new user is taken to be the last one: if there are now 4 users, its index is 3.
        return AddUser(GetTpm().GetUserCount() - 1);
    } catch (const std::exception& error) {
        // The command ends with the error, which the manager shows.
        Fail(std::string_view(error.what()) == "Error get Sid" ? Translate("invalid user name") : error.what());
        return nullptr;
    }
}

bool TSStzToken::DeleteAllObjects() {
    const bool deleted = Attempt([this] { GetTpm().DeleteAllTPMUsers(); });
    // After a failure some users are gone and the others stay.
    const auto isGone = [this](const TSSUser& user) { return !GetTpm().FindTPMUser(user.GetSid()); };
    std::vector<Blob> certificates;
    // Users are looked up by SID because their TPMUser must not be used after deletion. If only
    // the first of three is gone, its node is dropped, the other two stay, and the answer is still
    // false.
    std::erase_if(users_, [&](const auto& user) {
        if (!isGone(*user)) return false;
        for (Blob& certificate : CertificatesOf(*user)) certificates.push_back(std::move(certificate));
        return true;
    });
    RemoveFromMyStore(certificates);
    return deleted;
}

void TSStzToken::ReleaseNode(const tzObject& node) {
    // Nodes are compared by address. After a hit the node is destroyed and the reference dangles,
    // hence the immediate return.
    if (std::erase_if(users_, [&node](const auto& user) { return user.get() == &node; }) > 0) return;
    for (const auto& user : users_) {
        if (user->ReleaseNode(node)) return;
    }
}

// The TPM has no PIN, so this and the four functions below refuse; passwords are handled by the
// user nodes.
bool TSStzToken::verifyPin(const Blob& /*pin*/) {
    return Fail(kNotSupported);
}

bool TSStzToken::VerifyCachedPin() {
    return Fail(kNotSupported);
}

bool TSStzToken::logOut() {
    return Fail(kNotSupported);
}

bool TSStzToken::changePIN(const Blob& /*oldPin*/, const Blob& /*newPin*/, PinOwner /*owner*/) {
    return Fail(kNotSupported);
}

bool TSStzToken::unlockUserPIN(const Blob& /*soPin*/, const Blob& /*newPin*/) {
    return Fail(kNotSupported);
}

}  // namespace manager
