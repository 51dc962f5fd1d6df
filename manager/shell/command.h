/*
 * Gives the menu items and the command dispatch one set of numbers, and describes a menu as a list
 * of entries that pair a command with its label. A chosen command goes to
 * tzTreeItemData::OnCommand. If it fails there with an error text, ChangesTheCard decides whether
 * the token's nodes may have to be shown anew.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manager {

/// What a menu entry asks for. The values are also the ids of the menu items.
enum class Command : int32_t {
    // Negative, so that it can't coincide with the id of a command, all of which are positive.
    Separator = -2,

    ExportCertificate = 201,
    ShowCertificate = 202,
    RegisterCertificate = 203,
    RegisterCertificateForMachine = 204,
    RequestCertificate = 205,
    CreateSelfSignedCertificate = 206,
    CheckPrivateKey = 207,
    CheckSecretKey = 208,
    SetDefaultContainer = 209,
    ChangeContainerLabel = 210,
    Delete = 213,
    ExportDataValue = 214,

    OpenToken = 300,
    Login = 301,
    Logout = 302,
    ImportPKCS12 = 303,
    GenerateKeyPair = 304,
    DeleteAll = 305,

    GenerateSecretKey = 400,
    StoreSecretKey = 401,
    SetSecretKey = 402,
    ImportCertificate = 500,
    CreateData = 600,
    EnrollTemplate = 601,
    VerifyTemplate = 602,

    CreateTokenProfile = 700,
    ChangeSOPin = 701,
    ChangeUserPin = 702,
    UnlockUserPin = 703,
    UserPinTimeout = 704,
    CspInfo = 705,
    Pkcs11Info = 706,
    UpdateData = 707,
    GenerateAuthenticationKey = 714,
    ImportAuthenticationKey = 715,

    TakeOwnership = 717,
    ChangeOwnerPassword = 718,
    CreateTpmUser = 719,
    DeleteTpmUser = 720,
    TpmUserLogin = 721,
    TpmUserLogout = 722,
    ChangeTpmUserPassword = 723,
    DeleteAllTpmUsers = 724,

    SupportedOs = 801,
    Manual = 802,
    Exit = 803,
};

/// Whether the command may change what the card holds.
inline bool ChangesTheCard(Command command) {
    // A command that is not listed falls to the default, and OnCommand then leaves the tree as it
    // was after a failure. A new command that writes objects has to be added here, or a write
    // carried out in part would stay unseen.
    switch (command) {
        case Command::CreateSelfSignedCertificate:
        case Command::SetDefaultContainer:
        case Command::ChangeContainerLabel:
        case Command::Delete:
        case Command::ImportPKCS12:
        case Command::GenerateKeyPair:
        case Command::DeleteAll:
        case Command::GenerateSecretKey:
        case Command::StoreSecretKey:
        case Command::SetSecretKey:
        case Command::ImportCertificate:
        case Command::CreateData:
        case Command::EnrollTemplate:
        case Command::UpdateData:
        case Command::GenerateAuthenticationKey:
        case Command::ImportAuthenticationKey:
            return true;
        default:
            return false;
    }
}

struct MenuEntry {
    Command command;
    // The default lets an entry be given by its command alone, as a separator can be.
    std::string label = {};  ///< In English.

    // Since a menu is a vector, this also lets two whole menus be compared, entry by entry and in
    // order.
    bool operator==(const MenuEntry&) const = default;
};

using Menu = std::vector<MenuEntry>;

}  // namespace manager
