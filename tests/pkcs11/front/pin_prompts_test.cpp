/*
 * Checks the two ways a PIN can be asked for, by dialog and by a plugin library, against fakes of
 * the platform's prompts and library loader. Each fake replaces the platform's service by
 * constructing a member on itself, so it has to exist before the code under test runs. The dialog
 * ends in a returned PIN or in an exception, and both are flattened to one string to compare.
 */
#include <gtest/gtest.h>

#include "pkcs11/objects/exceptions.h"
#include "pkcs11/objects/prompts/pin_dialogs.h"
#include "pkcs11/objects/prompts/pin_input_plugin.h"
#include "platform/prompts.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace PKCS11 {
namespace {

using platform::Secret;

struct User : platform::Prompts {
    PinAnswer AskPin(const std::string&) override { return answer; }
    std::optional<PinChange> AskPinChange() override { return change; }
    void ShowMessage(Icon, const std::string&, const std::string&) override {}

    PinAnswer answer;
    std::optional<PinChange> change;
    // Declared last, so the answers exist before the replacement does and outlive it on
    // destruction.
    platform::Replacement<Prompts> installed{*this};
};

std::string OutcomeOfPrompt() {
    try {
        return "PIN " + std::string(tul::AsText(qvGUI().getPin("title", "prompt")));
    } catch (const PKCS11Exception& error) {
        return "error " + std::to_string(error.value());
    } catch (const GUIException_CangePIN& change) {
        return std::string(tul::AsText(change.oldPin + Blob(" to ") + change.newPin));
    } catch (const GUIException_Cancel&) {
        return "no change";
    }
}

TEST(PinDialog, TellsItsFourEndingsApart) {
    User user;
    EXPECT_EQ(OutcomeOfPrompt(), "error " + std::to_string(CKR_USER_NOT_LOGGED_IN));
    user.answer = {User::PinOutcome::Entered, Secret("1234")};
    EXPECT_EQ(OutcomeOfPrompt(), "PIN 1234");
    // The answer still holds 1234, but the outcome decides: a change was asked for and none is
    // given, so it ends as a cancel.
    user.answer.outcome = User::PinOutcome::ChangeRequested;
    EXPECT_EQ(OutcomeOfPrompt(), "no change");
    user.change = {Secret("1234"), Secret("5678")};
    EXPECT_EQ(OutcomeOfPrompt(), "1234 to 5678");
}

/// It gives the serial number as the PIN, and claims its whole length whatever the buffer holds. For one that begins
/// with 0 it answers 0, which is no PIN.
int32_t EchoSerialNumber(uint8_t* pin, int32_t* length, int32_t size, int32_t mode, const uint8_t* data,
                         int32_t count) {
    std::copy_n(data, std::min(size, count), pin);
    *length = count;
    // For an empty serial number count == 0 settles the test, and the answer is 1 with length 0.
    // Reading data[count] needs a zero byte after the data.
    return mode == 1 && data[count] == 0 && (count == 0 || data[0] != '0');
}

struct Plugins : platform::Libraries {
    struct Plugin : platform::Library {
        void* FindSymbol(const char* name) override {
            return name == std::string_view("GetPinKLV") ? reinterpret_cast<void*>(EchoSerialNumber) : nullptr;
        }
    };
    std::unique_ptr<platform::Library> Load(const std::string& path) override {
        return path == "/plugin.so" ? std::make_unique<Plugin>() : nullptr;
    }

    platform::Replacement<Libraries> installed{*this};
};

TEST(PinInputPlugin, GivesOnlyAPinThatFitsItsBuffer) {
    const test::Sandbox sandbox;
    Plugins plugins;
    sandbox.Set("PinInputPlugin", "/missing.so");
    EXPECT_EQ(PinInputPluginDLLWrapper().GetPinKLV(Blob("4711")), std::nullopt);

    sandbox.Set("PinInputPlugin", "/plugin.so");
    const PinInputPluginDLLWrapper plugin;
    EXPECT_EQ(plugin.GetPinKLV(Blob("4711")), Blob("4711"));
    // Nine bytes are claimed whatever was copied, so the wrapper must hold the claimed length
    // against its buffer.
    EXPECT_EQ(plugin.GetPinKLV(Blob("nine long")), std::nullopt);
    // The plugin reports success here, so it is the wrapper that refuses an empty PIN.
    EXPECT_EQ(plugin.GetPinKLV({}), std::nullopt);
    EXPECT_EQ(plugin.GetPinKLV(Blob("0815")), std::nullopt);
}

}  // namespace
}  // namespace PKCS11
