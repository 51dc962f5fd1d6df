#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "sim/core/application.h"
#include "sim/java/profile.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A family of PKCS#15 cards that can be written to.
struct PKCS15Family {
    const char* name;
    std::function<std::unique_ptr<sim::Card>()> makeBlankCard;
    /// Gives the card in the reader its PINs and its empty directories.
    void (*install)();
    /// What holds the card's files and keys.
    sim::Application& (*application)(sim::Card& card);
    const char* tables = "full";
    bool hasSecretKeys = true;
};

PKCS15Family JavaFamily(const char* name, const sim::java::Profile& profile, const char* tables = "full");

/// A newly personalised card in the reader, and its token with the user logged in.
class PKCS15Card {
public:
    explicit PKCS15Card(const PKCS15Family& family);

    /// Takes the card out, puts it back and logs in to a new token.
    tul::PKCS15Token& Reopen();
    sim::Application& Application() { return family_.application(card); }

    /// One line for each object, with its value, and for each token key.
    std::vector<std::string> Inventory();

    void ImportKeyPair(const OpenSslKey& key, const tul::AttributeList& attributes);
    void ImportSecretKey(const std::string& cipher, const tul::Blob& value, std::string_view label);

    Sandbox sandbox;
    SimulatedReader reader;
    sim::Card& card;
    std::unique_ptr<tul::PKCS15Token> token;

private:
    PKCS15Family family_;
};

/// CKA_LABEL and, unless it is empty, CKA_ID.
tul::AttributeList Named(std::string_view label, std::string_view iD = {});

}  // namespace test
