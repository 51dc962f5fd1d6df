// Uses the card in the stand-in reader through Wine's own software provider, which the card database names for its
// ATR: makes a key in a new "\\.\READER\UUID" container, and writes its public key, a SHA-1 signature and the data,
// which OpenSSL checks on Linux.
//
//     csp_client FOLDER

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <windows.h>

#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/x509/registration.h"
#include "manager/libext/csp_system.h"
#include "manager/libext/csp_token.h"
#include "platform/windows/wide_text.h"

namespace {

constexpr char kProvider[] = "Microsoft Base Cryptographic Provider v1.0";
// The last part of the path is the card's name in the database, which the token's profile name
// must equal later.
constexpr char kCardKey[] = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\Kelvarin test card";

int failures = 0;

// A failure is counted and the run goes on, so that one run shows as many results as it can; the
// count decides the exit status.
void Check(bool condition, const std::string& what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    if (!condition) ++failures;
}

// Gives the tool's exit status, 0 for success. Its output is discarded, so only the lines of Check
// appear.
int Reg(const std::string& arguments) {
    return _wsystem(platform::Widen("reg " + arguments + " >nul 2>nul").c_str());
}

void Write(const std::string& path, const tul::Blob& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: csp_client FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        tul::RegisterAlgorithms();
        tul::RegisterCertificates();
        const auto system = tul::MakeRef<tul::CSPSystem>();
        system->Refresh();
        Check(system->GetSlotCount() == 1, "the stand-in reader is listed");
        auto& slot = dynamic_cast<tul::CSPSlot&>(*system->GetSlot(0));
        // cardsim comes when the reader listens; a machine busy with other work may keep it a minute.
        for (int tries = 0; tries < 1200 && !slot.IsTokenPresent(); ++tries) Sleep(50);
        const tul::Blob atr = slot.GetATR();
        Check(!atr.empty(), "its card has an ATR");
        // This must come before the database entry is made. The same call gives another name
        // below, and only the entry has changed in between.
        Check(slot.GetCSPName() == "Quorrelvantix Kelvarin CSP", "a card that the database does not know gets ours");

        // The tool takes REG_BINARY data as hex digits, hence the conversion of the ATR; /f
        // overwrites an entry without asking.
        Check(Reg(std::string("add \"") + kCardKey + "\" /v ATR /t REG_BINARY /d " + tul::blob2hex(atr) + " /f") == 0 &&
                  Reg(std::string("add \"") + kCardKey + "\" /v \"Crypto Provider\" /t REG_SZ /d \"" + kProvider +
                      "\" /f") == 0,
              "the card database names Wine's provider for the card");
        Check(slot.GetCSPName() == kProvider, "the slot finds that provider");

        const std::unique_ptr<tul::IToken> token = slot.CreateToken();
        Check(token != nullptr, "the slot makes a token");
        if (!token) return 1;
        Check(token->GetProfileName() == "Kelvarin test card", "the token's profile is the card's name");

        auto key = token->NewKey(tul::KeyKind::Private);
        const std::string container = dynamic_cast<tul::CSPTokenKey&>(*key).GetContainerName();
        // The pattern is \\.\, the reader's name, a backslash and 36 characters: a UUID has 32 hex
        // digits and 4 hyphens.
        Check(std::regex_match(container, std::regex(R"(\\\\\.\\Simulated reader 0\\[0-9a-fA-F-]{36})")),
              "the new container is " + container);
        key->Generate(nullptr);
        // Encoding and hash are set on the key before the signing algorithm is built from it. They
        // must agree with what the check on Linux expects: PKCS#1 v1.5 padding over a SHA-1
        // digest.
        key->SetParam(tul::KeyParam::Encoding, "PKCS1V1_5EMSA");
        key->SetParam(tul::KeyParam::Hash, "SHA1");
        const tul::Blob data(std::string_view("signed by Wine's provider"));
        const tul::Blob signature = tul::Algorithm(*key, tul::AlgorithmMode::Sign).Process(data);
        // ModulusSize counts bits and the signature bytes: a modulus of 1024 bits gives 128 bytes.
        Check(signature.size() == static_cast<size_t>(key->GetParam(tul::KeyParam::ModulusSize)) / 8,
              "the signature is as long as the modulus");

        // An RSA public key is the modulus and the exponent together, so both are written;
        // PublicKey is the exponent alone.
        Write(folder + "\\modulus", key->GetBlobParam(tul::KeyParam::Modulus));
        Write(folder + "\\exponent", key->GetBlobParam(tul::KeyParam::PublicKey));
        Write(folder + "\\signature", signature);
        Write(folder + "\\data", data);

        // The provider stores the key when its context is released.
        key.reset();
        // A new key object is bound to the same container by name. If its Generate threw nothing,
        // the error text would stay empty and the check below would fail.
        tul::CSPTokenKey again(dynamic_cast<tul::CSPToken&>(*token), container);
        std::string error;
        try {
            again.Generate(nullptr);
        } catch (const tul::Exception& exception) {
            error = exception.what();
        }
        Check(error == "Key exists", "a second generation in the container is refused");
        // With the entry gone, the next run again starts with a card that the database does not
        // know, as the first check of the provider's name needs.
        Reg(std::string("delete \"") + kCardKey + "\" /f");
    } catch (const std::exception& error) {
        std::printf("FAIL %s\n", error.what());
        return 1;
    }
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
