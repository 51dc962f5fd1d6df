#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/support/card_faults.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs11_client.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// The module inside the test's own process, with a simulated reader. Call the C_* functions directly:
///
///     Start("pkcs15");
///     const Pkcs11Session session(Module());
///     session.Login(kUserPin);
class ModuleTest : public testing::Test {
protected:
    /// That of the first reader.
    static constexpr CK_SLOT_ID kSlot = 1;

    ModuleTest() = default;
    explicit ModuleTest(sim::PinPad::Mode pinPad) : reader(pinPad) {}
    ~ModuleTest() override {
        while (C_Finalize(nullptr) == CKR_OK) continue;
    }

    static CK_FUNCTION_LIST& Module() {
        CK_FUNCTION_LIST* functions = nullptr;
        RequireOk(C_GetFunctionList(&functions));
        return *functions;
    }

    /// Inserts a card of a kind that scripts/with-card knows, and initialises the module.
    sim::Card& Start(std::string_view kind) {
        sim::Card& card = reader.Insert(PrepareCard(FindCardKind(kind), sandbox.Path()));
        userPin = UserPinOf(kind);
        RequireOk(C_Initialize(nullptr));
        return card;
    }

    /// The bytes that a Java card personalisation reserved for the applet's files (hexadecimal), from the first command
    /// of that prefix; "none" without one.
    static std::string AppletFileSpace(const sim::Card& card, std::string_view personalisation) {
        const auto& sent = card.Commands();
        const auto found = std::find_if(sent.begin(), sent.end(),
                                        [&](const std::string& c) { return c.starts_with(personalisation); });
        return found == sent.end() ? "none" : found->substr(10, 4);
    }

    /// What QVGetXMLCardDescription tells of the card in the reader.
    static std::string Description() {
        char xml[4096];
        uint32_t length = sizeof xml;
        RequireOk(QVGetXMLCardDescription(kSlot, xml, &length));
        return {xml, length};
    }

    static CK_TOKEN_INFO TokenInfo() {
        CK_TOKEN_INFO info;
        RequireOk(C_GetTokenInfo(kSlot, &info));
        return info;
    }

    /// Type, smallest and largest key size and flags of each mechanism that the token lists, in its order, without
    /// the digests.
    using MechanismEntries = std::vector<std::tuple<CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG>>;
    static MechanismEntries ListedMechanisms() {
        std::vector<CK_MECHANISM_TYPE> types(64);
        CK_ULONG count = types.size();
        RequireOk(C_GetMechanismList(kSlot, types.data(), &count));
        types.resize(count);
        MechanismEntries entries;
        for (const CK_MECHANISM_TYPE type : types) {
            CK_MECHANISM_INFO info;
            RequireOk(C_GetMechanismInfo(kSlot, type, &info));
            if (info.flags != CKF_DIGEST) entries.emplace_back(type, info.ulMinKeySize, info.ulMaxKeySize, info.flags);
        }
        return entries;
    }

    /// The key of the token's first certificate, in OpenSSL's hands.
    static OpenSslKey CertifiedKey(const Pkcs11Session& session) {
        return OpenSslKey::FromCertificate(session.Get(session.Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_VALUE));
    }

    /// Calls `read` with the card failing in each way at each command of `sent` in turn: a card that fails does so each
    /// time it is asked, through every try of the module; a pulled one meets no command from there on. `read` gives
    /// `whole`, or "failed " and the code of CKR_DEVICE_ERROR, of CKR_DEVICE_REMOVED after a pull; once the card
    /// answers again, it gives `whole`.
    void ExpectWholeOrToldAtEachCommand(sim::Card& card, const std::vector<std::string>& sent,
                                        const std::function<std::string()>& read, const std::string& whole) {
        for (const Failure& failure : Failures()) {
            for (size_t command = 0; command < sent.size() && !HasFailure(); ++command) {
                SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command) + ", " +
                             sent[command]);
                reader.Reinsert();
                if (failure.pulls) {
                    card.InjectAfter(command, failure.Fault());
                } else {
                    card.InjectOn(sent[command], failure.Fault(), sim::Card::kForever);
                }
                const std::string got = read();
                card.ClearFaults();
                // The probes of the recognition among them: a card that fails one may hold any layout.
                if (got != whole) {
                    EXPECT_EQ(got, "failed " + std::to_string(failure.pulls ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR));
                }
                if (failure.pulls) reader.Reinsert();
                EXPECT_EQ(read(), whole);
            }
        }
    }

    Sandbox sandbox;
    InstantClock clock;
    SimulatedReader reader;
    /// That of the card that Start inserted.
    std::string_view userPin = kUserPin;
};

/// A text field of an information structure, without its padding.
inline std::string Unpadded(tul::ByteView field) {
    const std::string_view text = tul::AsText(field);
    return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

}  // namespace test
