/*
 * Enrolls and verifies biometric templates through a plug-in library, and picks the private key
 * test that fits a key's kind. Dispatch routes the two template commands here and leaves the
 * others to the base class. Both go through CallPlugIn, which loads the library for that one call
 * and exchanges the template through a buffer of fixed size. TemplateIn checks the length field of
 * what comes from the plug-in or from the card before it is used further.
 */
#include "manager/families/zr/item_data.h"

#include <filesystem>

#include "lib/cards/configuration.h"
#include "platform/libraries.h"
#include "platform/process.h"

namespace manager {
namespace {

constexpr char kTemplateApplication[] = "ZezAzor Template";
constexpr char kDeviceNotFound[] = "ZezAzor device was not found";

/// A template begins with its own length, little-endian.
constexpr size_t kLengthFieldSize = 2;
constexpr size_t kTemplateBufferSize = 1600;

enum class PlugInResult : int32_t { Success = 0, DeviceNotFound = -3, NoMatch = -9 };
using PlugInFunction = int32_t(uint8_t* templateBuffer);

/// An absolute path in the settings counts as it is. Any other name stands for a library in the product's own folder.
std::string PlugInPath() {
    const std::filesystem::path name = tul::ReadRegistryString("ZEZAZOR_PLUGIN").value_or("ZezAzorPlugIn.dll");
    // stem() drops folder and extension: with no setting, "ZezAzorPlugIn.dll" becomes
    // "ZezAzorPlugIn" before InstalledLibrary gets it. A relative "sub/x.dll" becomes plain "x".
    return name.is_absolute() ? name.string() : platform::InstalledLibrary(name.stem().string());
}

/// Loads the plug-in for one call of its function "Do" + `operation`.
PlugInResult CallPlugIn(const std::string& operation, Blob& buffer) {
    constexpr auto kWhere = "CallPlugIn";
    const std::unique_ptr<platform::Library> plugIn = platform::Libraries::Get().Load(PlugInPath());
    if (!plugIn) throw tul::Exception("ZezAzor PlugIn not found", kWhere);
    // "EnrollTemplate" finds DoEnrollTemplate. The pointer is good only while plugIn lives, so the
    // call has to stay inside this function.
    auto* function = plugIn->Find<PlugInFunction>(("Do" + operation).c_str());
    if (!function) throw tul::Exception("cannot load the function " + operation, kWhere);
    // When verifying, this enlarges a template that TemplateIn has limited to 1600 bytes, so its
    // content is kept.
    buffer.resize(kTemplateBufferSize);
    // Codes without an enumerator survive the cast, so callers must compare with Success rather
    // than only rule out the named errors.
    return static_cast<PlugInResult>(function(buffer.data()));
}

/// The template with which the bytes begin; empty unless its length is possible and it is all there.
Blob TemplateIn(const Blob& bytes) {
    if (bytes.size() < kLengthFieldSize) return {};
    // The low byte comes first: 0x34 0x02 gives 0x0234, which is 564.
    const size_t length = bytes[0] | bytes[1] << 8;
    // The length counts its own two bytes, so 0 and 1 are impossible.
    const bool fits = length >= kLengthFieldSize && length <= std::min(bytes.size(), kTemplateBufferSize);
    return fits ? bytes.slice(0, length) : Blob();
}

}  // namespace

bool qvItemData::Dispatch(Command command) {
    if (command == Command::EnrollTemplate) return EnrollTemplate();
    if (command == Command::VerifyTemplate) return VerifyTemplate();
    return tzTreeItemData::Dispatch(command);
}

std::unique_ptr<PrivateKeyTest> qvItemData::TestRsaOrEcKey(tul::IKey& key) {
    const auto kind = static_cast<tul::KeyKind>(key.GetParam(tul::KeyParam::Kind));
    if (kind == tul::KeyKind::Private) return std::make_unique<TestPrivateKeyDlg>(key);
    if (kind != tul::KeyKind::PrivateEC) return nullptr;
    return std::make_unique<TestPrivateECKeyDlg>(key, TestPrivateECKeyDlg::Hashes::Sha1Only);
}

std::unique_ptr<PrivateKeyTest> qvItemData::TestEcOrRsaKey(tul::IKey& key) {
    if (static_cast<tul::KeyKind>(key.GetParam(tul::KeyParam::Kind)) == tul::KeyKind::PrivateEC) {
        return std::make_unique<TestPrivateECKeyDlg>(key);
    }
    // Unlike TestRsaOrEcKey, this turns no kind of key away.
    return std::make_unique<TestPrivateKeyDlg>(key);
}

bool qvItemData::EnrollTemplate() {
    tzToken& token = RequireToken();
    const Blob label =
        GetPrompts().AskText({.caption = "Enroll ZezAzor Template", .message = "Input ZezAzor template label"});
    if (label.empty()) return Fail("Please input a template label");

    Blob buffer;
    const PlugInResult result = CallPlugIn("EnrollTemplate", buffer);
    if (result == PlugInResult::DeviceNotFound) return Fail(kDeviceNotFound);
    // The buffer is 1600 bytes long whatever was captured; only the template's own bytes are
    // stored.
    const Blob value = TemplateIn(buffer);
    if (result != PlugInResult::Success || value.empty()) return Fail("cannot enroll ZezAzor template");
    return AddToFolder(token.GetDataFolder(), token.CreateDataObject(label, Blob(kTemplateApplication), value, true));
}

bool qvItemData::VerifyTemplate() {
    // The plug-in trusts the length field.
    tzObject* node = GetTree().GetSelectedObject();
    Blob value = node ? TemplateIn(node->GetValue()) : Blob();
    if (value.empty()) return Fail("Invalid data object.");

    const PlugInResult result = CallPlugIn("VerifyTemplate", value);
    if (result == PlugInResult::DeviceNotFound) return Fail(kDeviceNotFound);
    if (result == PlugInResult::NoMatch) return Fail("Biometric data does not match");
    if (result != PlugInResult::Success) return Fail("internal error");
    GetPrompts().Inform("Verify ZezAzor Template", "Biometric data match!");
    return true;
}

}  // namespace manager
