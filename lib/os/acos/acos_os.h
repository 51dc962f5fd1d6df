#pragma once

#include "lib/cards/encoding/zr_application.h"
#include "lib/cards/os/scard_os.h"

namespace tul {

/// The values of a zr profile installation on ACOS, in the order that the installers take them.
struct AcosZrValues {
    /// At most 16 bytes; if empty, the first 16 hexadecimal digits of the card's serial number.
    Blob serialNumber;
    /// Presented before anything else, and not checked here.
    Blob transportPin;
    /// 6 to 8 bytes: the PUK, reference 82.
    Blob soPin;
    /// 4 to 8 bytes: reference 81.
    Blob userPin;
    /// If empty, the card's name and the profile's.
    Blob label;
    /// The user PIN's tries where no one chooses them.
    static constexpr int16_t kUsualRetryCounter = 3;
    /// The user PIN's tries, from 1 to 15.
    int16_t retryCounter = kUsualRetryCounter;
};

/// The ACOS EMV cards. The zr profiles live in applications registered under their AIDs, the EDU and TrustSign
/// layouts in DFs of their own. File operations take the id of a file in the current DF. It caches nothing.
class ACOS : public SCardOS {
public:
    /// The application of the corporate profile, and the main one of the profile with an EC application.
    static constexpr std::string_view kMainApplication = "D276000098A00000";
    /// The EC application of that profile.
    static constexpr std::string_view kECApplication = "d276000098a00001";
    static constexpr std::string_view kKlvdApplication = kKlvdApplicationId;
    /// The application of the profile with an EC application by its number there: 0 the main one, else the EC one.
    static constexpr std::string_view ZrApplication(uint8_t number) {
        return number == 0 ? kMainApplication : kECApplication;
    }
    /// The PINs of the zr profiles, in each of their applications: the references, and the lengths installed.
    static constexpr uint8_t kZrUserPin = 0x81;
    static constexpr uint8_t kZrSOPin = 0x82;
    static constexpr SizeRange kZrUserPinLengths{4, 8};
    static constexpr SizeRange kZrSOPinLengths{6, 8};
    /// A PIN's value goes to the card filled to this many bytes.
    static constexpr size_t kPinFieldBytes = 8;
    /// An access condition that lets anyone read a file; any other is the reference of the PIN that opens it.
    static constexpr uint8_t kFreeAccess = 0x60;
    /// INSTALL of a PIN's or key's header, and of its value or a part of it.
    static constexpr std::string_view kInstallHeader = "80f40000";
    static constexpr std::string_view kInstallValue = "80f40100";
    /// Asks for the free bytes of the card, in the first two of the answer.
    static constexpr std::string_view kGetFreeMemory = "80fa000000";

    explicit ACOS(std::unique_ptr<ISCardAccess> cardAccess);

    using SCardOS::CreateEF;
    using SCardOS::ReadBinary;
    using SCardOS::UpdateBinary;

    std::string GetName() override { return "Austria Card ACOS EMV"; }
    /// Empty if the card refuses to tell it. A card that fails the command (65xx, 6Fxx) throws: an installer must not
    /// write a token without the card's serial number, nor a reading show one without it.
    Blob GetSerialNumber() override;

    /// For a PKCS #1 v1.5 block, the DigestInfo alone: the card pads.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    /// With the RSA key of the current security environment, by INTERNAL AUTHENTICATE.
    Blob ComputeDigitalSignature(const Blob& data) override;
    /// The DER signature of the EC key of the current security environment over a hash.
    Blob ComputeDigitalSignatureHash(const Blob& hash);
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    /// Reads the file by the size in its control information.
    Blob ReadBinary(const Blob& fileId) override;
    void UpdateBinary(const Blob& fileId, const Blob& data, uint16_t offset) override;
    /// A private file can be read and written only after the user PIN.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// 0 for a file whose control information tells no size.
    int32_t GetEFSize(uint16_t fileId) override;
    /// What CREATE FILE takes for a transparent EF that anyone or that PIN reads, that the zr user PIN writes and
    /// manages, with its short identifier and the byte that ends the conditions.
    static Blob TransparentEFParameters(uint16_t fileId, uint8_t shortId, uint16_t size, uint8_t readAccess,
                                        uint8_t last);

    /// The zr profiles count only once an installation has finished them (HoldsZrProfile): a card that a pull left
    /// with less holds no profile, and takes the installer.
    TokenProfileType GetTokenProfileType() override;
    int32_t GetFreeMemory() override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;

    /// One zr application under `aidHex`: the corporate profile under kMainApplication, else the KLVD one. It throws
    /// at the first refused step and leaves the earlier ones on the card.
    void Install_zrProfile(const AcosZrValues& values, std::string_view aidHex);
    /// The main application and, with the same PINs and token information, the EC application.
    void Install_zrProfileECC(const AcosZrValues& values);
    /// How far an installation has brought an application of the zr profiles.
    enum class ZrApplicationState { Absent, Begun, Finished };
    /// That of the application under `aidHex`. Its DF is finished once the DF's end, the last step of the
    /// installation, has put it into use, which its control information tells; one that tells no life cycle counts as
    /// finished. Afterwards the MF is selected, where an installation begins.
    ZrApplicationState GetZrApplicationState(std::string_view aidHex);
    /// Whether an installation has finished a zr profile on the card: its main application, and the EC application too
    /// where there is one. The installers take on a card that a pull left with less, as they cannot erase it, but no
    /// application that is finished.
    bool HoldsZrProfile();

private:
    /// SELECT by file id; the file control information.
    Blob SelectById(const Blob& fileId, std::string_view where);
};

std::unique_ptr<ISCardOS> CreateACOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
