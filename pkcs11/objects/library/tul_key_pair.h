/*
 * Presents a library key as the private or public key object of PKCS#11. TulKeyHalf joins the
 * object model's class with TullibraryKey and holds the accessors both halves need; the two
 * classes below add their own numbers and mechanisms. The accessors keep no copies: they read and
 * write parameters of the library key, so that key is the one place where the numbers live.
 * Several accessors share a parameter, and the attribute tables decide by key type which of them a
 * caller sees.
 */
#pragma once

#include "pkcs11/objects/library/library_key.h"
#include "pkcs11/objects/model/keys.h"

namespace PKCS11 {

/// What the two halves of a key pair share. Each has the numbers of its key type and no others.
template <class Half>
class TulKeyHalf : public Half, public TullibraryKey {
public:
    // Asked of the library key each time, so the type cannot differ from the key that is really
    // held.
    CK_KEY_TYPE getKeyType() override { return getLibraryKeyType(); }
    // Counts bytes: a modulus of 256 and an exponent of 3 give 259.
    CK_ULONG getSize() override { return getModulus().size() + getPublicExponent().size(); }

    Blob getModulus() { return getNumber(tul::KeyParam::Modulus); }
    void setModulus(const Blob& number) { setNumber(tul::KeyParam::Modulus, number); }
    // The parameter is called PublicKey for every algorithm. For RSA it holds the exponent, while
    // TulPublicKey reads the DSA value and the EC point from it.
    Blob getPublicExponent() { return getNumber(tul::KeyParam::PublicKey); }
    void setPublicExponent(const Blob& number) { setNumber(tul::KeyParam::PublicKey, number); }
    Blob getPrime() { return getNumber(tul::KeyParam::DomainP); }
    void setPrime(const Blob& number) { setNumber(tul::KeyParam::DomainP, number); }
    Blob getSubprime() { return getNumber(tul::KeyParam::DomainQ); }
    void setSubprime(const Blob& number) { setNumber(tul::KeyParam::DomainQ, number); }
    Blob getBase() { return getNumber(tul::KeyParam::DomainG); }
    void setBase(const Blob& number) { setNumber(tul::KeyParam::DomainG, number); }
    /// Explicit parameters, also where the curve was set by its name.
    Blob getEcParams() { return getParameter(tul::KeyParam::CurveParameters); }
    // Set directly and not through setNumber, because this is an encoded structure and not a
    // number.
    void setEcParams(const Blob& encoded) { requireKey().SetParam(tul::KeyParam::CurveParameters, encoded); }

protected:
    // Takes ownership of the key. Half is built by its default constructor, so it must have one.
    explicit TulKeyHalf(std::unique_ptr<tul::IKey> key) : TullibraryKey(std::move(key)) {}

    /// An empty RSA key.
    std::unique_ptr<tul::IKey> bindKey() override { return tul::KeyReg::CreateKey("RSA"); }
};

class TulPrivateKey : public TulKeyHalf<PrivateKey> {
public:
    // Explicit, so that a bare library key does not silently turn into a key object.
    explicit TulPrivateKey(std::unique_ptr<tul::IKey> key = nullptr);

    Blob getPrime1() { return getNumber(tul::KeyParam::PrimeP); }
    void setPrime1(const Blob& number) { setNumber(tul::KeyParam::PrimeP, number); }
    Blob getPrime2() { return getNumber(tul::KeyParam::PrimeQ); }
    void setPrime2(const Blob& number) { setNumber(tul::KeyParam::PrimeQ, number); }
    // The same parameter as in getValue: for RSA it is the private exponent, for the other types
    // the private value. Setting one therefore overwrites the other.
    Blob getPrivateExponent() { return getNumber(tul::KeyParam::PrivateKey); }
    void setPrivateExponent(const Blob& number) { setNumber(tul::KeyParam::PrivateKey, number); }
    Blob getValue() { return getNumber(tul::KeyParam::PrivateKey); }
    void setValue(const Blob& number) { setNumber(tul::KeyParam::PrivateKey, number); }
    // Counts whole bytes, so a value of 20 bytes gives 160 and the result is always a multiple of
    // 8.
    CK_ULONG getValueBits() { return 8 * getValue().size(); }

    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createSignRecoverMechanism(const CK_MECHANISM& mechanism,
                                                          const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDeriveMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;

protected:
    void listAttributes(Rows& rows) const override;
};

/// Its mechanisms run in software, whatever the token.
class TulPublicKey : public TulKeyHalf<PublicKey> {
public:
    explicit TulPublicKey(std::unique_ptr<tul::IKey> key = nullptr);

    // Follows from the length in bytes: a modulus of 256 bytes gives 2048.
    CK_ULONG getModulusBits() { return 8 * getModulus().size(); }
    Blob getValue() { return getNumber(tul::KeyParam::PublicKey); }
    void setValue(const Blob& number) { setNumber(tul::KeyParam::PublicKey, number); }
    /// The bare point, uncompressed and without an OCTET STRING around it, whichever form the library's key gives.
    Blob getEcPoint();
    // The encoding goes to the library as it is. A point set in compressed form can be read back
    // uncompressed, so the bytes may differ from those given here.
    void setEcPoint(const Blob& encoded) { requireKey().SetParam(tul::KeyParam::PublicKey, encoded); }

    std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createVerifyRecoverMechanism(const CK_MECHANISM& mechanism,
                                                            const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createEncryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;

protected:
    void listAttributes(Rows& rows) const override;
};

}  // namespace PKCS11
