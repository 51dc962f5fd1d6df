/*
 * Tests the tokens whose keys, certificates and PINs are held by a CryptoAPI provider, with a
 * provider in memory in its place. StandInProvider installs itself for its lifetime and offers a
 * table of plain functions that work on named containers; each handle it gives out stands for a
 * context, key or hash in one map. The fixture inserts a card into a simulated reader and fills
 * two containers, and Open reads them into a new token. The tests change the provider's public
 * fields, then compare the token's answers with OpenSSL's and with the calls that the provider
 * recorded. One provider can be installed at a time, since the functions find it through a static
 * pointer.
 */
#include "manager/libext/csp_token.h"

#include <cstring>
#include <map>
#include <regex>

#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "lib/core/algorithm.h"
#include "lib/core/hash.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/x509/registration.h"
#include "manager/libext/csp_system.h"
#include "sim/iso/iso_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

namespace capi = platform::capi;
using test::ErrorOf;
using test::OpenSslKey;
using test::SimulatedReader;

constexpr uint32_t kErrorNoKey = 0x8009000D;
constexpr uint32_t kErrorWrongPin = 0x8010006B;
constexpr char kReaderPath[] = "\\\\.\\Simulated reader 0\\";

/// A provider that keeps its containers in memory, with keys of OpenSSL's, certificates and PINs. Its calls are the
/// table's plain functions, so they reach the one that is installed through `current`.
class StandInProvider : public platform::CryptoApi {
public:
    // Either key may be missing, and an empty certificate means that there is none.
    struct Container {
        std::optional<OpenSslKey> exchange;
        std::optional<OpenSslKey> signature;
        Blob certificate;
    };
    // The container is the path as the caller gave it, with the reader in front. Refused attempts
    // are recorded too.
    struct Acquisition {
        std::string container;
        std::string provider;
        uint32_t flags;
    };

    /// What PP_ENUMCONTAINERS lists, in order, and PP_UNIQUE_CONTAINER of the default container.
    std::vector<std::string> listed;
    // An empty container name is looked up under this one, so `containers` needs an entry for it
    // unless acquiring the default is meant to fail.
    std::string defaultName;
    std::map<std::string, Container> containers;
    std::string userPin = "123456";
    std::string adminPin = "12345678";
    /// The providers that take a context.
    std::vector<std::string> providers = {"Stand-in"};
    /// What acquiring the default container fails with; 0 lets it succeed.
    uint32_t defaultFailure = 0;
    /// Added to the bit length that exported keys state.
    uint32_t extraBits = 0;

    std::vector<Acquisition> acquisitions;
    // Wrong PINs are recorded as well as right ones.
    std::vector<std::pair<std::string, uint32_t>> verifiedPins;  ///< container, parameter
    std::vector<std::pair<uint32_t, uint32_t>> signings;         ///< key spec, flags

    // Starts from a copy of the native table, so an entry that is not replaced here keeps its
    // native function.
    StandInProvider() : calls_(*Native().Bind()) {
        current = this;
        calls_.CryptAcquireContextA = Acquire;
        // Releasing a context takes flags besides the handle, so Close does not fit this entry by
        // itself.
        calls_.CryptReleaseContext = [](capi::Handle handle, uint32_t) { return Close(handle); };
        calls_.CryptDestroyKey = Close;
        calls_.CryptDestroyHash = Close;
        calls_.CryptGetProvParam = GetProvParam;
        calls_.CryptSetProvParam = SetProvParam;
        calls_.CryptGetUserKey = GetUserKey;
        calls_.CryptExportKey = ExportKey;
        calls_.CryptGetKeyParam = GetKeyParam;
        calls_.CryptSetKeyParam = SetKeyParam;
        calls_.CryptCreateHash = CreateHash;
        calls_.CryptHashData = HashData;
        calls_.CryptGetHashParam = GetHashParam;
        calls_.CryptSetHashParam = SetHashParam;
        calls_.CryptSignHashA = SignHash;
        calls_.CryptDecrypt = Decrypt;
        calls_.CryptGenKey = GenKey;
        calls_.CryptGenRandom = [](capi::Handle context, uint32_t length, uint8_t* data) {
            return Open<Context>(context) && RAND_bytes(data, static_cast<int>(length)) == 1 ? 1 : Fail(0);
        };
    }
    ~StandInProvider() override { current = nullptr; }

    std::optional<capi::Calls> Bind() override { return calls_; }
    uint32_t GetLastError() override { return lastError_; }
    std::string ProviderNameForCard(std::span<const uint8_t>) override { return "Stand-in"; }
    std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t>) override {
        return std::vector<std::string>{"Stand-in card", "Other name"};
    }

    // Contexts, keys and hashes that were given out and not yet closed.
    size_t OpenHandles() const { return objects_.size(); }

private:
    // Each context has its own place in the listing, so two of them can enumerate without
    // disturbing each other.
    struct Context {
        std::string container;  ///< Empty for the default container.
        size_t enumerated = 0;
    };
    // Holds the container's name and not the key, which is looked up at each use. A key replaced
    // in the container is thus seen through handles that are already open.
    struct Key {
        std::string container;
        uint32_t spec;
    };
    // `data` gathers what is to be hashed; a `value` that was set takes the place of its digest.
    struct Hash {
        std::string container;
        uint32_t algorithm;
        Blob data;
        Blob value;
    };
    using Object = std::variant<Context, Key, Hash>;

    static inline StandInProvider* current = nullptr;

    // Gives the 0 that means failure, so that a function can record its error and return in one
    // step. Success leaves the last error as it was.
    static capi::Result Fail(uint32_t error) {
        current->lastError_ = error;
        return 0;
    }

    // Null for an unknown handle and also for one of another type, so a key's handle passed as a
    // context is refused. The pointer holds until the handle is closed.
    template <class T>
    static T* Open(capi::Handle handle) {
        const auto found = current->objects_.find(handle);
        return found == current->objects_.end() ? nullptr : std::get_if<T>(&found->second);
    }

    // Handles count up and are not given twice: the first is 0x1001. A closed handle therefore
    // does not come to mean a newer object.
    static capi::Result Give(Object object, capi::Handle* handle) {
        *handle = ++current->lastHandle_;
        current->objects_.emplace(*handle, std::move(object));
        return 1;
    }

    // Serves contexts, keys and hashes alike. Closing a handle a second time fails, as the first
    // call has erased it.
    static capi::Result Close(capi::Handle handle) { return current->objects_.erase(handle) ? 1 : Fail(0x57); }

    /// Copies an answer as the calls do: a null buffer asks for the size.
    static capi::Result Answer(ByteView answer, uint8_t* value, uint32_t* length) {
        // The length is read only if there is a buffer. An answer of 128 bytes into a buffer of
        // 100 fails before anything is copied.
        if (value && *length < answer.size()) return Fail(0xEA);
        if (value) std::memcpy(value, answer.data(), answer.size());
        *length = static_cast<uint32_t>(answer.size());
        return 1;
    }

    static Container* ContainerOf(const std::string& name) {
        const auto found = current->containers.find(name.empty() ? current->defaultName : name);
        return found == current->containers.end() ? nullptr : &found->second;
    }

    // The container must exist, which Acquire has checked before it gave the context. Any spec
    // other than key exchange means the signature key; null says that this slot is empty.
    static OpenSslKey* KeyOf(const Key& key) {
        Container* container = ContainerOf(key.container);
        auto& slot = key.spec == capi::kKeyExchange ? container->exchange : container->signature;
        return slot ? &*slot : nullptr;
    }

    static capi::Result Acquire(capi::Handle* handle, const char* path, const char* provider, uint32_t type,
                                uint32_t flags) {
        // Recorded before the checks, so that a test also sees attempts that fail.
        current->acquisitions.push_back({path, provider, flags});
        if (std::find(current->providers.begin(), current->providers.end(), provider) == current->providers.end() ||
            type != capi::kProviderRsaFull) {
            return Fail(0x80090019);
        }
        std::string name = path;
        // The reader path is cut off: "\\.\Simulated reader 0\first" leaves "first", and the path
        // alone leaves an empty name, which means the default container.
        if (!name.starts_with(kReaderPath)) return Fail(0x80090016);
        name = name.substr(std::strlen(kReaderPath));
        // Comes before the lookup, so the default container can be made to fail although it
        // exists.
        if (name.empty() && current->defaultFailure) return Fail(current->defaultFailure);
        if (flags & capi::kNewKeySet) {
            // A new key set must have a new name: emplace leaves a container that is already there
            // untouched, and the call fails.
            if (!current->containers.emplace(name, Container{}).second) return Fail(0x8009000F);
        } else if (!ContainerOf(name)) {
            return Fail(capi::kErrorBadKeySet);
        }
        // The name is kept as asked. An empty one is resolved at each use, so it follows
        // `defaultName` if a test changes that.
        return Give(Context{name}, handle);
    }

    static capi::Result GetProvParam(capi::Handle handle, uint32_t parameter, uint8_t* value, uint32_t* length,
                                     uint32_t flags) {
        Context* context = Open<Context>(handle);
        if (!context) return Fail(0x57);
        // This is the default's name whichever container the context is for. The closing null
        // counts: "first" is answered with 6 bytes.
        if (parameter == capi::kParamUniqueContainer)
            return Answer(AsBytes(current->defaultName + '\0'), value, length);
        if (parameter != capi::kParamEnumContainers) return Fail(0x80090027);
        // Asking for the size gives a flat 64 and does not move the listing on, so the name that
        // follows is not skipped.
        if (!value) return Answer(Blob(64), nullptr, length);
        if (flags & capi::kFirst) context->enumerated = 0;
        // With an empty list this is already the answer to the first request.
        if (context->enumerated >= current->listed.size()) return Fail(0x103);
        return Answer(AsBytes(current->listed[context->enumerated++] + '\0'), value, length);
    }

    static capi::Result SetProvParam(capi::Handle handle, uint32_t parameter, const uint8_t* value, uint32_t) {
        const Context* context = Open<Context>(handle);
        if (!context) return Fail(0x57);
        // Recorded before the comparison, so that tests can tell which container a refused PIN
        // went to.
        current->verifiedPins.emplace_back(context->container, parameter);
        // Any parameter but the admin PIN's is compared with the user PIN. strcmp needs the value
        // to end with a null, as no length is looked at.
        const std::string& pin = parameter == capi::kParamAdminPin ? current->adminPin : current->userPin;
        return std::strcmp(reinterpret_cast<const char*>(value), pin.c_str()) == 0 ? 1 : Fail(kErrorWrongPin);
    }

    static capi::Result GetUserKey(capi::Handle handle, uint32_t spec, capi::Handle* key) {
        const Context* context = Open<Context>(handle);
        // A context can be open on a container without keys, so a missing key shows here and not
        // in Acquire.
        if (!context || !KeyOf({context->container, spec})) return Fail(kErrorNoKey);
        return Give(Key{context->container, spec}, key);
    }

    // Accepts the exchange spec without flags and nothing else. The new key replaces one that is
    // in the slot.
    static capi::Result GenKey(capi::Handle handle, uint32_t spec, uint32_t flags, capi::Handle* key) {
        const Context* context = Open<Context>(handle);
        if (!context || spec != capi::kKeyExchange || flags != 0) return Fail(0x57);
        ContainerOf(context->container)->exchange = OpenSslKey::Rsa(1024);
        return Give(Key{context->container, spec}, key);
    }

    /// Little-endian, as the provider's blobs hold numbers.
    static Blob LittleEndian(Blob number, size_t size) {
        // Pads at the front while the number is still big-endian, so that the zeros end up last:
        // 01 00 01 in 4 bytes becomes 00 01 00 01 and then 01 00 01 00. `size` must not be below
        // the number's own size, as the difference is unsigned.
        number.insert(number.begin(), size - number.size(), 0x00);
        std::reverse(number.begin(), number.end());
        return number;
    }

    static capi::Result ExportKey(capi::Handle handle, capi::Handle wrapping, uint32_t form, uint32_t flags,
                                  uint8_t* data, uint32_t* length) {
        const Key* key = Open<Key>(handle);
        if (!key || wrapping || form != capi::kPublicKeyBlob || flags) return Fail(0x57);
        const OpenSslKey& pair = *KeyOf(*key);
        const Blob modulus = pair.Number("n");
        // With `extraBits` at 8, a key of 1024 bits claims 1032, which is 129 bytes, while the
        // modulus that follows still has 128.
        const auto bits = static_cast<uint32_t>(8 * modulus.size() + current->extraBits);
        const Blob header = hex2blob("0602000000a40000") + Blob(std::string_view("RSA1"));
        // The low byte comes first: 1024 is 00 04 00 00. Two bytes are enough for lengths up to
        // 65535 bits.
        const Blob bitLength{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), 0, 0};
        // For a key of 1024 bits this is 8 + 4 + 4 + 4 + 128 = 148 bytes.
        return Answer(header + bitLength + LittleEndian(pair.Number("e"), 4) + LittleEndian(modulus, modulus.size()),
                      data, length);
    }

    static capi::Result GetKeyParam(capi::Handle handle, uint32_t parameter, uint8_t* value, uint32_t* length,
                                    uint32_t) {
        const Key* key = Open<Key>(handle);
        if (!key || parameter != capi::kKeyParamCertificate) return Fail(0x57);
        const Blob& certificate = ContainerOf(key->container)->certificate;
        // A missing certificate is an error and not an empty answer, so a caller can tell it from
        // a certificate.
        return certificate.empty() ? Fail(0x80090027) : Answer(certificate, value, length);
    }

    static capi::Result SetKeyParam(capi::Handle handle, uint32_t parameter, const uint8_t* value, uint32_t) {
        const Key* key = Open<Key>(handle);
        // The call brings no length, so the size has to come from the certificate's DER header.
        // Just the form with two length bytes is taken.
        if (!key || parameter != capi::kKeyParamCertificate || value[0] != 0x30 || value[1] != 0x82) return Fail(0x57);
        // The header's 4 bytes come on top of the length it states: 30 82 02 10 gives 4 + 528 =
        // 532.
        const size_t size = 4 + (value[2] << 8 | value[3]);
        ContainerOf(key->container)->certificate = Blob(ByteView(value, size));
        return 1;
    }

    // The TLS pair of digests has no name here, because its value is set from outside and not
    // computed.
    static const char* DigestName(uint32_t algorithm) {
        switch (algorithm) {
            case capi::kAlgorithmSHA1:
                return "SHA1";
            case capi::kAlgorithmMD5:
                return "MD5";
            default:
                return nullptr;
        }
    }

    static capi::Result CreateHash(capi::Handle handle, uint32_t algorithm, capi::Handle key, uint32_t flags,
                                   capi::Handle* hash) {
        const Context* context = Open<Context>(handle);
        const bool known = DigestName(algorithm) || algorithm == capi::kAlgorithmSSL3SHAMD5;
        if (!context || key || flags || !known) return Fail(0x80090008);
        return Give(Hash{context->container, algorithm, {}, {}}, hash);
    }

    static capi::Result HashData(capi::Handle handle, const uint8_t* data, uint32_t length, uint32_t) {
        Hash* hash = Open<Hash>(handle);
        // The TLS hash takes no data; its value comes in one piece through SetHashParam.
        if (!hash || hash->algorithm == capi::kAlgorithmSSL3SHAMD5) return Fail(0x57);
        hash->data.append(ByteView(data, length));
        return 1;
    }

    // Computes the digest anew from all the data at each call and changes nothing, so asking for
    // the size first does not disturb the value.
    static Blob ValueOf(const Hash& hash) {
        if (!hash.value.empty()) return hash.value;
        Blob digest(EVP_MAX_MD_SIZE);
        unsigned size = 0;
        EVP_Digest(hash.data.data(), hash.data.size(), digest.data(), &size,
                   EVP_get_digestbyname(DigestName(hash.algorithm)), nullptr);
        // The buffer has room for the longest digest and is cut to the real one: 20 bytes for
        // SHA1, 16 for MD5.
        digest.resize(size);
        return digest;
    }

    static capi::Result GetHashParam(capi::Handle handle, uint32_t parameter, uint8_t* value, uint32_t* length,
                                     uint32_t) {
        const Hash* hash = Open<Hash>(handle);
        if (!hash || parameter != capi::kHashParamValue) return Fail(0x57);
        return Answer(ValueOf(*hash), value, length);
    }

    static capi::Result SetHashParam(capi::Handle handle, uint32_t parameter, const uint8_t* value, uint32_t) {
        Hash* hash = Open<Hash>(handle);
        if (!hash || parameter != capi::kHashParamValue || hash->algorithm != capi::kAlgorithmSSL3SHAMD5) {
            return Fail(0x57);
        }
        // The 16 bytes of an MD5 digest and the 20 of a SHA1 digest, in this order.
        hash->value = Blob(ByteView(value, 36));
        return 1;
    }

    static capi::Result SignHash(capi::Handle handle, uint32_t spec, const char* description, uint32_t flags,
                                 uint8_t* signature, uint32_t* length) {
        const Hash* hash = Open<Hash>(handle);
        if (!hash || description) return Fail(0x57);
        // Recorded before the key is looked up, so that a signing that fails for want of a key
        // still shows its spec.
        current->signings.emplace_back(spec, flags);
        const OpenSslKey* key = KeyOf({hash->container, spec});
        if (!key) return Fail(kErrorNoKey);
        // The DigestInfo prefixes of PKCS #1.
        static const std::map<uint32_t, Blob> kPrefixes = {
            {capi::kAlgorithmSHA1, hex2blob("3021300906052b0e03021a05000414")},
            {capi::kAlgorithmMD5, hex2blob("3020300c06082a864886f70d020505000410")},
        };
        // A bare value is signed without a prefix. Otherwise a SHA1 value becomes 15 + 20 = 35
        // bytes and an MD5 value 18 + 16 = 34.
        const bool bare = (flags & capi::kNoHashOid) || hash->algorithm == capi::kAlgorithmSSL3SHAMD5;
        // No digest is named, since the value is already hashed and must not be hashed again.
        const Blob signed_ = key->Sign(nullptr, (bare ? Blob() : kPrefixes.at(hash->algorithm)) + ValueOf(*hash));
        // OpenSSL's signature is big-endian and the provider's is little-endian, hence the
        // reversal.
        return Answer(LittleEndian(signed_, signed_.size()), signature, length);
    }

    static capi::Result Decrypt(capi::Handle handle, capi::Handle hash, int32_t last, uint32_t flags, uint8_t* data,
                                uint32_t* length) {
        const Key* key = Open<Key>(handle);
        // The whole block must come in one call, marked as the last.
        if (!key || hash || !last || flags) return Fail(0x57);
        Blob block(ByteView(data, *length));
        // The ciphertext arrives little-endian and is turned for OpenSSL. The plaintext goes back
        // in its own order, into the same buffer, and `length` shrinks to its size.
        std::reverse(block.begin(), block.end());
        const Blob plain = KeyOf(*key)->Decrypt(block);
        return Answer(plain, data, length);
    }

    capi::Calls calls_;
    uint32_t lastError_ = 0;
    capi::Handle lastHandle_ = 0x1000;
    std::map<capi::Handle, Object> objects_;
    // The last member, so the provider is installed once its table and objects exist and is
    // withdrawn before they go.
    platform::Replacement<CryptoApi> installed_{*this};
};

class CSPTokenTest : public testing::Test {
protected:
    CSPTokenTest() {
        RegisterAlgorithms();
        RegisterCertificates();
        reader_.Insert(sim::iso::MakeCard());
    }

    // Only "first" gets a key. Naming "second" is enough to create it empty, so every test also
    // has a container without keys.
    void SetUp() override {
        provider_.listed = {"first", "second"};
        provider_.defaultName = "first";
        provider_.containers["first"].exchange = key_;
        provider_.containers["second"];
    }

    /// A token opened anew on the reader.
    std::unique_ptr<IToken> Open() {
        // Refreshes first, so that the slots reflect the reader as it is now. The result is null
        // if the reader is empty.
        system_->Refresh();
        return system_->GetSlot(0)->Clone()->CreateToken();
    }

    // Throws std::bad_cast if the token's key is of another class.
    static CSPTokenKey& KeyOf(IToken& token, size_t index) {
        return dynamic_cast<CSPTokenKey&>(token.GetTokenKey(index));
    }

    test::Sandbox sandbox_;
    SimulatedReader reader_;
    // Declared before `system_`, so that the provider is installed before the system exists and is
    // still there when the system lets go of its handles.
    StandInProvider provider_;
    const Ref<CSPSystem> system_ = MakeRef<CSPSystem>();
    const OpenSslKey key_ = OpenSslKey::Rsa(1024);
};

TEST_F(CSPTokenTest, ListsEachContainerOnceAndAddsTheDefaultOneThatWasNotListed) {
    struct Case {
        std::vector<std::string> listed;
        std::string defaultName;
        std::vector<std::string> containers;
    };
    // In turn: a repeated name counts once, a default that is not listed goes to the end, a
    // default given as a full path is not added, and an empty list leaves the default alone.
    const Case cases[] = {
        {{"first", "second", "first"}, "first", {"first", "second"}},
        {{"first", "second"}, "third", {"first", "second", "third"}},
        {{"first", "second"}, "\\\\.\\Simulated reader 0\\third", {"first", "second"}},
        {{}, "first", {"first"}},
    };
    for (const Case& row : cases) {
        provider_.listed = row.listed;
        provider_.defaultName = row.defaultName;
        // Creates the default container if it is not there, since acquiring it would fail
        // otherwise.
        provider_.containers[row.defaultName];
        const auto token = Open();
        ASSERT_TRUE(token);
        std::vector<std::string> containers;
        for (size_t index = 0; index < token->GetTokenKeyCount(); ++index) {
            containers.push_back(KeyOf(*token, index).GetContainerName());
        }
        EXPECT_EQ(containers, row.containers) << row.defaultName;
        // Every container brings a user PIN and an SO PIN, and one certificate entry even if it
        // has no key.
        EXPECT_EQ(token->GetPINCount(), 2 * containers.size());
        EXPECT_EQ(token->GetCertificateCount(), containers.size());
    }
    // The first thing asked for is the reader's default container, silently, so that the provider
    // shows no dialog.
    EXPECT_EQ(provider_.acquisitions.front().container, kReaderPath);
    EXPECT_EQ(provider_.acquisitions.front().flags, capi::kSilent);
}

TEST_F(CSPTokenTest, HandsEachPinToTheProviderOfItsContainer) {
    const auto token = Open();
    // The container at index i has its user PIN at 2i and its SO PIN at 2i + 1. With two
    // containers, 3 is the SO PIN of "second" and 4 is past the end.
    ASSERT_EQ(token->GetPINCount(), 4u);
    EXPECT_EQ(token->GetPIN(3).GetKind(), PinKind::SO);
    EXPECT_EQ(token->GetPIN(2).GetKind(), PinKind::User);
    EXPECT_EQ(ErrorOf<OutOfRangeException>([&] { token->GetPIN(4); }), "wrong parameter");

    token->GetPIN(3).VerifyPin(Blob(std::string_view("12345678")));
    // The token's own user PIN is that of the first container, and a refusal has an exception type
    // of its own.
    EXPECT_EQ(ErrorOf<InvalidPinException>([&] { token->VerifyUserPin(Blob(std::string_view("654321"))); }),
              "CryptSetProvParam failed");
    token->VerifyUserPin(Blob(std::string_view("123456")));
    token->GetTokenKey(0).SetParam(KeyParam::Pin, Blob(std::string_view("123456")));
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->GetTokenKey(1).SetParam(KeyParam::Pin, Blob{'1'}); }),
              "CryptSetProvParam failed");
    using Verified = std::pair<std::string, uint32_t>;
    // One entry for each of the five attempts above, the two refused ones included. The PIN set on
    // a key goes to that key's container.
    EXPECT_THAT(provider_.verifiedPins, testing::ElementsAre(Verified{"second", capi::kParamAdminPin},
                                                             Verified{"first", capi::kParamKeyExchangePin},
                                                             Verified{"first", capi::kParamKeyExchangePin},
                                                             Verified{"first", capi::kParamKeyExchangePin},
                                                             Verified{"second", capi::kParamKeyExchangePin}));

    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->ChangeUserPin(Blob{'1'}, Blob{'2'}); }), "not supported");
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->UnlockUserPin(Blob{'1'}, Blob{'2'}); }), "not supported");
    EXPECT_EQ(token->GetUserPinRetries(), -1);
    EXPECT_EQ(token->GetTokenKey(1).GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
}

TEST_F(CSPTokenTest, WithoutADefaultContainerHasNoKeysAndNoPins) {
    // The containers are still listed, but without the default's context nothing can ask for the
    // list.
    provider_.defaultFailure = capi::kErrorBadKeySet;
    const auto token = Open();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->GetRandom(8); }), "CryptGenRandom failed");
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->VerifyUserPin(Blob{'1'}); }), "user pin not found");
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->VerifySOPin(Blob{'1'}); }), "so pin not found");

    // Any such other error must come out as an exception and not pass for a card that has no
    // token.
    provider_.defaultFailure = 0x80100069;
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { Open(); }), "CryptAcquireContext failed") << "not a card without token";

    // An empty reader gets no token, and the provider is not asked.
    provider_.acquisitions.clear();
    reader_.Remove();
    EXPECT_FALSE(Open());
    EXPECT_TRUE(provider_.acquisitions.empty());
}

TEST_F(CSPTokenTest, ExportsThePublicKeyAndRefusesABlobShorterThanItSays) {
    {
        const auto token = Open();
        const IKey& key = token->GetTokenKey(0);
        EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), key_.SignedNumber("n"));
        EXPECT_EQ(key.GetBlobParam(KeyParam::PublicKey), key_.SignedNumber("e"));
        EXPECT_EQ(key.GetParam(KeyParam::ModulusSize), 1024);
    }
    // The blob now states a byte more than it holds, and the key must refuse it instead of reading
    // past the end.
    provider_.extraBits = 8;
    const auto token = Open();
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->GetTokenKey(0).GetParam(KeyParam::ModulusSize); }),
              "bad public key");
}

TEST_F(CSPTokenTest, SignsWithEachEncodingAsOpenSslVerifies) {
    const auto token = Open();
    IKey& key = token->GetTokenKey(0);
    const Blob message(std::string_view("a message to sign"));
    // A null `hash` leaves the key's hash as the signature before has set it.
    const auto sign = [&](const char* encoding, const char* hash) {
        key.SetParam(KeyParam::Encoding, encoding);
        if (hash) key.SetParam(KeyParam::Hash, hash);
        return Algorithm(key, AlgorithmMode::Sign).Process(message);
    };

    Blob signature = sign("PKCS1V1_5EMSA", "SHA1");
    // A signature is as long as the modulus: 1024 bits are 128 bytes.
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_TRUE(key_.Verifies("SHA1", message, signature));
    Algorithm verification(key, AlgorithmMode::Verify, signature);
    verification.Process(message);
    EXPECT_EQ(verification.GetStatus(), AlgorithmStatus::Verified);

    signature = sign("PKCS1V1_5EMSA", "MD5");
    EXPECT_TRUE(key_.Verifies("MD5", message, signature));

    // This encoding signs the digest without its DigestInfo, so the check is made against the
    // digest itself and no hash is named.
    signature = sign("EMSA1", "SHA1");
    EXPECT_TRUE(key_.Verifies(nullptr, Digest("SHA1", message), signature));

    // Here the signed value is both digests in a row, 16 + 20 = 36 bytes.
    signature = sign("TLS_EMSA", nullptr);
    EXPECT_TRUE(key_.Verifies(nullptr, Digest("MD5", message) + Digest("SHA1", message), signature));

    using Signing = std::pair<uint32_t, uint32_t>;
    // Each signature asks for its length first.
    EXPECT_THAT(provider_.signings, testing::ElementsAre(Signing{1, 0}, Signing{1, 0}, Signing{1, 0}, Signing{1, 0},
                                                         Signing{1, capi::kNoHashOid}, Signing{1, capi::kNoHashOid},
                                                         Signing{1, capi::kNoHashOid}, Signing{1, capi::kNoHashOid}));
    // The refusal must come from the token's code, whatever the provider could do.
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { sign("PKCS1V1_5EMSA", "SHA256"); }), "EMSA not supported");
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { sign("PKCS1_PSS_EMSA", "SHA1"); }), "EMSA not supported");
}

TEST_F(CSPTokenTest, OpensAKeyOfTheSignatureSpecButSignsWithTheExchangeKey) {
    // "second" now has a signature key and no exchange key, so the two specs lead to different
    // results.
    provider_.containers["second"].signature = OpenSslKey::Rsa(1024);
    const auto token = Open();
    CSPTokenKey& key = KeyOf(*token, 1);
    EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), provider_.containers["second"].signature->SignedNumber("n"));
    EXPECT_EQ(key.GetKeySpec(), capi::kSignature);
    // Signing asks for the exchange key, which this container lacks, so the provider refuses.
    EXPECT_EQ(ErrorOf<SmartcardException>([&] {
                  Algorithm(key, AlgorithmMode::Sign).Process(Blob{1, 2, 3});
              }),
              "CryptSignHash failed");
    ASSERT_FALSE(provider_.signings.empty());
    // The attempt is on record although it failed, which is how the spec can be seen.
    EXPECT_EQ(provider_.signings.back().first, capi::kKeyExchange);
}

TEST_F(CSPTokenTest, DecryptsWhatOpenSslEncrypted) {
    const auto token = Open();
    const Blob secret(std::string_view("sixteen secrets!"));
    // Decrypts both through the general algorithm and by the key's own method; the two must agree.
    EXPECT_EQ(Algorithm(token->GetTokenKey(0), AlgorithmMode::Decrypt).Process(key_.Encrypt(secret)), secret);
    EXPECT_EQ(KeyOf(*token, 0).DecryptData(key_.Encrypt(secret)), secret);
}

TEST_F(CSPTokenTest, KeepsACertificateOnItsKeyAndFindsTheKeyByIt) {
    const Blob certificate = key_.Certificate("Stand-in holder");
    {
        const auto token = Open();
        // Without a certificate the entry is still there, with an empty value.
        EXPECT_EQ(token->GetCertificate(0).kind, 11);
        EXPECT_TRUE(token->GetCertificate(0).value.empty());
        EXPECT_EQ(ErrorOf<SmartcardException>([&] { token->WriteCertificate(certificate, nullptr); }),
                  "Key not specified");
        // The certificate is stored on a key's container, so a key has to be given.
        token->WriteCertificate(certificate, &token->GetTokenKey(0));
    }
    // A new token has to read the certificate back from the provider, so this does not merely test
    // what the old one remembered.
    const auto token = Open();
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->GetTokenKey(0).GetBlobParam(KeyParam::Certificate), certificate);
    // The second container holds no key, and is passed over.
    std::swap(provider_.listed[0], provider_.listed[1]);
    // Now "second" has index 0 and "first" index 1, so the search must go on past a container
    // without a key.
    const auto reordered = Open();
    const auto found = reordered->GetKeyByCertificate(certificate);
    ASSERT_TRUE(found);
    EXPECT_EQ(dynamic_cast<CSPTokenKey&>(*found).GetContainerName(), "first");
    // A certificate for a key that is in none of the containers finds nothing.
    EXPECT_FALSE(reordered->GetKeyByCertificate(OpenSslKey::Rsa(1024).Certificate("Stranger")));
    // The provider offers two names for the card, and the first is taken.
    EXPECT_EQ(reordered->GetProfileName(), "Stand-in card");
}

TEST_F(CSPTokenTest, NamesTheTpmsTokenWithoutLookingUpACard) {
    // Acquire refuses a provider that is not in this list.
    provider_.providers.push_back("Quorrelvantix Kelvarin TPM");
    // The function given here answers whether there is a TPM, so the test does not depend on the
    // machine.
    const Ref<CSPSystem> withTpm = MakeRef<CSPSystem>([] { return true; });
    withTpm->Refresh();
    // Slot 0 is the simulated reader and slot 1 the TPM.
    ASSERT_EQ(withTpm->GetSlotCount(), 2u);
    const auto token = withTpm->GetSlot(1)->Clone()->CreateToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->GetProfileName(), "TPM");
}

TEST_F(CSPTokenTest, GeneratesAKeyInANewContainerOnce) {
    const auto token = Open();
    const auto fresh = token->NewKey(KeyKind::Private);
    ASSERT_TRUE(fresh);
    const std::string name = dynamic_cast<CSPTokenKey&>(*fresh).GetContainerName();
    // The name is the reader path followed by 36 hexadecimal digits and hyphens, the length of a
    // GUID in text.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\\\\\.\\Simulated reader 0\\[0-9a-f-]{36})"))) << name;
    // Until now the key is a name without a container; generating it creates the container and
    // then the key.
    fresh->Generate(nullptr);
    EXPECT_EQ(provider_.acquisitions.back().container, name);
    EXPECT_EQ(provider_.acquisitions.back().flags, capi::kNewKeySet);
    // The provider keeps its containers without the reader path, so that is cut off for the
    // lookup.
    const OpenSslKey& generated = *provider_.containers.at(name.substr(std::strlen(kReaderPath))).exchange;
    fresh->SetParam(KeyParam::Encoding, "PKCS1V1_5EMSA");
    fresh->SetParam(KeyParam::Hash, "SHA1");
    EXPECT_TRUE(generated.Verifies("SHA1", Blob{1}, Algorithm(*fresh, AlgorithmMode::Sign).Process(Blob{1})));

    // A second key object of the same name must not replace the key that is already there.
    CSPTokenKey again(dynamic_cast<CSPToken&>(*token), name);
    EXPECT_EQ(ErrorOf<SmartcardException>([&] { again.Generate(nullptr); }), "Key exists");
    EXPECT_FALSE(token->NewKey(KeyKind::Secret));
}

TEST_F(CSPTokenTest, KeepsCopiesOfItsKeysUsableAfterTheTokenIsGone) {
    // One at a time, so that none keeps the token's state for another.
    {
        auto token = Open();
        const auto copy = token->GetTokenKey(0).Clone();
        // The copy must hold by itself what it needs of the token, as the token is destroyed
        // before the first use.
        token.reset();
        copy->SetParam(KeyParam::Encoding, "PKCS1V1_5EMSA");
        copy->SetParam(KeyParam::Hash, "SHA1");
        EXPECT_TRUE(key_.Verifies("SHA1", Blob{1}, Algorithm(*copy, AlgorithmMode::Sign).Process(Blob{1})));
        // The copy's context is on the existing container, opened silently and not as a new key
        // set.
        EXPECT_EQ(provider_.acquisitions.back().container, std::string(kReaderPath) + "first");
        EXPECT_EQ(provider_.acquisitions.back().flags, capi::kSilent);
        dynamic_cast<CSPTokenKey&>(*copy).GetPIN().VerifyPin(Blob(std::string_view("123456")));
    }
    {
        auto token = Open();
        const auto pin = token->GetPIN(0).Clone();
        token.reset();
        pin->VerifyPin(Blob(std::string_view("123456")));
    }
    {
        auto token = Open();
        const auto fresh = token->NewKey(KeyKind::Private);
        token.reset();
        // A key that was never generated must also outlive its token and still be able to create
        // its container.
        fresh->Generate(nullptr);
        EXPECT_EQ(provider_.acquisitions.back().flags, capi::kNewKeySet);
    }
}

TEST_F(CSPTokenTest, GivesEveryHandleBack) {
    {
        const auto token = Open();
        const auto copy = token->GetTokenKey(0).Clone();
        // Signing opens a hash besides the context and the key, so handles of all three types are
        // in play.
        Algorithm(*copy, AlgorithmMode::Sign).Process(Blob{1});
        token->GetCertificate(0);
        token->GetPIN(1).Clone()->VerifyPin(Blob(std::string_view("12345678")));
        // Without open handles here, the zero below would prove nothing.
        EXPECT_GT(provider_.OpenHandles(), 0u);
    }
    // The system still exists at this point, so it must not keep a handle of its own either.
    EXPECT_EQ(provider_.OpenHandles(), 0u);
}

}  // namespace
}  // namespace tul
