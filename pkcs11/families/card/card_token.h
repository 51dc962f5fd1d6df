#pragma once

#include <array>

#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_calls.h"
#include "pkcs11/objects/library/tul_token.h"

namespace PKCS11 {

/// What the library's failures become in one kind of PIN operation. A failure of the card or reader
/// (IsDeviceFailure) is CKR_DEVICE_ERROR in each: it refused nothing.
struct PinErrors {
    CK_RV badLength = CKR_PIN_LEN_RANGE;
    CK_RV locked = CKR_PIN_LOCKED;
    CK_RV wrong = CKR_FUNCTION_FAILED;
    CK_RV cancelled = CKR_FUNCTION_FAILED;  ///< At the reader's PIN pad.
    CK_RV other = CKR_FUNCTION_FAILED;

    static constexpr PinErrors AllAs(CK_RV value) { return {value, value, value, value, value}; }

    template <class Action>
    void run(Action action) const {
        try {
            action();
        } catch (...) {
            throw PKCS11Exception(ofCurrentException());
        }
    }

    CK_RV ofCurrentException() const;
};

/// Of a PIN that is asked for before each use of a key. A caller tells a wrong PIN from a locked one, a cancel and a
/// card that failed: it asks again only after the first.
inline constexpr PinErrors kKeyUsePinErrors{
    .wrong = CKR_PIN_INCORRECT, .cancelled = CKR_FUNCTION_CANCELED, .other = CKR_DEVICE_ERROR};

/// For a card that checks the SO PIN only where it is used: the unblock is where a wrong one shows.
inline constexpr PinErrors kSOPinCheckedByUnblock{.wrong = CKR_PIN_INCORRECT};

/// What the card said of one PIN when the token last presented it, for a card whose retry counter the library can't
/// read.
class PinCounter {
public:
    /// Presents the PIN, or a value that the card holds against it, and notes how the card took it.
    template <class Action>
    void check(Action action) {
        try {
            action();
        } catch (...) {
            noteRefusal();
            throw;
        }
        wrong_ = false;
    }

    /// -1 until the card refuses a value. A wrong value since the last one it took is a low count, however many
    /// tries the card has left.
    int32_t tries() const;

private:
    void noteRefusal();

    bool wrong_ = false;
    int32_t left_ = -1;  ///< As the card said, -1 if it did not.
};

/// Calls that a family can refuse outright, even for session objects; a family's row is its library token's.
namespace call = tul::call;

/// What tells the families' tokens apart. The defaults are those of most.
struct CardTokenTraits {
    CK_FLAGS flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    std::string_view manufacturer;
    /// These are CKR_FUNCTION_NOT_SUPPORTED.
    tul::TokenCalls refusedCalls = call::SeedRandom;
    /// The functions of raw RSA (CKM_RSA_X_509) that the card cannot do, which are not listed: a card that pads every
    /// block it signs signs no block of the caller's, and one that takes the padding off what it deciphers gives back
    /// no raw block.
    CK_FLAGS refusedRawRSA = 0;
    bool isPersonalizable = false;
    /// Whether getTulToken gives the library's token, which brings the PIN counters and the card's serial number.
    bool showsLibraryToken = true;
    /// Whether ulFreePrivateMemory is the card OS's free memory, and ulFreePublicMemory 0.
    bool reportsFreeMemory = true;
    /// Else the random numbers are the library's.
    bool usesCardRandom = true;
    /// Whether a seed, up to 255 bytes of it, goes to the card's applet and not to the library.
    bool seedsApplet = false;

    /// Whether setPIN holds the new PIN against the token's limits before it asks the card.
    bool checksNewPinLength = true;
    /// Whether a longest PIN of 0 is one that the card did not tell, which puts no bound on a new PIN; else it refuses
    /// every new PIN.
    bool unboundedWithoutMaxPinLen = false;
    /// Else a login of the security officer only keeps the PIN, for initPIN.
    bool verifiesSOPin = true;
    PinErrors loginErrors{.wrong = CKR_PIN_INCORRECT, .cancelled = CKR_FUNCTION_CANCELED, .other = CKR_PIN_INCORRECT};
    PinErrors soLoginErrors = loginErrors;
    PinErrors initPinErrors;
    /// For a card that unblocks only a blocked user PIN, and says 6985 to any other: two wrong values with which
    /// initPIN blocks it first, the second for the case that the first is the PIN. Empty for other cards.
    std::array<std::string_view, 2> blockingPins{};
    PinErrors changePinErrors;
};

/// The base of every family on a smart card: login, PINs, random numbers and token information, all through the
/// library's token. A family's constructor sets the texts and lists the card's objects; the card is not read again.
class CardToken : public TulToken {
public:
    ~CardToken() override { objects_.clear(); }  // They refer to the library's token.

    CK_TOKEN_INFO getTokenInfo() override;
    tul::IToken* getTulToken() override { return traits_.showsLibraryToken ? card_.get() : nullptr; }
    bool isPersonalizable() override { return traits_.isPersonalizable; }

    /// Also makes the card forget the PINs. If it does not, that is CKR_DEVICE_ERROR.
    void logout() override;
    /// Unblocks the user's PIN with that of the security officer's login.
    void initPIN(const Blob& pin) override;
    void setPIN(const Blob& oldPin, const Blob& newPin) override;
    void setSOPIN(const Blob& oldPin, const Blob& newPin) override;

    // Unless they are refused, these make keys in software. A family with generators of its own overrides them.
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;
    std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& mechanism) override;

    void seedRandom(ByteView seed) override;
    void generateRandom(std::span<uint8_t> buffer) override;

    tul::SCardToken& getCard() const { return *card_; }

protected:
    CardToken(std::unique_ptr<tul::SCardToken> card, const CardTokenTraits& traits)
        : traits_(traits), card_(std::move(card)) {}

    bool refuses(tul::TokenCalls call) const { return traits_.refusedCalls & call; }
    /// Those of the calls that the traits refuse: key generation, and wrapping, which has nothing to wrap and no key
    /// for an unwrapped value to become where the token takes no secret key; and the traits' raw RSA functions.
    CK_FLAGS refusedFunctions(CK_MECHANISM_TYPE type) const override;
    void requireOffered(tul::TokenCalls call) const;
    void setPinLengths(tul::SizeRange lengths);
    /// Verifies the user PIN with the traits' wrong values until the card reports it blocked.
    void blockUserPin();

    /// The key sizes of the RSA set, where a card has them differ.
    struct RSASizes {
        tul::SizeRange pkcs;        ///< CKM_RSA_PKCS
        tul::SizeRange others;      ///< its hash variants and CKM_RSA_X_509
        tul::SizeRange generation;  ///< CKM_RSA_PKCS_KEY_PAIR_GEN
    };
    /// CKM_RSA_PKCS with its hash variants, CKM_RSA_X_509 and the generation of pairs.
    void addRSAMechanisms(tul::SizeRange keySizes) { addRSAMechanisms({keySizes, keySizes, keySizes}); }
    void addRSAMechanisms(const RSASizes& sizes);
    /// CKM_RSA_PKCS with its hash variants, and the generation of pairs: no CKM_RSA_X_509.
    void addRSASigningMechanisms(tul::SizeRange keySizes);
    /// CKM_RSA_PKCS without wrapping, and the generation of pairs: all that some cards offer.
    void addPlainRSAMechanisms(tul::SizeRange keySizes);
    /// The DES and TripleDES ciphers with their key generations.
    void addDESMechanisms(tul::SizeRange des3KeySizes = {16, 24});

    /// These map a failure by the traits' login errors, but a card that fails (65xx, 6Fxx) or has gone is
    /// CKR_DEVICE_ERROR: only the card's refusal of the PIN is a wrong PIN.
    void loginUserOnCard(const Blob& pin) override;
    void loginSOOnCard(const Blob& pin) override;

    CK_FLAGS getTokenFlags() override { return traits_.flags; }
    /// The library's count, or else what the card said when this token last presented the PIN.
    int32_t getUserPinTries() override;
    int32_t getSOPinTries() override;
    Blob getLabel() override { return label_; }
    Blob getManufacturerID() override { return Blob(traits_.manufacturer); }
    Blob getModel() override { return Blob(card_->GetCardOS().GetName()); }
    Blob getSerialNumber() override { return serialNumber_; }

    // An object without CKA_TOKEN is made in memory, and so is every public key: clients that import a whole pair rely
    // on that. The others go to the four operations below.
    std::unique_ptr<Storage> createPublicKey(Template attributes) override;
    std::unique_ptr<Storage> createPrivateKey(Template attributes) override;
    std::unique_ptr<Storage> createCertificate(Template attributes) override;
    std::unique_ptr<Storage> createData(Template attributes) override;
    std::unique_ptr<Storage> createSecretKey(Template attributes) override;

    // Each has to see to the login itself.
    virtual std::unique_ptr<Storage> writePrivateKey(Template) { NotSupported(); }
    virtual std::unique_ptr<Storage> writeCertificate(Template) { NotSupported(); }
    virtual std::unique_ptr<Storage> writeData(Template) { NotSupported(); }
    virtual std::unique_ptr<Storage> writeSecretKey(Template) { NotSupported(); }

    CardTokenTraits traits_;
    Blob label_;
    Blob serialNumber_;

private:
    /// Whether the object is for the card.
    bool admit(tul::TokenCalls call, Template attributes) const;
    void requireFittingPin(const Blob& pin) const;
    /// Longer than the card takes. A card that tells no longest PIN has its library refuse what it cannot send.
    bool tooLongAPin(size_t length) const { return tokenInfo_.ulMaxPinLen != 0 && length > tokenInfo_.ulMaxPinLen; }

    std::unique_ptr<tul::SCardToken> card_;
    PinCounter userPinCounter_;
    PinCounter soPinCounter_;
};

}  // namespace PKCS11
