// The item data's commands on data objects, secret keys and whatever is selected.

#include <cstdlib>

#include "manager/certificates/certificate.h"
#include "manager/shell/certificate_files.h"
#include "manager/shell/commands/item_data.h"

namespace manager {
namespace {

// A PKCS#12 file without a single private key gets this text; one whose keys lack a certificate
// gets another.
constexpr char kNoPrivateKey[] = "No private key";

std::optional<std::string> FindParam(const std::vector<Param>& params, std::string_view name) {
    for (const Param& param : params) {
        if (param.name == name) return param.value;
    }
    return std::nullopt;
}

}  // namespace

// A null node means that the token could not make the object: the token's reason is taken over and
// the tree stays as it was.
bool tzTreeItemData::AddToFolder(const tzObject* folder, tzObject* node) {
    if (!node) return Fail(RequireToken());
    tree_.AppendObject(folder, *node);
    return true;
}

// No question means that the node can't be deleted, which holds for the slot and for folders;
// DeleteContainer then returns false without asking.
std::optional<std::string> tzTreeItemData::DeletionQuestion(tzObject& node) {
    if (&node == GetSlot() || dynamic_cast<FolderNode*>(&node)) return std::nullopt;
    return dynamic_cast<ContainerNode*>(&node) ? "Delete a key container!\nAttention: You can not use data, encrypted "
                                                 "or secured data without this key.\nContinue anyway?"
                                               : "Are you sure?";
}

// Works on any selected node that has a question, not only on containers. Declining returns true,
// since a cancelled command hasn't failed.
bool tzTreeItemData::DeleteContainer() {
    tzObject* node = tree_.GetSelectedObject();
    const std::optional<std::string> question = node ? DeletionQuestion(*node) : std::nullopt;
    if (!question) return false;
    if (!GetPrompts().Confirm(*question)) return true;
    auto* container = dynamic_cast<ContainerNode*>(node);

    const ProgressWindow progress(GetPrompts());
    // The children leave the tree before the card is written. If the deletion fails, the node
    // itself is still in the tree, and a container gets its children back.
    tree_.DeleteChildren(*node);
    if (!Attempt([&] { node->DeleteObject(); })) {
        if (container) AddContainerChildren(*container);
        return false;
    }
    // The tree is still handed the node here, so Release has to come after.
    tree_.Delete(*node);
    node->Release();
    return true;
}

bool tzTreeItemData::DeleteAll() {
    tzToken& token = RequireToken();
    if (!GetPrompts().Confirm("Delete all keys, certificates and data!\nAttention: You can not use data, encrypted or "
                              "secured data without these keys.\nContinue anyway?")) {
        return true;
    }
    const ProgressWindow progress(GetPrompts());
    tree_.RemoveTokenNodes(token);
    // What the card kept is shown anew, as after any write that fails.
    if (!token.DeleteAllObjects()) return Fail(token);
    // A card keeps the objects of its own layout, as the CNS applet keeps its key pairs: the token lists what is left.
    return ShowTokenNodesAnew();
}

bool tzTreeItemData::CreateData() {
    tzToken& token = RequireToken();
    const std::optional<NewDataObject> data = GetDialogs().AskNewData();
    if (!data) return true;
    const ProgressWindow progress(GetPrompts());
    return AddToFolder(token.GetDataFolder(),
                       token.CreateDataObject(data->label, data->application, data->value, data->isPrivate));
}

// The "Label" parameter wins over the node's own label. Without an "Application" parameter the
// field stays null rather than becoming an empty text.
DataUpdateRequest tzTreeItemData::MakeDataUpdateRequest(tzObject& data) {
    const std::vector<Param> params = data.GetParams();
    return {.label = FindParam(params, "Label").value_or(data.GetLabel()),
            .application = FindParam(params, "Application"),
            .value = data.GetValue()};
}

bool tzTreeItemData::UpdateData() {
    auto* data = GetSelected<tzObject>(TypeName::Data);
    if (!data) return Fail("No data object.");
    const std::optional<DataValue> entered = GetDialogs().AskDataValue(MakeDataUpdateRequest(*data));
    if (!entered) return true;
    const std::optional<Blob> value = entered->Bytes();
    if (!value) return Fail(kInvalidHexData);

    const ProgressWindow progress(GetPrompts());
    // The reason for a refused write lies with the data object, so Fail copies it to the item data
    // and gives false.
    return data->SetValue(*value) || Fail(*data);
}

bool tzTreeItemData::ExportDataValue() {
    tzObject* node = tree_.GetSelectedObject();
    if (!node) return false;
    GetDialogs().ExportData("Export Data Value", node->GetValue());
    return true;
}

// The member pointer decides what becomes of the certificate, so that showing and exporting share
// the same check.
bool tzTreeItemData::ShowOrExportCertificate(void (Prompts::*show)(const Blob&)) {
    tzObject* node = tree_.GetSelectedObject();
    if (!node) return false;
    Blob certificate;
    // Parsing only tests the value: the parsed object is dropped, and the assignment inside the
    // call keeps the bytes for the step below. Whatever Attempt caught, its text gives way to the
    // one here.
    if (!Attempt([&] { tul::Certificate("X509").Import(certificate = node->GetValue()); })) {
        return Fail("ASN1-coding Error");
    }
    (GetPrompts().*show)(certificate);
    return true;
}

KeyAlgorithmTable tzTreeItemData::GetSecretKeyAlgorithms() {
    // Sizes are in bits and count the parity bits, so DES has 64 rather than 56.
    return {{"TripleDES", {"128", "192"}}, {"DES", {"64"}}};
}

bool tzTreeItemData::GenerateSecretKey() {
    tzToken& token = RequireToken();
    const std::optional<KeyChoice> choice = GetDialogs().AskSecretKeySize(GetSecretKeyAlgorithms());
    if (!choice) return true;
    const ProgressWindow progress(GetPrompts());
    // The chosen size is text in bits, while the token takes bytes: "192" becomes 192, then 24.
    const size_t bits = std::strtoul(choice->parameter.c_str(), nullptr, 10);
    return AddToFolder(token.GetSecretKeyFolder(), token.GenerateSecretKey(choice->name, bits / 8));
}

bool tzTreeItemData::StoreSecretKey() {
    tzToken& token = RequireToken();
    const std::optional<SecretKeyEntry> entry = GetDialogs().AskSecretKey(MakeSecretKeyRequest());
    if (!entry) return true;
    if (!AcceptSecretKey(*entry)) return false;
    const ProgressWindow progress(GetPrompts());
    return AddToFolder(token.GetSecretKeyFolder(), token.StoreSecretKey(entry->cipher, entry->key));
}

// An empty result can be a cancelled dialog or a failure. The error text tells them apart, which
// is why it is cleared first. With a null missingFileText, a missing file ends as quietly as a
// cancel.
std::vector<ContainerNode*> tzTreeItemData::ImportPKCS12(const char* missingFileText) {
    ClearErrorText();
    tzToken& token = RequireToken();
    const std::optional<std::string> path =
        GetPrompts().ChooseFile("Choose a PKCS#12 (pfx) file", "pfx & p12|*.pfx;*.p12|All Files (*.*)|*.*");
    if (!path) return {};
    if (!IsExistingFile(*path)) {
        if (missingFileText) Fail(missingFileText);
        return {};
    }
    // ReadPfx answers a wrong or absent password with null, and Attempt turns an exception into
    // null; either way the reason is already kept.
    const std::optional<tul::Pfx> pfx = Attempt([&] { return ReadPfx(*path); });
    if (!pfx) return {};
    if (pfx->safeBags.empty()) {
        Fail(pfx->privateKeys.empty() ? kNoPrivateKey : "No certificate belonging to private key.");
    }

    std::vector<ContainerNode*> containers;
    for (const KeyAndCertificate& pair : pfx->safeBags) {
        // A failed pair doesn't stop the rest: if only the second of three fails, two containers
        // are returned and the error text holds the second's reason.
        if (ContainerNode* container = ImportKeyPair(token, pair)) containers.push_back(container);
    }
    return containers;
}

ContainerNode* tzTreeItemData::ImportKeyPair(tzToken& token, const KeyAndCertificate& pair) {
    const ProgressWindow progress(GetPrompts());
    // The token's own Attempt catches the exception, so the reason lands in the token and is
    // copied from there.
    ContainerNode* container = token.Attempt([&] { return token.ImportKeyAndCertificate(pair); });
    if (!container) Fail(token);
    return container;
}

/// Asks for the password unless the file has none.
std::optional<tul::Pfx> tzTreeItemData::ReadPfx(const std::string& path) {
    constexpr char kWrongPassword[] = "Wrong password for PKCS#12 file";
    if (TriesPfxWithoutPassword()) {
        try {
            return tul::Pfx(zrCert::BlobLoadFromFile(path), "");
        } catch (const tul::Exception&) {
            // It needs a password, or will fail again with one and say why.
        }
    }

    const Blob password = GetPrompts().AskText({.caption = "PFX password", .message = "Password", .masked = true});
    if (password.empty()) {
        Fail("Password required");
        return std::nullopt;
    }
    // Loaded outside the try, so a read error reaches the Attempt in ImportPKCS12 with its own
    // text.
    const Blob file = zrCert::BlobLoadFromFile(path);
    try {
        // A wrong password can show up as broken padding after decryption, so both exceptions get
        // the same text; others pass on to the caller.
        return WhileBusy([&] { return tul::Pfx(file, tul::AsText(password)); });
    } catch (const tul::PasswordException&) {
        // The command ends with the error, which the manager shows.
        Fail(kWrongPassword);
    } catch (const tul::PaddingException&) {
        // The command ends with the error, which the manager shows.
        Fail(kWrongPassword);
    }
    return std::nullopt;
}

}  // namespace manager
