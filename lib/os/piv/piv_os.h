#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// Whether the PIV application that has just been selected says that it has no PIN. Our applet makes its PINs when it
/// is personalised, so one that a pull left before that holds no profile. The empty VERIFY tells a PIN's tries without
/// spending one; any other answer, a failure too, leaves the application what its selection found.
bool PivApplicationLacksPin(ISCardAccess& card);

/// Any card with a PIV application. The token does the work, so the key operations here throw.
class PivOS : public SCardOS {
public:
    /// Connects, and learns the card's name and type from its ATR. It sends no command.
    explicit PivOS(std::unique_ptr<ISCardAccess> access);

    std::string GetName() override { return name_; }
    /// One of java_type, or another code of that table.
    virtual int32_t GetCardType() const { return cardType_; }
    static int32_t LookupCardType(const Blob& historicalBytes);
    SizeRange GetRSAKeySizeRange() override;

    /// While the flag is set, a new token does not load its keys.
    virtual bool GetStateFlag() const { return stateFlag_; }
    virtual void SetStateFlag(bool flag) { stateFlag_ = flag; }

    void SelectApp(const Blob& aid) override;
    /// The whole answer to the last command, which ended with this status.
    Blob Transmit(StatusWord status);
    TokenProfileType GetTokenProfileType() override;
    int32_t GetFreeMemory() override;

    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& hash) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

private:
    std::string name_;
    int32_t cardType_ = 0;
    bool stateFlag_ = false;
};

std::unique_ptr<ISCardOS> CreatePivOS(std::unique_ptr<ISCardAccess> access);

namespace piv {
/// SELECT by name. Where the status says 61xx, the answer waits for GET RESPONSE.
StatusWord SendSelect(ISCardAccess& card, const Blob& aid);
/// Selects an application, or throws "Error select application" from `where`. The status is 61xx or success; the
/// answer that 61xx announces is the caller's to collect.
StatusWord SelectApplication(ISCardAccess& card, const Blob& aid, std::string_view where);
}  // namespace piv

}  // namespace tul
