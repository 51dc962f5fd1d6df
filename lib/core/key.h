#pragma once

#include "lib/core/algorithm.h"
#include "lib/core/parameters.h"
#include "lib/core/registry.h"

namespace tul {

class ICertificate;
class IRNGAlg;

enum class KeyExportType : int32_t {
    Default = 0,       ///< Private for a public-key key, Secret for a secret key.
    Private = 200,     ///< Parameters, public and private values.
    Public = 201,      ///< Parameters and public values.
    Secret = 202,      ///< A secret key's value, or an agreement key's last derived secret.
    Parameters = 203,  ///< The encoding or derivator, and the domain or curve.
    PKCS8 = 204,
};

/// A key of any type, in memory or on a card. It is usable from construction, with default components.
class IKey : public IParameters {
public:
    /// An independent key with the same values and components.
    virtual std::unique_ptr<IKey> Clone() const = 0;
    virtual void Import(const Blob& encoded) = 0;
    virtual Blob Export(KeyExportType type) const = 0;

    /// Makes new key values; without a generator, with one from KeyRNGFactory.
    virtual void Generate(IRNGAlg* generator) = 0;
    /// Derives from a shared secret (secret keys) or from the peer's exported key (agreement keys). The result stays in
    /// the key.
    virtual void Derive(const Blob& input, const Blob& parameters) = 0;

    /// An algorithm that may outlive the key.
    virtual std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const = 0;
    /// For verification, with the signature as the parameter. Secret keys return null.
    virtual std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const = 0;

    /// The factory that KeyReg has for this type of key.
    virtual Factory<IKey> GetCreatePointer() const = 0;
};

struct KeyReg : NameRegistry<IKey> {
    static std::unique_ptr<IKey> CreateKey(std::string_view name) { return CreateByName(name, "KeyReg::CreateKey"); }
};

/// Owns a key and forwards to it. While it holds none, it throws InvalidKeyException.
class Key {
public:
    Key() = default;
    explicit Key(std::string_view typeName) : object_(KeyReg::CreateKey(typeName)) {}
    /// The subject's public key.
    explicit Key(const ICertificate& certificate);
    explicit Key(std::unique_ptr<IKey> object) : object_(std::move(object)) {}

    /// Becomes the key in a PKCS#8 PrivateKeyInfo or in a key's own export. After a failure it holds no key.
    void Import(const Blob& encoded);

    void SetParam(KeyParam id, std::string_view text) { Object("Key::SetParam").SetParam(id, text); }
    void SetParam(KeyParam id, int32_t value) { Object("Key::SetParam").SetParam(id, value); }
    void SetParam(KeyParam id, const Blob& value) { Object("Key::SetParam").SetParam(id, value); }
    int32_t GetParam(KeyParam id) const { return Object("Key::GetParam").GetParam(id); }
    void GetParam(KeyParam id, Blob& value) const { Object("Key::GetParam").GetParam(id, value); }
    Blob GetBlobParam(KeyParam id) const { return Object("Key::GetParam").GetBlobParam(id); }
    std::string GetTextParam(KeyParam id) const { return Object("Key::GetParam").GetTextParam(id); }
    void Derive(const Blob& input, const Blob& parameters) { Object("Key::Derive").Derive(input, parameters); }
    Blob Export(KeyExportType type = KeyExportType::Default) const { return Object("Key::Export").Export(type); }

    /// A given algorithm must be a random generator; without one, KeyRNGFactory supplies it.
    void Generate(IAlgorithm* generator = nullptr);

    operator IKey&() { return Object("Key::Key"); }
    operator const IKey&() const { return Object("Key::Key"); }
    /// Null while it holds no key.
    IKey* get() const { return object_.get(); }
    std::unique_ptr<IKey> Detach() { return std::move(object_); }

private:
    IKey& Object(const char* where) const;

    std::unique_ptr<IKey> object_;
};

}  // namespace tul
