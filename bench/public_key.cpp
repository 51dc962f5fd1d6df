/*
 * Times RSA-2048 and P-256 signing and verifying against Botan, and RSA key generation on its own.
 * A Scheme gives one private key to both libraries and signs a fixed message in its constructor,
 * so that both verifiers check the same signature. Timed makes a contender of one of its
 * operations and reaches the scheme through a function, so a key is made when a case first runs
 * and not at program start. The signing and the verifying case of a key share one static Scheme.
 */
#include <botan/auto_rng.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>

#include "bench/comparison.h"
#include "lib/core/key.h"
#include "lib/crypto/register_algorithms.h"

namespace {

using tul::AlgorithmMode;

/// One key in the hands of both libraries, with SHA-256. We make a new signer or verifier for every message, as our
/// callers must; Botan keeps its own, which is its fastest way.
class Scheme {
public:
    // The key goes from Botan to our side as PKCS#8. `format` must be the one in which our side
    // signs, because VerifyWithBotan reads the signature made here and would refuse it in another.
    Scheme(const char* type, std::unique_ptr<Botan::Private_Key> key, const char* encoding,
           Botan::Signature_Format format)
        : theirs_(std::move(key)), encoding_(encoding), format_(format) {
        tul::RegisterAlgorithms();
        ours_ = tul::KeyReg::CreateKey(type);
        ours_->Import(tul::Blob(Botan::PKCS8::BER_encode(*theirs_)));
        ours_->SetParam(tul::KeyParam::Hash, "SHA256");
        signature_ = ours_->CreateAlgorithm(AlgorithmMode::Sign)->Process(message_);
    }

    // Called for the arguments of a static Scheme, so it is complete before that Scheme and
    // destroyed after it.
    static Botan::RandomNumberGenerator& Generator() {
        static Botan::AutoSeeded_RNG generator;
        return generator;
    }

    bool Sign() const { return !ours_->CreateAlgorithm(AlgorithmMode::Sign)->Process(message_).empty(); }

    bool Verify() const {
        const auto verifier = ours_->CreateAlgorithm(AlgorithmMode::Verify, signature_);
        verifier->Process(message_);
        return verifier->GetStatus() == tul::AlgorithmStatus::Verified;
    }

    bool SignWithBotan() const {
        if (!signer_) signer_ = std::make_unique<Botan::PK_Signer>(*theirs_, Generator(), encoding_, format_);
        return !signer_->sign_message(message_.data(), message_.size(), Generator()).empty();
    }

    bool VerifyWithBotan() const {
        if (!verifier_) verifier_ = std::make_unique<Botan::PK_Verifier>(*theirs_, encoding_, format_);
        return verifier_->verify_message(message_.data(), message_.size(), signature_.data(), signature_.size());
    }

private:
    std::unique_ptr<tul::IKey> ours_;
    std::unique_ptr<Botan::Private_Key> theirs_;
    const char* encoding_;
    Botan::Signature_Format format_;
    // Made at the first use by const operations, hence mutable. They stand after `theirs_`, so
    // they are destroyed before the key that they were made from.
    mutable std::unique_ptr<Botan::PK_Signer> signer_;
    mutable std::unique_ptr<Botan::PK_Verifier> verifier_;
    const tul::Blob message_ = tul::Blob(64, 0x5A);
    tul::Blob signature_;
};

const Scheme& Rsa2048() {
    static const Scheme scheme("RSA", std::make_unique<Botan::RSA_PrivateKey>(Scheme::Generator(), 2048),
                               "EMSA3(SHA-256)", Botan::IEEE_1363);
    return scheme;
}

const Scheme& P256() {
    const auto create = [] {
        auto key = std::make_unique<Botan::ECDSA_PrivateKey>(Scheme::Generator(), Botan::EC_Group("secp256r1"));
        // The export then spells out the curve's parameters instead of naming the curve by its
        // OID, and our import has to read that form.
        key->set_parameter_encoding(Botan::EC_DOMPAR_ENC_EXPLICIT);
        return key;
    };
    static const Scheme scheme("ECDSA", create(), "EMSA1(SHA-256)", Botan::DER_SEQUENCE);
    return scheme;
}

bench::Contender Timed(const Scheme& (*scheme)(), bool (Scheme::*operation)() const) {
    return [=](benchmark::State& state) {
        // The untimed first call makes the key and Botan's signer or verifier, so the loop
        // measures the operation alone. If it fails, a peer gets "-" in its fields, but a failure
        // on our side ends the program with an error.
        if (!(scheme().*operation)()) return state.SkipWithError("the operation failed");
        for (auto _ : state) benchmark::DoNotOptimize((scheme().*operation)());
    };
}

bench::Comparison Signing(const char* name, const Scheme& (*scheme)()) {
    return {.name = name, .ours = Timed(scheme, &Scheme::Sign), .peer = Timed(scheme, &Scheme::SignWithBotan)};
}

bench::Comparison Verifying(const char* name, const Scheme& (*scheme)()) {
    return {.name = name, .ours = Timed(scheme, &Scheme::Verify), .peer = Timed(scheme, &Scheme::VerifyWithBotan)};
}

// The search for primes takes a random number of tries, so the time differs from run to run more
// than that of the other cases.
void GenerateRsa2048(benchmark::State& state) {
    tul::RegisterAlgorithms();
    for (auto _ : state) {
        tul::Key key("RSA");
        key.SetParam(tul::KeyParam::ModulusSize, 2048);
        key.SetParam(tul::KeyParam::PublicKey, "65537");
        key.Generate();
    }
}

const bench::Case kRsaSign(Signing("rsa2048-sign", Rsa2048));
const bench::Case kRsaVerify(Verifying("rsa2048-verify", Rsa2048));
const bench::Case kRsaGenerate({.name = "rsa2048-generate", .ours = GenerateRsa2048, .peer = {}});
const bench::Case kP256Sign(Signing("p256-sign", P256));
const bench::Case kP256Verify(Verifying("p256-verify", P256));

}  // namespace
