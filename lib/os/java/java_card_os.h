#pragma once

#include "lib/cards/os/scard_os.h"
#include "lib/core/critical_section.h"
#include "lib/os/java/applet_images.h"
#include "lib/os/java/card_types.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/os/java/secure_channel.h"

namespace tul {

/// A Java card: its GlobalPlatform card manager, and the files and commands of the applets that we put on it.
///
/// Detection, removal, erasure and installation take the object's own lock and a transaction. For everything else the
/// caller holds them.
class JavaCardOS : public SCardOS {
public:
    /// Connects, and learns the card's type from its historical bytes. It sends no command.
    explicit JavaCardOS(std::unique_ptr<ISCardAccess> access);

    // What follows from the type of card

    /// One of java_type, or another code of the table.
    virtual int32_t GetCardType() const { return cardType_; }
    static int32_t LookupCardType(const Blob& historicalBytes) { return LookupJavaCardType(historicalBytes); }
    /// What follows from GetCardType.
    const JavaCardTypeTraits& GetTypeTraits() const { return JavaCardTypeTraitsOf(GetCardType()); }
    std::string GetName() override;
    /// That of the type's keys.
    SizeRange GetRSAKeySizeRange() override;
    /// Throws "bad key size" for more than 1024 bits on the types that refuse them, and checks nothing else.
    void CheckRSAkeySize(size_t bits) const;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;

    // Files

    using SCardOS::CreateEF;
    using SCardOS::SelectApplication;
    using SCardOS::SelectFile;

    /// Returns nothing. An empty id is an error.
    Blob SelectFile(SelectType type, const Blob& id) override;
    void SelectApp(const Blob& aid) override;
    // These return the file control parameters, if the card gives any.
    Blob SelectApplication(const Blob& aid);
    Blob SelectEF(const Blob& fileId);
    Blob SelectEF(uint16_t fileId);
    Blob SelectDF(uint16_t fileId);

    /// Selects the file. -1 if the answer has no size.
    virtual int32_t GetFileSize(const Blob& path);
    Blob ReadEF(uint16_t fileId);
    Blob ReadCurrentEF() { return ReadSelectedFile(); }
    /// A length of zero or less only selects the file.
    Blob ReadBinaryPart(const Blob& path, uint16_t offset, int16_t length);
    Blob ReadBinaryPart(uint16_t fileId, uint16_t offset, int16_t length);
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// For the IAS applet: deletes the selected file and makes this one. False if the card refuses both; a card that
    /// fails either (65xx, 6Fxx), or goes, is thrown.
    bool RecreateEF(const Blob& fileId, uint16_t size, bool isPrivate);

    // Commands of the selected applet

    /// Returns the answer's data. From 250 bytes on, the command goes through SendX.
    Blob Send(const Blob& header, const Blob& data);
    /// Passes the command to the applet in pieces, and returns GetResponseX.
    Blob SendX(const Blob& header, const Blob& data);
    /// Collects the long answer that the applet holds.
    Blob GetResponseX();

    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override;
    virtual Blob ComputeECDigitalSignature(const Blob& data);
    Blob Decipher(const Blob& cryptogram) override;
    /// Throws: no applet has it.
    Blob AgreeKey(const Blob& input) override;

    /// Throws "wrong applet" unless one of our applets is selected.
    Blob GetAppletVersion();
    int32_t GetFreeMemory() override;
    void SetFreeMemory(const Blob& command) override;
    /// Whatever the card answers.
    void ResetAppletState(const Blob& data);
    /// The tries left, without using one; -1 if the card does not tell. A failure of the card (6Fxx, 65xx) is thrown.
    int32_t GetPinRetryCounter(uint8_t reference);

    /// If the applet agrees, the card is reset and its card manager selected. A refusal is no error: the card's status
    /// is given.
    StatusWord SetHistoricalBytes(const Blob& historicalBytes);
    // The FinEID applet replaces the card's historical bytes, so the old ones are kept in a file until it is erased.
    // Neither of these throws where the card refuses a command or answers what does not parse; both throw where it
    // fails one (65xx, 6Fxx) or goes, which may leave the file made in part, or unread.
    void WriteATRFile(const Blob& historicalBytes);
    Blob ReadATRFile();
    /// As WriteATRFile, but every failure is thrown: the card's own bytes must not be replaced before they are kept.
    void SaveHistoricalBytes(const Blob& historicalBytes);
    /// The historical bytes kept in that file; empty where the card answers that the file is not there, or it holds
    /// none. A card that fails a command (65xx, 6Fxx), or goes, is thrown: the applet must not go while the bytes that
    /// it keeps are unread.
    Blob ReadSavedHistoricalBytes();

    // Detection. A probe leaves selected whatever it found, and takes any failure for a no.

    /// What a probe takes for a no. A pulled card is never one.
    enum class Probing : uint8_t {
        Lenient,  ///< Any failure.
        /// Any answer of the card but a failure of its own (65xx, 6Fxx). Only the JCOP token probes so, when it asks
        /// again for the layout that its detection found, and neither other mode will do there: any answer of the card
        /// leaves that token empty, and a card that refuses with another word than "not found" must still open so,
        /// which Strict would throw on; a card that fails the command must be told, which Lenient would hide, and the
        /// recognition's log of failures can't tell it, for the token's making settles the log.
        TellsFailures,
        Strict,  ///< Only the card's word that what it looks for is not there.
    };

    TokenProfileType GetTokenProfileType() override;
    /// GetTokenProfileType as a deletion must ask it: only the card's word that an applet, a file or an instruction is
    /// not there counts as a no, and every other failure is thrown, for a card that answers with an error may well
    /// hold a profile. A subclass's own GetTokenProfileType answers for it.
    TokenProfileType GetTokenProfileTypeStrictly();
    /// Whether GetTokenProfileTypeStrictly runs, for a subclass whose own probe must then be as strict.
    bool ProbesStrictly() const { return probing_ == Probing::Strict; }
    bool HasZrProfile();
    bool HasPKCS15Profile();
    /// HasPKCS15Profile for the token that reads the profile: a card that fails a probe's command (65xx, 6Fxx) has
    /// not told what it lacks, and throws, as a pulled one does.
    bool HasPKCS15ProfileTellingFailures();
    bool HasFinEIDProfile();
    bool HasAETProfile();
    /// A PKCS#15 application that is none of the three above.
    bool HasForeignPKCS15();
    bool IsActivIdentityApplet();
    bool IsGemSafeApplet();
    bool IsRaakProfile() { return GetTokenProfileType() == TokenProfileType::RaakMiniDriver; }
    /// Tries the usual AIDs before GetAIDofIAS, and throws like it.
    void DetectIASApplet();
    /// The AID found earlier. Else it resets the card and searches EF.DIR, and throws if that is in vain.
    Blob GetAIDofIAS();

    // The card manager

    /// Selects the card manager, under the AID that the card names if the expected one fails.
    bool SelectAID();
    /// The same, but throws.
    void SelectCardManager();
    /// From the production data of the chip; empty if the card refuses them or gives too few. A card that fails the
    /// command (65xx, 6Fxx) throws: an installer must not write a token without the card's serial number, nor a
    /// reading show one without it.
    Blob GetSerialNumber() override;

    /// See SecureChannel. Every failure is thrown.
    void OpenSecureChannel(uint8_t keyId, SecurityLevel level) {
        channelKey_ = {keyId, level};
        channel_.Open(cardType_, keyId, level);
    }
    StatusWord SendSecured(const Blob& command) { return channel_.Send(command); }

    // These five need the card manager to be selected and the channel to be open.

    /// The AID of the first application only; empty if there is none.
    Blob ListApplets();
    /// Sent without protection.
    void DeleteApplet(const Blob& aid);
    void UploadAppletStart(const Blob& securityDomain, const Blob& package);
    void InstallApplet(const Blob& package, const Blob& applet, uint8_t privileges = 0x00);
    /// Loads the package and installs its applet. After a failure the card keeps what it has accepted.
    void LoadApplet(const AppletImage& image);

    /// Deletes an applet with its package.
    void RemoveApplet(const AppletAIDs& applet, uint8_t keyId = 0, SecurityLevel level = SecurityLevel::None);
    /// Deletes the applet of the profile that is on the card, with all keys. The card PIN is verified unless it is
    /// empty: the card manager's key is what authorises the deletion.
    void Erase_zrProfile(const Blob& cardPin);
    void Erase_Profile(const Blob& cardPin) override { Erase_zrProfile(cardPin); }

    /// Whether the card is past pre-personalisation.
    bool SelectCardManagerApplet();
    /// Gives a factory-fresh JCOP 21 the default card-manager key. Fusing can't be undone.
    void prePersonalize(const Blob& transportKey, bool fuse);

    // Installation. Each checks its parameters and its applet images before it sends anything. None removes an earlier
    // profile, and each ends with the user PIN verified.

    /// Throws, naming the file, if installing this profile would lack an applet image. Call it before erasing the card.
    /// The two profiles "RSA and ECC" need RequireAppletImage(image::AppletImage2) instead.
    void CheckAppletImages(TokenProfileType profile) const;

    void Install_zrProfile(const JavaProfileParameters& parameters);
    void Install_PKCS15(const JavaProfileParameters& parameters);
    /// For the types whose traits say installsInfineonPKCS15.
    void Install_PKCS15_Infineon(const JavaProfileParameters& parameters);
    /// The one of those two that the card's type takes.
    void Install_PKCS15OfType(const JavaProfileParameters& parameters);
    // The token manager's profiles "RSA and ECC".
    void Install_zrProfile2(const JavaProfileParameters& parameters);
    void Install_PKCS15Generic(const JavaProfileParameters& parameters);
    /// Its PIN lengths, SO retries and size are fixed. After a failure the applet stays.
    void Install_IAS(const JavaProfileParameters& parameters);
    /// Ends with the SO PIN verified instead. `adminKey` is a TripleDES key in hexadecimal. The parameters' label, PIN
    /// lengths and SO retries are not used, and the usual size is kPIVMemorySize.
    void Install_PIV(const JavaProfileParameters& parameters, std::string_view adminKey);
    /// Throws what Install_PIV would for these arguments. Call it before erasing the card.
    void CheckPIVParameters(const JavaProfileParameters& parameters, std::string_view adminKey);

    /// Holds the object's lock and then a transaction. It nests.
    class Guard {
    public:
        explicit Guard(JavaCardOS& os) : lock_(os.lock_), transaction_(os.GetCardAccess()) {}

    private:
        Lock lock_;
        TransactionGuard transaction_;
    };

private:
    bool HasZrDirectory(uint16_t directory);
    bool TryIASApplication(const Blob& aid);
    /// DetectIASApplet, which answers false where that throws "AID not found".
    bool FindIASApplet();
    /// GetAIDofIAS, the same way.
    bool SearchIASApplication();
    void DeletePackageAndApplet(const AppletAIDs& applet, std::string_view instanceWhere);
    void LoadPackage(const AppletImage& image, const AppletImage* fallback);
    /// Deletes what a load or an installation cut short has left of the applet: its package, alone or with the applet
    /// before it holds a profile. Returns false, having deleted nothing, if the package is not such a leftover. Leaves
    /// the card manager selected and the channel open.
    bool DeleteLeftoverPackage(const AppletAIDs& applet);
    /// Whether the applet is one of ours, not yet personalised. It selects the applet. A card that fails a command of
    /// the question (65xx, 6Fxx), or goes, is thrown.
    bool LacksFileSystem(const AppletAIDs& applet);
    /// The same, or the applet lacks the profile that its installation makes.
    bool HoldsNoProfile(const AppletAIDs& applet);
    /// The build of the zr applet for this type of card.
    const AppletImage& ZrImage() const;

    CriticalSection lock_;
    int32_t cardType_;
    Blob cardManagerAID_;
    Blob iasAID_;
    Probing probing_ = Probing::Lenient;
    SecureChannel channel_;
    /// How the channel was last opened.
    std::pair<uint8_t, SecurityLevel> channelKey_{0, SecurityLevel::None};
};

std::unique_ptr<ISCardOS> CreateJavaCardOS(std::unique_ptr<ISCardAccess> access);

/// Throws in the name of `where` for a card OS of another class.
JavaCardOS& RequireJavaCardOS(ISCardOS& os, std::string_view where);

}  // namespace tul
