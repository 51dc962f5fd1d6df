#pragma once

#include <functional>
#include <span>
#include <vector>

#include "lib/cards/os/card_os.h"
#include "lib/cards/token/token.h"
#include "lib/core/critical_section.h"

namespace tul {

/// The base of the tokens on smart cards. A family's constructor reads the card and fills the lists.
class SCardToken : public IToken {
public:
    /// What a card operation holds: the token's lock and, inside it, a transaction. Both nest.
    class Guard {
    public:
        explicit Guard(SCardToken& token) : lock_(token.lock_), transaction_(token.GetCardAccess()) {}

    private:
        Lock lock_;
        TransactionGuard transaction_;
    };

    /// Makes the finished token the owner of the card OS that it was built on. Until then it only borrows it, so a
    /// constructor that throws leaves the card OS with the caller.
    void AdoptCardOS(std::unique_ptr<ISCardOS> cardOS) { ownedCardOS_ = std::move(cardOS); }

    ISCardOS& GetCardOS() const { return cardOS_; }
    ISCardAccess& GetCardAccess() const { return cardOS_.GetCardAccess(); }

    TokenState GetTokenState() override;
    int32_t GetSupportedKeyTypes() override { return key_type::RSA; }
    Blob GetSerialNumber() override;
    Blob GetTokenData() override { return {}; }
    Blob GetRandom(size_t size) override;
    void ResetAppletState(const Blob& /*data*/) override {}

    size_t GetTokenKeyCount() override;
    IKey& GetTokenKey(size_t index) override;
    size_t GetCertificateCount() override;
    CertificateEntry GetCertificate(size_t index) override;
    size_t GetPINCount() override;
    ITokenPIN& GetPIN(size_t index) override;
    virtual void AddTokenKey(std::unique_ptr<IKey> key);

    /// The search ends at the first key that is no TokenKey.
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& certificate) override;

    // These two throw unless the family can write.
    std::unique_ptr<IKey> WriteKey(const IKey& key) override;
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// For families that keep attributes with a certificate. The others ignore it.
    virtual void WriteCertificate(const Blob& /*certificate*/, const Blob& /*id*/, const Blob& /*label*/) {}
    /// Removes every object, on the families that can.
    virtual void DeleteAll() {}

    /// Resets the card and selects the MF.
    void ResetSecurityState() override;

    // The first PIN that serves as such. Without one, these and all that need them throw.
    virtual ITokenPIN& GetUserPin();
    virtual ITokenPIN& GetSOPin();

    void VerifyUserPin(const Blob& pin) override;
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    void VerifySOPin(const Blob& pin) override;
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;
    /// Sets the signature PIN of the DF `directory` of the MF, which has the reference 82 and up to 8 bytes, on the SO
    /// PIN's authority. An empty value is entered on the PIN pad.
    void SetPinValue82(const Blob& soPin, const Blob& newPin, uint16_t directory);
    int32_t GetUserPinRetries() override { return -1; }
    int32_t GetSOPinRetries() override { return -1; }

    // From 0 to 0 if the card does not tell.
    virtual SizeRange GetUserPinLengths() { return {}; }
    virtual SizeRange GetSOPinLengths() { return {}; }

    // For families that record whether a PIN has been changed since it was issued.
    virtual void SetUserPinChanged() {}
    virtual void SetSOPinChanged() {}
    virtual bool MustChangeUserPin() { return false; }
    virtual bool MustChangeSOPin() { return false; }

    /// A flag whose meaning is the family's.
    virtual bool GetCardFlag() { return false; }

    /// Sends a whole command, through the family's secure channel if it has one.
    virtual StatusWord SendSecureCmd(const Blob& apdu);
    /// SendSecureCmd of the short command with this header and these data.
    virtual StatusWord SendAPDU(const Blob& header, const Blob& data);

protected:
    explicit SCardToken(ISCardOS& cardOS) : cardOS_(cardOS) {}

    /// For a family that reads its certificates when they are first counted: `read` adds them to certificates_ the
    /// first time only, so that a card that holds none is not read again for each key that asks. When `read` throws,
    /// the certificates that it has added are kept as all there are; without any, the next count reads again.
    size_t CountCertificatesOnce(const std::function<void()>& read);
    /// Changes the user PIN, then every other PIN that guards a key, from `oldPin` to `newPin` (ChangeEachInTurn): for
    /// a family whose keys present the login's value to their own PINs, so that each of those PINs holds that value.
    void ChangeLoginPins(const Blob& oldPin, const Blob& newPin);
    /// Forgets the certificates read, so that the next count reads them again.
    void RereadCertificates() {
        const Lock lock(lock_);
        certificates_.clear();
        certificatesRead_ = false;
    }

private:
    ITokenPIN* FindPin(PinKind role);

    // First, so that it outlives the keys and the PINs.
    std::unique_ptr<ISCardOS> ownedCardOS_;
    ISCardOS& cardOS_;
    bool certificatesRead_ = false;

protected:
    /// Guards the lists and the card access.
    CriticalSection lock_;
    std::vector<std::unique_ptr<ITokenPIN>> pins_;
    std::vector<std::unique_ptr<IKey>> keys_;
    std::vector<CertificateEntry> certificates_;
};

/// Changes each of `pins`, which hold one value, from `oldPin` to `newPin` in turn. Where the card refuses or fails a
/// change, those already made are set back to `oldPin`, so that one value still opens them all, and the first error is
/// thrown. A card that goes between two changes keeps them split.
void ChangeEachInTurn(std::span<ITokenPIN* const> pins, const Blob& oldPin, const Blob& newPin);

}  // namespace tul
