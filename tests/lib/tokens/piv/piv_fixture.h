/*
 * Puts a simulated PIV card into a simulated reader and opens a token on it, so that a test can
 * drive the token and watch or disturb the card beneath it. The constructor makes the settings,
 * prepares the card and ends in Reopen(), through which later reopenings go too. Reopen() destroys
 * the old token, so a reference that it returned earlier must not be used afterwards.
 */
#pragma once

#include <gmock/gmock.h>

#include "lib/tokens/piv/piv_settings.h"
#include "sim/java/images.h"
#include "sim/java/java_card.h"
#include "sim/piv/standard_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/piv_card.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A PIV card without keys in a reader with a PIN pad, and its token, which has the administration key.
struct PivRig {
    enum class Maker { Us, Another };

    // The card comes from the reader and the key depends on the maker. The settings and, for Us,
    // the installed applet have to be in place before Reopen() opens the token.
    explicit PivRig(Maker maker, sim::Protocol protocol = sim::Protocol::T1)
        : card(reader.Insert(MakeCard(maker, protocol))),
          adminKey(tul::hex2blob(maker == Maker::Us ? kPivAdminKey : sim::piv::kStandardAdministrationKey)) {
        sandbox.Set("CARD_TABLES", "piv");
        sandbox.Set("KLVR_HOME", sandbox.Path());
        if (maker == Maker::Us) {
            sim::java::WriteStandInImages(sandbox.Path("images"));
            InstallJavaPIV();
        }
        Reopen();
    }

    /// Takes the card out, puts it back and makes a new token.
    tul::PIVToken& Reopen() {
        // The old token goes before the card is moved. The log is emptied last, so a test that
        // counts commands doesn't see those of the opening.
        token.reset();
        reader.Reinsert();
        token = OpenToken<tul::PIVToken>();
        token->SetAdminKey(adminKey);
        card.ForgetCommands();
        return *token;
    }

    tul::PIVTokenKey& Key(size_t index) { return dynamic_cast<tul::PIVTokenKey&>(token->GetTokenKey(index)); }

    tul::PIVTokenKey& Generate(std::string_view label, size_t bits = 1024, std::string_view id = {}) {
        tul::PrivateKeyInfoRecord record;
        record.label = label;
        record.id = tul::Blob(id);
        return token->GenerateKeyPair(record, {}, bits);
    }

    /// "label/id" for each key.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (size_t index = 0; index < token->GetTokenKeyCount(); ++index) {
            names.push_back(tul::blob2string(Key(index).GetLabel()) + "/" +
                            tul::blob2hex(Key(index).GetKeyReference()));
        }
        return names;
    }

    static OpenSslKey PublicHalf(const tul::IKey& key) {
        return OpenSslKey::FromRsaPublicKey(key.GetBlobParam(tul::KeyParam::Modulus),
                                            key.GetBlobParam(tul::KeyParam::PublicKey));
    }

    /// Whether OpenSSL, with the public key, accepts the card's signature and has its message decrypted.
    static bool Works(const tul::IKey& listed, const OpenSslKey& publicKey) {
        const tul::Blob message("to be signed");
        // The PIN and the hash go to a copy, so the listed key stays without them.
        const auto key = listed.Clone();
        key->SetParam(tul::KeyParam::Pin, tul::Blob(kUserPin));
        key->SetParam(tul::KeyParam::Hash, "SHA256");
        return publicKey.Verifies("SHA256", message,
                                  key->CreateAlgorithm(tul::AlgorithmMode::Sign)->Process(message)) &&
               key->CreateAlgorithm(tul::AlgorithmMode::Decrypt)->Process(publicKey.Encrypt(message)) == message;
    }

    // The order of declaration matters: `card` is initialised from `reader`, and `token`, being
    // last, is destroyed while the reader and the sandbox still exist.
    Sandbox sandbox;
    SimulatedReader reader{sim::PinPad::Mode::Direct};
    sim::Card& card;
    const tul::Blob adminKey;
    std::unique_ptr<tul::PIVToken> token;

private:
    static std::unique_ptr<sim::Card> MakeCard(Maker maker, sim::Protocol protocol) {
        if (maker == Maker::Us) return sim::java::MakeBlankCard({.protocol = protocol});
        return sim::piv::MakeUnissuedCard(protocol);
    }
};

}  // namespace test
