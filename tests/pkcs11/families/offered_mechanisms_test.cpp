// Every mechanism that a token lists with a function, done once with a key of that token, on every kind of card that
// the module serves as a token; the result is checked by OpenSSL, or by a published vector where OpenSSL lacks the
// algorithm.

#include <openssl/evp.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "lib/core/conversions.h"
#include "pkcs11/objects/code_names.h"
#include "platform/prompts.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/pkcs11/tpm_fixture.h"

namespace test {
namespace {

using tul::Blob;
using tul::hex2blob;

const Blob kAbc("abc");

/// What a digest mechanism is, and its value of "abc" where OpenSSL has no such hash (RFC 1319, the RIPEMD authors).
struct Digest {
    CK_MECHANISM_TYPE digest;
    CK_MECHANISM_TYPE rsaSignature;  ///< Signs the DigestInfo of this hash; 0 for none.
    const char* openSsl;             ///< Null where OpenSSL lacks it.
    const char* valueOfAbc;
    const char* digestInfoPrefix;
};

constexpr Digest kDigests[] = {
    {CKM_MD2, CKM_MD2_RSA_PKCS, nullptr, "da853b0d3f88d99b30283a69e6ded6bb", "3020300c06082a864886f70d020205000410"},
    {CKM_MD5, CKM_MD5_RSA_PKCS, "MD5", "", "3020300c06082a864886f70d020505000410"},
    {CKM_SHA_1, CKM_SHA1_RSA_PKCS, "SHA1", "", "3021300906052b0e03021a05000414"},
    {CKM_SHA224, CKM_SHA224_RSA_PKCS, "SHA224", "", "302d300d06096086480165030402040500041c"},
    {CKM_SHA256, CKM_SHA256_RSA_PKCS, "SHA256", "", "3031300d060960864801650304020105000420"},
    {CKM_SHA384, CKM_SHA384_RSA_PKCS, "SHA384", "", "3041300d060960864801650304020205000430"},
    {CKM_SHA512, CKM_SHA512_RSA_PKCS, "SHA512", "", "3051300d060960864801650304020305000440"},
    {CKM_RIPEMD160, 0, "RIPEMD160", "", ""},
    {CKM_RIPEMD128, 0, nullptr, "c14a12199c66e4ba84636b0f69144c77", ""},
};

Blob DigestOfAbc(const Digest& digest) {
    if (!digest.openSsl) return hex2blob(digest.valueOfAbc);
    Blob value(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    const EVP_MD* md = EVP_get_digestbyname(digest.openSsl);
    if (!md || !EVP_Digest(kAbc.data(), kAbc.size(), value.data(), &length, md, nullptr)) {
        throw std::runtime_error(std::string("OpenSSL lacks ") + digest.openSsl);
    }
    return value.slice(0, length);
}

/// The block ciphers: OpenSSL's name, the block size and whether the mechanism pads.
struct Cipher {
    CK_MECHANISM_TYPE type;
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE keyGeneration;
    const char* openSsl;  ///< For DES and two-key triple DES the key is widened to three keys.
    size_t block;
    bool chained;
    bool pads;
};

constexpr Cipher kCiphers[] = {
    {CKM_DES_ECB, CKK_DES, CKM_DES_KEY_GEN, "DES-EDE3-ECB", 8, false, false},
    {CKM_DES_CBC, CKK_DES, CKM_DES_KEY_GEN, "DES-EDE3-CBC", 8, true, false},
    {CKM_DES_CBC_PAD, CKK_DES, CKM_DES_KEY_GEN, "DES-EDE3-CBC", 8, true, true},
    {CKM_DES3_ECB, CKK_DES3, CKM_DES3_KEY_GEN, "DES-EDE3-ECB", 8, false, false},
    {CKM_DES3_CBC, CKK_DES3, CKM_DES3_KEY_GEN, "DES-EDE3-CBC", 8, true, false},
    {CKM_DES3_CBC_PAD, CKK_DES3, CKM_DES3_KEY_GEN, "DES-EDE3-CBC", 8, true, true},
    {CKM_AES_ECB, CKK_AES, CKM_AES_KEY_GEN, "AES-%u-ECB", 16, false, false},
    {CKM_AES_CBC, CKK_AES, CKM_AES_KEY_GEN, "AES-%u-CBC", 16, true, false},
    {CKM_AES_CBC_PAD, CKK_AES, CKM_AES_KEY_GEN, "AES-%u-CBC", 16, true, true},
};

Blob OpenSslCipher(const Cipher& cipher, const Blob& key, const Blob& iv, const Blob& data, bool encrypt) {
    Blob wide = key;
    if (cipher.keyType == CKK_DES) wide = key + key + key;
    if (cipher.keyType == CKK_DES3 && key.size() == 16) wide = key + key.slice(0, 8);
    char name[32];
    std::snprintf(name, sizeof name, cipher.openSsl, static_cast<unsigned>(key.size() * 8));
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    Blob out(data.size() + 2 * cipher.block);
    int written = 0, last = 0;
    if (!EVP_CipherInit_ex(context.get(), EVP_get_cipherbyname(name), nullptr, wide.data(),
                           iv.empty() ? nullptr : iv.data(), encrypt) ||
        !EVP_CIPHER_CTX_set_padding(context.get(), cipher.pads) ||
        !EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) ||
        !EVP_CipherFinal_ex(context.get(), out.data() + written, &last)) {
        throw std::runtime_error(std::string("OpenSSL refuses ") + name);
    }
    return out.slice(0, written + last);
}

std::string NameOf(CK_MECHANISM_TYPE type) {
    std::string name = PKCS11::MechanismNameOf(type);
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == "CKM_VENDOR_DEFINED")
        name = tul::blob2hex(tul::Blob{static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)});
    return name;
}

constexpr std::pair<CK_FLAGS, const char*> kFunctions[] = {
    {CKF_ENCRYPT, "encrypt"},
    {CKF_DECRYPT, "decrypt"},
    {CKF_DIGEST, "digest"},
    {CKF_SIGN, "sign"},
    {CKF_VERIFY, "verify"},
    {CKF_GENERATE, "generate"},
    {CKF_GENERATE_KEY_PAIR, "generate key pair"},
    {CKF_WRAP, "wrap"},
    {CKF_UNWRAP, "unwrap"},
    {CKF_DERIVE, "derive"},
};

/// Answers every PIN prompt with the user PIN, and counts them.
class UserPinPrompts : public platform::Prompts {
public:
    explicit UserPinPrompts(std::string_view pin) : pin_(pin) {}

    /// A module that asks again after a wrong PIN is cancelled on the third time.
    PinAnswer AskPin(const std::string& /*prompt*/) override {
        if (++asked > 2) return {};
        return {PinOutcome::Entered, platform::Secret(pin_)};
    }
    PinAnswer AskHexPin(const std::string& prompt) override { return AskPin(prompt); }
    std::optional<PinChange> AskPinChange() override { return std::nullopt; }
    void ShowMessage(Icon, const std::string&, const std::string&) override {}

    int asked = 0;

private:
    std::string pin_;
    platform::Replacement<platform::Prompts> installed_{*this};
};

struct OfferedMechanisms : TokenTest, testing::WithParamInterface<std::string_view> {
    /// A key pair of the token, with what OpenSSL knows of its public half.
    struct KeyPair {
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
        std::optional<OpenSslKey> outside;
        size_t size = 0;  ///< Of the modulus, in bytes.
    };
    /// The pairs of one key type: the one that the token generated first, then those it had.
    struct Keys {
        std::vector<KeyPair> pairs;
        std::string generation = "not listed";  ///< Empty once generated.
    };
    using Operation = std::function<std::string(const KeyPair&)>;

    /// Runs `mechanism` for the one function; an empty text when it did what it should.
    std::string Run(CK_MECHANISM_TYPE type, const CK_MECHANISM_INFO& info, CK_FLAGS function) {
        try {
            return Dispatch(type, info, function);
        } catch (const Pkcs11Failure& failure) {
            return ReturnName(failure.code);
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    static std::string ReturnName(CK_RV code) {
        std::string name = PKCS11::ReturnValueNameOf(code);
        name.erase(name.find_last_not_of(" \t") + 1);
        return name.empty() ? std::to_string(code) : name;
    }

    std::string Dispatch(CK_MECHANISM_TYPE type, const CK_MECHANISM_INFO& info, CK_FLAGS function) {
        for (const Digest& digest : kDigests) {
            if (type == digest.digest && function == CKF_DIGEST) return Digesting(digest);
            if (digest.rsaSignature && type == digest.rsaSignature) return RsaSigning(type, function, &digest);
        }
        for (const Cipher& cipher : kCiphers) {
            if (type == cipher.type) return Ciphering(cipher, info, function);
            if (type == cipher.keyGeneration && function == CKF_GENERATE) return GeneratingSecret(cipher, info);
        }
        switch (type) {
            case CKM_RSA_X_509:
                if (function == CKF_VERIFY) return RawVerifying();
                [[fallthrough]];
            case CKM_RSA_PKCS:
                if (function == CKF_SIGN || function == CKF_VERIFY) return RsaSigning(type, function, nullptr);
                if (function == CKF_ENCRYPT || function == CKF_DECRYPT) return RsaCiphering(type, function);
                if (function == CKF_WRAP || function == CKF_UNWRAP) return RsaWrapping(function);
                break;
            case CKM_RSA_PKCS_KEY_PAIR_GEN:
                if (function == CKF_GENERATE_KEY_PAIR) return Rsa().generation;
                break;
            case CKM_ECDSA:
            case CKM_ECDSA_SHA1:
                if (function == CKF_SIGN || function == CKF_VERIFY) return EcSigning(type, function);
                break;
            case CKM_EC_KEY_PAIR_GEN:
                if (function == CKF_GENERATE_KEY_PAIR) return Ec().generation;
                break;
        }
        return "not run by this test";
    }

    /// The operation with the first pair whose key for it allows it. A key that asks for a PIN of its own, which is
    /// not the user PIN, is passed over.
    /// Wrapping takes a key that may encipher, unwrapping one that may decipher.
    std::string WithKey(const Keys& keys, std::vector<CK_ATTRIBUTE_TYPE> uses, bool isPrivate,
                        const Operation& operation) {
        std::string outcome = "no key of the token has " + PKCS11::AttributeNameOf(uses.back());
        const auto allows = [&](CK_OBJECT_HANDLE key) {
            return std::ranges::all_of(uses, [&](CK_ATTRIBUTE_TYPE use) { return Flag(key, use); });
        };
        for (const KeyPair& pair : keys.pairs) {
            const CK_OBJECT_HANDLE key = isPrivate ? pair.privateKey : pair.publicKey;
            if (key == CK_INVALID_HANDLE || !allows(key) || ownPin.contains(pair.privateKey)) continue;
            prompts->asked = 0;
            try {
                outcome = operation(pair);
            } catch (const Pkcs11Failure& failure) {
                outcome = ReturnName(failure.code);
                if (prompts->asked && failure.code == CKR_PIN_INCORRECT) {
                    ownPin.insert(pair.privateKey);
                    continue;
                }
            }
            return outcome;
        }
        return outcome;
    }

    std::string Digesting(const Digest& digest) {
        CK_MECHANISM mechanism{digest.digest, nullptr, 0};
        RequireOk(C_DigestInit(*session, &mechanism));
        Blob value(64);
        CK_ULONG length = value.size();
        RequireOk(C_Digest(*session, Input(kAbc), kAbc.size(), value.data(), &length));
        if (value.slice(0, length) != DigestOfAbc(digest)) return "wrong digest";

        // The same in parts of one and two bytes.
        RequireOk(C_DigestInit(*session, &mechanism));
        for (const Blob& part : {kAbc.slice(0, 1), kAbc.slice(1, 2)}) {
            RequireOk(C_DigestUpdate(*session, Input(part), part.size()));
        }
        length = value.size();
        RequireOk(C_DigestFinal(*session, value.data(), &length));
        return value.slice(0, length) == DigestOfAbc(digest) ? "" : "wrong digest in parts";
    }

    /// Signs "abc" (or, for the plain mechanisms, its DigestInfo or a whole block), and has OpenSSL verify it; or
    /// the token verifies it, and refuses it changed.
    std::string RsaSigning(CK_MECHANISM_TYPE type, CK_FLAGS function, const Digest* digest) {
        return WithKey(Rsa(), {CKA_SIGN}, true, [&](const KeyPair& pair) -> std::string {
            // The plain mechanism signs what its callers mostly give it, a DigestInfo.
            const Digest& sha1 = kDigests[2];
            Blob signed_ = hex2blob(sha1.digestInfoPrefix) + DigestOfAbc(sha1);
            Blob expected = signed_;
            if (digest) {
                signed_ = kAbc;
                expected = hex2blob(digest->digestInfoPrefix) + DigestOfAbc(*digest);
            }
            if (type == CKM_RSA_X_509) signed_ = expected = Blob{0x00, 0x01} + Blob(pair.size - 5, 0x5A) + kAbc;
            CK_MECHANISM mechanism{type, nullptr, 0};
            const Blob signature = session->Sign(mechanism, pair.privateKey, signed_);
            if (function == CKF_SIGN) {
                const auto padding = type == CKM_RSA_X_509 ? RsaPadding::None : RsaPadding::Pkcs1;
                return pair.outside->Verifies(nullptr, expected, signature, padding) ? ""
                                                                                     : "OpenSSL refuses the signature";
            }
            return Verifying(mechanism, pair, signed_, signature);
        });
    }

    std::string Verifying(CK_MECHANISM mechanism, const KeyPair& pair, const Blob& data, const Blob& signature) {
        if (pair.publicKey == CK_INVALID_HANDLE || !Flag(pair.publicKey, CKA_VERIFY)) {
            return "no public key that verifies";
        }
        if (const CK_RV result = Verify(mechanism, pair.publicKey, data, signature); result != CKR_OK) {
            return ReturnName(result);
        }
        Blob changed = signature;
        changed[changed.size() / 2] ^= 0x01;
        return Verify(mechanism, pair.publicKey, data, changed) == CKR_SIGNATURE_INVALID ? ""
                                                                                         : "takes a changed signature";
    }

    /// Verifies a raw signature that OpenSSL made of a number below the modulus: the block is that number raised to
    /// the public exponent, so no private key is needed, and a token that signs no raw block verifies one all the same.
    std::string RawVerifying() {
        return WithKey(Rsa(), {CKA_VERIFY}, false, [&](const KeyPair& pair) -> std::string {
            const Blob signature = Blob{0x00} + Blob(pair.size - 1, 0x5A);
            const Blob block = pair.outside->Encrypt(signature, RsaPadding::None);
            return Verifying({CKM_RSA_X_509, nullptr, 0}, pair, block, signature);
        });
    }

    std::optional<Blob> Deciphered(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, const Blob& ciphertext) {
        try {
            return session->Decrypt(mechanism, key, ciphertext);
        } catch (const Pkcs11Failure&) {
            return std::nullopt;
        }
    }

    std::string RsaCiphering(CK_MECHANISM_TYPE type, CK_FLAGS function) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        const auto padding = type == CKM_RSA_X_509 ? RsaPadding::None : RsaPadding::Pkcs1;
        const auto messageFor = [&](const KeyPair& pair) {
            return type == CKM_RSA_X_509 ? Blob{0x00} + Blob(pair.size - 1, 0x3C) : kAbc;
        };
        // The raw mechanism may give the block without its leading zero.
        const auto same = [&](const Blob& plain, const Blob& message) {
            return plain == message || (type == CKM_RSA_X_509 && Blob{0x00} + plain == message);
        };
        if (function == CKF_DECRYPT) {
            return WithKey(Rsa(), {CKA_DECRYPT}, true, [&](const KeyPair& pair) -> std::string {
                const Blob message = messageFor(pair);
                const Blob plain =
                    session->Decrypt(mechanism, pair.privateKey, pair.outside->Encrypt(message, padding));
                return same(plain, message) ? "" : "wrong plain text";
            });
        }
        return WithKey(Rsa(), {CKA_ENCRYPT}, false, [&](const KeyPair& pair) -> std::string {
            const Blob message = messageFor(pair);
            const Blob ciphertext = session->Encrypt(mechanism, pair.publicKey, message);
            if (ciphertext.size() != pair.size) return "ciphertext of the wrong length";
            // A raw block has one ciphertext, which OpenSSL makes from the public key alone.
            if (type == CKM_RSA_X_509 && ciphertext != pair.outside->Encrypt(message, padding)) {
                return "OpenSSL enciphers it otherwise";
            }
            // Only the token has the private key. Where it deciphers what OpenSSL enciphered, it deciphers what it
            // enciphered itself; where it does not, that is the deciphering's fault, which its own row shows.
            if (pair.privateKey == CK_INVALID_HANDLE || !Flag(pair.privateKey, CKA_DECRYPT)) return "";
            const auto reference = Deciphered(mechanism, pair.privateKey, pair.outside->Encrypt(message, padding));
            if (!reference || !same(*reference, message)) return "";
            const auto plain = Deciphered(mechanism, pair.privateKey, ciphertext);
            return plain && same(*plain, message) ? "" : "wrong round trip";
        });
    }

    /// Wraps a triple-DES key of the session, or unwraps one that OpenSSL enciphered; the key then has the value.
    std::string RsaWrapping(CK_FLAGS function) {
        const Blob value = hex2blob("0123456789abcdeffedcba98765432100123456789abcdef");
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        const auto unwrap = [&](const KeyPair& pair, const Blob& wrapped) -> std::string {
            Attributes unwrapped{{CKA_CLASS, CKO_SECRET_KEY},
                                 {CKA_KEY_TYPE, CKK_DES3},
                                 {CKA_TOKEN, false},
                                 {CKA_SENSITIVE, false},
                                 {CKA_EXTRACTABLE, true}};
            CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
            RequireOk(C_UnwrapKey(*session, &mechanism, pair.privateKey, Input(wrapped), wrapped.size(),
                                  unwrapped.data(), unwrapped.size(), &key));
            return session->Get(key, CKA_VALUE) == value ? "" : "a different key";
        };
        if (function == CKF_UNWRAP) {
            return WithKey(Rsa(), {CKA_DECRYPT}, true,
                           [&](const KeyPair& pair) { return unwrap(pair, pair.outside->Encrypt(value)); });
        }
        return WithKey(Rsa(), {CKA_ENCRYPT}, false, [&](const KeyPair& pair) -> std::string {
            const CK_OBJECT_HANDLE key = session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                                                          {CKA_KEY_TYPE, CKK_DES3},
                                                          {CKA_TOKEN, false},
                                                          {CKA_EXTRACTABLE, true},
                                                          {CKA_VALUE, value}});
            const Blob wrapped = Wrap(mechanism, pair.publicKey, key);
            if (wrapped.size() != pair.size) return "wrapped key of the wrong length";
            if (pair.privateKey == CK_INVALID_HANDLE || !Flag(pair.privateKey, CKA_DECRYPT)) return "";
            // A refusal to unwrap is the unwrapping's fault, which its own row shows.
            std::string outcome;
            const CK_RV unwrapped = ResultOf([&] { outcome = unwrap(pair, wrapped); });
            return unwrapped == CKR_OK ? outcome : "";
        });
    }

    /// A key of the cipher's type with a value that the test knows, imported where the token takes one (on the card,
    /// else in the session); else generated, and then checked only by the round trip.
    std::string Ciphering(const Cipher& cipher, const CK_MECHANISM_INFO& info, CK_FLAGS function) {
        const size_t size =
            cipher.keyType == CKK_DES3 ? 24 : std::max<size_t>(info.ulMinKeySize, cipher.keyType == CKK_DES ? 8 : 16);
        // Three different parts, so that a three-key TripleDES key tells itself from a two-key one.
        const Blob value =
            Blob(hex2blob("0123456789abcdeffedcba987654321089abcdef012345671122334455667788")).slice(0, size);
        const Blob iv = cipher.chained ? Blob(cipher.block, 0x07) : Blob();
        CK_MECHANISM mechanism{cipher.type, cipher.chained ? const_cast<uint8_t*>(iv.data()) : nullptr, iv.size()};
        const Blob plain = cipher.pads ? Blob("odd length text") : Blob(2 * cipher.block, 0x61);
        CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
        CK_RV imported = CKR_OK;
        for (const bool onToken : {true, false}) {
            imported = ResultOf([&] {
                key = session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                                       {CKA_KEY_TYPE, cipher.keyType},
                                       {CKA_TOKEN, onToken},
                                       {CKA_ENCRYPT, true},
                                       {CKA_DECRYPT, true},
                                       {CKA_VALUE, value}});
            });
            if (imported == CKR_OK) break;
        }
        if (imported != CKR_OK) {
            key = SecretKey(cipher, info);
            if (key == CK_INVALID_HANDLE) return "no secret key: " + ReturnName(imported);
            const Blob ciphertext = session->Encrypt(mechanism, key, plain);
            return session->Decrypt(mechanism, key, ciphertext) == plain ? "" : "wrong round trip";
        }
        if (function == CKF_ENCRYPT) {
            return session->Encrypt(mechanism, key, plain) == OpenSslCipher(cipher, value, iv, plain, true)
                       ? ""
                       : "OpenSSL deciphers it otherwise";
        }
        return session->Decrypt(mechanism, key, OpenSslCipher(cipher, value, iv, plain, true)) == plain
                   ? ""
                   : "wrong plain text";
    }

    std::string GeneratingSecret(const Cipher& cipher, const CK_MECHANISM_INFO& info) {
        SecretKey(cipher, info);
        return secretKeys.at(cipher.keyType).second;
    }

    /// A secret key that the token generates once for each key type, on the card.
    CK_OBJECT_HANDLE SecretKey(const Cipher& cipher, const CK_MECHANISM_INFO& info) {
        auto [known, added] = secretKeys.try_emplace(cipher.keyType, CK_INVALID_HANDLE, "not listed");
        if (!added) return known->second.first;
        CK_MECHANISM_INFO generation;
        if (C_GetMechanismInfo(slot, cipher.keyGeneration, &generation) != CKR_OK) return CK_INVALID_HANDLE;
        Attributes attributes{{CKA_TOKEN, true}, {CKA_ENCRYPT, true}, {CKA_DECRYPT, true}};
        if (cipher.keyType == CKK_AES) attributes = {{CKA_TOKEN, true}, {CKA_VALUE_LEN, CK_ULONG{info.ulMinKeySize}}};
        known->second.second = ReturnName(ResultOf([&] {
            known->second.first = GenerateKey({cipher.keyGeneration, nullptr, 0}, attributes);
        }));
        if (known->second.first != CK_INVALID_HANDLE) known->second.second.clear();
        return known->second.first;
    }

    /// The public half of a private key: its public key, else its certificate, as OpenSSL sees it.
    void Complete(KeyPair& pair, CK_KEY_TYPE type) {
        const Blob id = session->Get(pair.privateKey, CKA_ID);
        if (pair.publicKey == CK_INVALID_HANDLE) {
            const auto publicKeys = session->FindAll({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}});
            if (!publicKeys.empty()) pair.publicKey = publicKeys.front();
        }
        if (pair.publicKey != CK_INVALID_HANDLE) {
            pair.outside = type == CKK_RSA ? RsaKeyOf(pair.publicKey)
                                           : EcKeyOf(pair.publicKey, session->Get(pair.publicKey, CKA_EC_PARAMS));
        } else {
            const auto certificates = session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, id}});
            if (certificates.empty()) return;
            pair.outside = OpenSslKey::FromCertificate(session->Get(certificates.front(), CKA_VALUE));
        }
        if (type == CKK_RSA) pair.size = pair.outside->Number("n").size();
    }

    /// The token's pairs of the key type, the one that it generates first where it lists the mechanism.
    Keys& Pairs(std::optional<Keys>& keys, CK_KEY_TYPE type, CK_MECHANISM_TYPE generation, Attributes forPublic,
                Attributes forPrivate) {
        if (keys) return *keys;
        keys.emplace();
        const auto had = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_KEY_TYPE, type}});
        CK_MECHANISM_INFO info;
        if (C_GetMechanismInfo(slot, generation, &info) == CKR_OK) {
            if (type == CKK_RSA) {
                const CK_ULONG bits = std::clamp<CK_ULONG>(1024, info.ulMinKeySize, info.ulMaxKeySize);
                forPublic = forPublic.Without(CKA_MODULUS_BITS, Attributes::Entry(CKA_MODULUS_BITS, bits));
            }
            Pair generated;
            keys->generation = ReturnName(ResultOf([&] {
                generated = GeneratePair({generation, nullptr, 0}, forPublic, forPrivate);
            }));
            if (generated.privateKey != CK_INVALID_HANDLE) {
                keys->generation.clear();
                keys->pairs.push_back({generated.privateKey, generated.publicKey});
            }
        }
        for (const CK_OBJECT_HANDLE key : had) keys->pairs.push_back({key});
        for (KeyPair& pair : keys->pairs) Complete(pair, type);
        std::erase_if(keys->pairs, [](const KeyPair& pair) { return !pair.outside; });
        return *keys;
    }

    Keys& Rsa() {
        return Pairs(rsa, CKK_RSA, CKM_RSA_PKCS_KEY_PAIR_GEN,
                     {{CKA_TOKEN, true},
                      {CKA_MODULUS_BITS, CK_ULONG{1024}},
                      {CKA_ID, "offered"},
                      {CKA_VERIFY, true},
                      {CKA_ENCRYPT, true},
                      {CKA_WRAP, true}},
                     {{CKA_TOKEN, true},
                      {CKA_PRIVATE, true},
                      {CKA_ID, "offered"},
                      {CKA_SIGN, true},
                      {CKA_DECRYPT, true},
                      {CKA_UNWRAP, true}});
    }

    Keys& Ec() {
        const Blob p256 = hex2blob("06082a8648ce3d030107");
        return Pairs(ec, CKK_EC, CKM_EC_KEY_PAIR_GEN,
                     {{CKA_TOKEN, true}, {CKA_EC_PARAMS, p256}, {CKA_ID, "offered"}, {CKA_VERIFY, true}},
                     {{CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_ID, "offered"}, {CKA_SIGN, true}});
    }

    std::string EcSigning(CK_MECHANISM_TYPE type, CK_FLAGS function) {
        const Digest& sha1 = kDigests[2];
        const Blob data = type == CKM_ECDSA ? DigestOfAbc(sha1) : kAbc;
        CK_MECHANISM mechanism{type, nullptr, 0};
        return WithKey(Ec(), {CKA_SIGN}, true, [&](const KeyPair& pair) -> std::string {
            const Blob signature = session->Sign(mechanism, pair.privateKey, data);
            if (function == CKF_SIGN) {
                return pair.outside->Verifies(nullptr, DigestOfAbc(sha1), DerOfPlainSignature(signature))
                           ? ""
                           : "OpenSSL refuses the signature";
            }
            return Verifying(mechanism, pair, data, signature);
        });
    }

    void TearDown() override {
        while (C_Finalize(nullptr) == CKR_OK) continue;  // before the TPM goes
    }

    /// Inserts the kind's card, or for "tpm" starts the module with the software TPM and no card; false where that
    /// gives no token.
    bool StartToken(std::string_view kind) {
        if (kind != kTpm) {
            Start(kind);
            return TokenInfo().flags & CKF_TOKEN_INITIALIZED;
        }
        PrepareTpmUser(sandbox, *tpm, kTpmPassword);
        userPin = kTpmPassword;
        RequireOk(C_Initialize(nullptr));
        CK_SLOT_ID slots[4];
        CK_ULONG count = std::size(slots);
        RequireOk(C_GetSlotList(CK_TRUE, slots, &count));
        if (count == 0) return false;
        slot = slots[0];
        return true;
    }

    static constexpr std::string_view kTpm = "tpm";
    static constexpr char kTpmPassword[] = "tpm password";

    std::optional<SoftwareTpm> tpm;
    CK_SLOT_ID slot = kSlot;
    std::optional<UserPinPrompts> prompts;
    std::optional<Keys> rsa, ec;
    /// The private keys that asked for a PIN of their own.
    std::set<CK_OBJECT_HANDLE> ownPin;
    /// For each key type, the generated key and what its generation gave.
    std::map<CK_KEY_TYPE, std::pair<CK_OBJECT_HANDLE, std::string>> secretKeys;
};

/// What a token lists and does not do, on the kinds named (separated by blanks), and why that stands. Every other
/// listed function does what it should.
struct Departure {
    const char* kinds;
    const char* fault;
    const char* reason;
};

// The card takes a secret key and chooses it with MANAGE SECURITY ENVIRONMENT, but has no command that ciphers with
// it; the mechanisms work with a key of the session. The rows are those of the keys that fitted on the card before
// it was full (four of 24 bytes): the later ones are the session's.
constexpr auto kCiphersWithNoKeyOfItsOwn =
    "a secret key on the card neither enciphers nor deciphers: the card has no "
    "command for it, and the token says so after choosing the key";

// Those not mended yet say so.
constexpr Departure kDepartures[] = {
    {"piv-standard", "CKM_RSA_PKCS_KEY_PAIR_GEN generate key pair: CKR_USER_NOT_LOGGED_IN",
     "a new key needs the card's administration key, which nobody has stored for this card"},
    {"sigg", "CKM_RSA_PKCS decrypt: no key of the token has CKA_DECRYPT",
     "the card's one key signs; it deciphers nothing and takes no other key"},
    {"timecos-pkcs15", "CKM_DES3_CBC decrypt: CKR_GENERAL_ERROR", kCiphersWithNoKeyOfItsOwn},
    {"timecos-pkcs15", "CKM_DES3_CBC encrypt: CKR_GENERAL_ERROR", kCiphersWithNoKeyOfItsOwn},
    {"timecos-pkcs15", "CKM_DES3_CBC_PAD decrypt: CKR_GENERAL_ERROR", kCiphersWithNoKeyOfItsOwn},
    {"timecos-pkcs15", "CKM_DES3_CBC_PAD encrypt: CKR_GENERAL_ERROR", kCiphersWithNoKeyOfItsOwn},
};

std::set<std::string> DeparturesOf(std::string_view kind) {
    std::set<std::string> faults;
    for (const Departure& departure : kDepartures) {
        std::istringstream kinds(departure.kinds);
        for (std::string named; kinds >> named;) {
            if (named == kind) faults.insert(departure.fault);
        }
    }
    return faults;
}

TEST_P(OfferedMechanisms, EachListedFunctionWorks) {
    if (GetParam() == kTpm) {
        tpm.emplace();
        REQUIRE_SOFTWARE_TPM(*tpm);
    }
    if (!StartToken(GetParam())) GTEST_SKIP() << "the module serves no token here";
    prompts.emplace(userPin);
    LogIn();
    std::vector<CK_MECHANISM_TYPE> types(64);
    CK_ULONG count = types.size();
    RequireOk(C_GetMechanismList(slot, types.data(), &count));
    types.resize(count);
    std::set<std::string> faults;
    for (const CK_MECHANISM_TYPE type : types) {
        CK_MECHANISM_INFO info;
        RequireOk(C_GetMechanismInfo(slot, type, &info));
        for (const auto& [function, name] : kFunctions) {
            if (!(info.flags & function)) continue;
            const std::string fault = Run(type, info, function);
            if (!fault.empty()) faults.insert(NameOf(type) + " " + name + ": " + fault);
        }
    }
    EXPECT_EQ(faults, DeparturesOf(GetParam()));
}

std::vector<std::string_view> Names() {
    std::vector<std::string_view> names;
    for (const CardKind& kind : CardKinds()) names.push_back(kind.name);
    names.push_back(OfferedMechanisms::kTpm);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfferedMechanisms, testing::ValuesIn(Names()), [](const auto& info) {
    std::string name(info.param);
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace test
