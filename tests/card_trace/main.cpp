#include <cstdlib>
#include <iostream>
#include <optional>

#include "lib/core/conversions.h"
#include "platform/libraries.h"
#include "platform/settings.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/desktop.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs11_client.h"

// The second step of scripts/trace-cards: run under scripts/with-card, it prints what the module and the token manager
// see of the card while the module opens it, logs in, lists its objects and signs, and the manager lists it.

namespace test {
namespace {

/// The kinds whose user differs from the usual one.
struct Habits {
    std::string_view kind;
    std::string_view userPin = kUserPin;
    /// Whether the key asks for its PIN in the module's window, where a typist on a virtual screen answers.
    bool asksPinAtUse = false;
    /// For a key that the module asks the signature PIN for, which a stand-in of the PIN-input plug-in then gives.
    std::string_view signaturePin{};
};

constexpr Habits kHabits[] = {
    {.kind = "feitian", .userPin = "12345678"},
    {.kind = "acos-trustsign", .asksPinAtUse = true},
    {.kind = "cardos-v4-cns", .signaturePin = "75296048"},
};

constexpr std::string_view kMessage = "A fixed message for the trace";

Habits HabitsOf(std::string_view kind) {
    for (const Habits& habits : kHabits) {
        if (habits.kind == kind) return habits;
    }
    return {.kind = kind};
}

/// With each byte that is not printable ASCII as \xNN, so that the trace stays a text of lines.
std::string Printable(std::string_view text) {
    std::string printable;
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            printable += c;
        } else {
            printable += "\\x" + tul::blob2hex(tul::AsBytes(std::string_view(&c, 1)));
        }
    }
    return printable;
}

/// A field of PKCS#11 information, without the blanks that pad it.
std::string Text(const CK_UTF8CHAR* text, size_t size) {
    std::string trimmed(reinterpret_cast<const char*>(text), size);
    return Printable(trimmed.erase(trimmed.find_last_not_of(' ') + 1));
}

/// Prints the step's result, or the PKCS#11 error that it ended with.
template <class Step>
bool Try(std::string_view name, const Step& step) {
    try {
        step();
        return true;
    } catch (const Pkcs11Failure& failure) {
        std::cout << name << ": error " << failure.code << '\n';
        return false;
    }
}

/// In hexadecimal, or as text; "-" if the object has none.
std::string Attribute(const Pkcs11Session& session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                      bool asText = false) {
    try {
        const tul::Blob value = session.Get(object, type);
        return asText ? "\"" + Printable(tul::blob2string(value)) + "\"" : tul::blob2hex(value);
    } catch (const Pkcs11Failure&) {
        return "-";
    }
}

CK_ULONG Number(const tul::Blob& value) {
    CK_ULONG number = 0;
    std::copy_n(value.data(), std::min(value.size(), sizeof number), reinterpret_cast<uint8_t*>(&number));
    return number;
}

/// The first of the mechanisms that sign with such a key which the token offers.
CK_MECHANISM_TYPE Mechanism(CK_FUNCTION_LIST& module, CK_SLOT_ID slot, CK_KEY_TYPE keyType) {
    CK_MECHANISM_TYPE offered[128];
    CK_ULONG count = std::size(offered);
    RequireOk(module.C_GetMechanismList(slot, offered, &count));
    const auto candidates = keyType == CKK_EC
                                ? std::vector<CK_MECHANISM_TYPE>{CKM_ECDSA_SHA1, CKM_ECDSA}
                                : std::vector<CK_MECHANISM_TYPE>{CKM_SHA256_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_RSA_PKCS};
    for (const CK_MECHANISM_TYPE mechanism : candidates) {
        if (std::find(offered, offered + count, mechanism) != offered + count) return mechanism;
    }
    return candidates.back();
}

void UseModule(CK_FUNCTION_LIST& module, const Habits& habits) {
    CK_SLOT_ID slots[8];
    CK_ULONG count = std::size(slots);
    RequireOk(module.C_GetSlotList(CK_TRUE, slots, &count));
    std::cout << "slots with a token: " << count << '\n';
    if (count == 0) return;
    CK_SLOT_INFO slot{};
    RequireOk(module.C_GetSlotInfo(slots[0], &slot));
    std::cout << "slot: " << Text(slot.slotDescription, sizeof slot.slotDescription) << '\n';
    CK_TOKEN_INFO token{};
    if (!Try("token", [&] { RequireOk(module.C_GetTokenInfo(slots[0], &token)); })) return;
    std::cout << "token: " << Text(token.label, sizeof token.label) << " | "
              << Text(token.manufacturerID, sizeof token.manufacturerID) << " | "
              << Text(token.model, sizeof token.model) << " | serial "
              << tul::blob2hex({token.serialNumber, sizeof token.serialNumber}) << " | flags " << std::hex
              << token.flags << std::dec << '\n';

    const Pkcs11Session session(module);
    std::optional<PinTypist> typist;
    if (habits.asksPinAtUse) typist.emplace(std::string(habits.userPin));
    if (Try("login", [&] { session.Login(habits.userPin); })) std::cout << "login: ok\n";

    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    RequireOk(module.C_FindObjectsInit(session, nullptr, 0));
    CK_OBJECT_HANDLE object;
    for (CK_ULONG found = 0; module.C_FindObjects(session, &object, 1, &found) == CKR_OK && found == 1;) {
        const CK_ULONG type = Number(session.Get(object, CKA_CLASS));
        std::cout << "object: class " << type << " label " << Attribute(session, object, CKA_LABEL, true) << " id "
                  << Attribute(session, object, CKA_ID) << '\n';
        if (privateKey == CK_INVALID_HANDLE && type == CKO_PRIVATE_KEY) privateKey = object;
    }
    RequireOk(module.C_FindObjectsFinal(session));
    if (privateKey == CK_INVALID_HANDLE) {
        std::cout << "sign: no private key\n";
        return;
    }
    const CK_MECHANISM_TYPE mechanism = Mechanism(module, slots[0], Number(session.Get(privateKey, CKA_KEY_TYPE)));
    Try("sign", [&] {
        const tul::Blob signature = session.Sign({mechanism}, privateKey, tul::AsBytes(kMessage));
        std::cout << "sign: mechanism " << std::hex << mechanism << std::dec << " signature "
                  << tul::blob2hex(signature) << '\n';
    });
}

int Trace(std::string_view kind) {
    const Habits habits = HabitsOf(kind);
    const char* modulePath = std::getenv("KELVARIN_MODULE");
    if (!modulePath) throw std::runtime_error("KELVARIN_MODULE is not set: run under scripts/with-card");
    const std::string folder = std::string(modulePath).substr(0, std::string(modulePath).rfind('/') + 1);
    std::optional<ScopedEnvironment> signaturePin;
    if (!habits.signaturePin.empty()) {
        signaturePin.emplace("KELVARIN_TEST_SIGNATURE_PIN", std::string(habits.signaturePin));
        if (!platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, "PinInputPlugin",
                                             folder + "test-pin-plugin.so")) {
            throw std::runtime_error("cannot name the PIN-input plug-in");
        }
    }

    std::cout << "# module\n";
    const auto library = platform::Libraries::Get().Load(modulePath);
    if (!library) throw std::runtime_error("the module can't be loaded");
    CK_FUNCTION_LIST* module = nullptr;
    RequireOk(library->Find<decltype(C_GetFunctionList)>("C_GetFunctionList")(&module));
    RequireOk(module->C_Initialize(nullptr));
    Try("module", [&] { UseModule(*module, habits); });
    RequireOk(module->C_Finalize(nullptr));

    std::cout << "# manager\n";
    HeadlessManager manager;
    for (const std::string& message : manager.Expand()) std::cout << "message: " << Printable(message) << '\n';
    for (const std::string& line : manager.Outline()) std::cout << Printable(line) << '\n';
    return 0;
}

}  // namespace
}  // namespace test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: card-trace KIND\n"
                     "Under scripts/with-card KIND: prints what the module and the token manager see of the card.\n";
        return 2;
    }
    try {
        return test::Trace(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "card-trace: " << error.what() << '\n';
        return 1;
    }
}
