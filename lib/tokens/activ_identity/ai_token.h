#pragma once

#include "lib/cards/token/scard_token.h"
#include "lib/tokens/activ_identity/ai_objects.h"

namespace tul {

class JavaCardOS;

/// The setting that holds the single-DES key, in hexadecimal, under which PINs longer than the PIN field are sent.
/// Without it such PINs are refused.
inline constexpr std::string_view kAIPinKeySetting = "ACTIVIDENTITY_PIN_KEY";

/// A Java card with the ActivIdentity PKI applet set: an access-control applet with the PIN and the card's
/// properties, a PKI applet for each key container, object applets with the containers' certificates and attributes,
/// and a private-data applet whose values need the PIN. Objects are kept in a tag and a value buffer per applet.
class AIToken : public SCardToken {
public:
    explicit AIToken(ISCardOS& os);

    std::string GetProfileName() override;
    Blob GetSerialNumber() override { return GetCPLCData(); }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Leaves the applet set through the card manager, which drops the PIN.
    void ResetSecurityState() override;
    /// An empty value is entered on the PIN pad. The private values are read after the first success.
    void VerifyUserPin(const Blob& pin) override;
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    /// 127 while the PIN holds.
    int32_t GetUserPinRetries() override;
    SizeRange GetUserPinLengths() override { return {minPinLength_, maxPinLength_}; }

    /// The chip's type, batch and serial number from the CPLC data; empty if the card does not give them.
    Blob GetCPLCData();
    /// Of the first certificate of a PKI container with this number; empty if there is none.
    Blob GetContainerId(uint8_t container) const;
    Blob GetContainerLabel(uint8_t container) const;
    /// The name of a container: the label of its certificate, else the label of its key; empty if neither has one.
    Blob FindContainerName(uint8_t container);
    /// Of the first certificate of the container that holds one, else its key's; empty if there is none.
    Blob GetContainerCertificate(uint8_t container);

    /// The private-key operation of the selected PKI applet.
    Blob ComputeDigitalSignature(const Blob& data);
    /// Of the selected applet's value buffer, in parts of up to 255 bytes.
    Blob ReadValueBuffer(size_t offset, size_t count);
    /// PIN values as they go to the card: filled with FF to the PIN field, or for a longer one the last block of its
    /// encipherment under the PIN key.
    Blob EncodePin(const Blob& pin) const;

    const std::vector<std::unique_ptr<AICertificate>>& GetCertificateObjects() const { return certificateObjects_; }
    const std::vector<std::unique_ptr<AIData>>& GetDataObjects() const { return dataObjects_; }
    const std::vector<std::unique_ptr<PKIAppletInfo>>& GetApplets() const { return applets_; }

    static std::vector<AIBufferEntry> ParseTagBuffer(const Blob& buffer);
    static std::vector<AIBufferPair> SplitValueBuffer(const Blob& values, const std::vector<AIBufferEntry>& entries);

private:
    void SelectApplet(std::string_view aid);
    void ReadAppletProperties();
    void ReadAppletInfo(PKIAppletInfo& info);
    std::vector<AIBufferEntry> ReadTagBuffer(uint8_t cla);
    std::vector<AIBufferPair> ReadBuffers(const Blob& aid);
    void CreateBufferObjects(const std::vector<AIBufferPair>& pairs);
    void DiscoverPKIApplets();
    void ReadPrivateDirectory();
    void ReadPrivateData();
    void AddCertificate(std::unique_ptr<AICertificate> certificate);

    JavaCardOS& java_;
    Blob cplc_;
    std::string profileName_;
    uint8_t maxPinLength_ = 0;
    uint8_t minPinLength_ = 0;
    uint8_t pinField_ = 8;
    bool privateDataRead_ = false;
    std::vector<std::unique_ptr<PKIAppletInfo>> applets_;
    std::vector<std::unique_ptr<AICertificate>> certificateObjects_;
    std::vector<std::unique_ptr<AIData>> dataObjects_;
    std::vector<AIBufferEntry> privateDirectory_;
};

bool DetectAIToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateAIToken(ISCardOS& os);

}  // namespace tul
