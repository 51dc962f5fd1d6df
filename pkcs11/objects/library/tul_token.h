#pragma once

#include "lib/cards/token/token.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"
#include "pkcs11/objects/token.h"

namespace PKCS11 {

/// The base of all tokens: its objects, mechanisms and random numbers are the library's, in software. A family replaces
/// what its card does.
class TulToken : public Token {
public:
    CK_TOKEN_INFO getTokenInfo() override;
    /// Built on the first call: what initMechanisms adds, and then the digests.
    const MechanismList& getMechanismList() override;

    std::unique_ptr<Mechanism> createDigestMechanism(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& mechanism) override;

    /// Mixes the seed into the generator of the whole process.
    void seedRandom(ByteView seed) override;
    void generateRandom(std::span<uint8_t> buffer) override;

    /// The library's token for the card, if the family gives it out. It is asked for the tries that the PINs have left.
    virtual tul::IToken* getTulToken() { return nullptr; }
    /// Whether C_InitToken may set the card up anew.
    virtual bool isPersonalizable() { return false; }
    /// As the card OS tells it; empty without getTulToken.
    virtual Blob getCardSerialNumber();

protected:
    bool isLoginRequired() override { return (tokenInfo_.flags | getTokenFlags()) & CKF_LOGIN_REQUIRED; }

    std::unique_ptr<Storage> createPublicKey(Template attributes) override;
    std::unique_ptr<Storage> createPrivateKey(Template attributes) override;
    std::unique_ptr<Storage> createCertificate(Template attributes) override;
    std::unique_ptr<Storage> createData(Template attributes) override;
    std::unique_ptr<Storage> createSecretKey(Template attributes) override;

    virtual CK_FLAGS getTokenFlags() { return CKF_RNG | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED; }
    /// The tries that the user's and the security officer's PIN have left, as the token information shows them; -1
    /// for none known. These are the library token's.
    virtual int32_t getUserPinTries();
    virtual int32_t getSOPinTries();
    virtual Blob getLabel() { return Blob("PKCS#11 SoftToken"); }
    virtual Blob getManufacturerID() { return Blob("quorrelvantix gmbh"); }
    virtual Blob getModel() { return Blob("PKCS#11 Softtoken"); }
    virtual Blob getSerialNumber() { return Blob("20050406"); }

    virtual void initMechanisms();
    /// The functions of that mechanism that the token refuses: addMechanism lists none of them, and no entry that is
    /// left without a function.
    virtual CK_FLAGS refusedFunctions(CK_MECHANISM_TYPE /*type*/) const { return 0; }
    /// A type that is listed already keeps its place and its names, and gains the flags and the key sizes.
    void addMechanism(const TulMechanismInfo& info);
    /// Adds the catalogue's entries of these types in this order, with other flags if any are given.
    void addMechanisms(const MechanismTypes& types, tul::SizeRange keySizes, std::optional<CK_FLAGS> flags = {});

private:
    MechanismList mechanisms_;
    bool mechanismsReady_ = false;
};

}  // namespace PKCS11
