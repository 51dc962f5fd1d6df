#pragma once

#include <functional>
#include <optional>

#include "manager/families/cardos/item_data.h"
#include "manager/families/zr/token.h"

namespace tul {
class V4CNSProfile;
}

// The Italian CNS layout on CardOS V4: the zr records of its vendor application, and beside them the card's own
// authentication key, whose certificate is EF.C_Carta.

namespace manager {

class V4CNSSystemContainer;

class V4CNSzrToken : public qvToken {
public:
    static constexpr char kProfileName[] = "V4CNSProfile";

    explicit V4CNSzrToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::V4CNSProfile& GetCNSProfile() const;

    /// The system container comes first.
    bool ReadContainers() override;
    V4CNSSystemContainer* GetSystemContainer() const;
    /// The files of the CNS tree come first; EF.C_Carta is the system container's certificate.
    bool ReadDataObjects() override;
    /// The card's own keys come first.
    bool ReadSecretKeys() override;
    std::unique_ptr<qvPrivateKey> MakePrivateKeyNode(size_t index) override;
    std::unique_ptr<qvPublicKey> MakePublicKeyNode(size_t privateKeyIndex) override;
    /// Takes certificates of RSA keys alone, the only keys of the card.
    CertificateNode* AddCertificate(const Blob& certificate) override;

    /// Whether the profile had been closed when the token was opened: the card's own key and files are then fixed.
    bool IsProfileClosed() const { return profileClosed_; }
    /// Once the card has shown the key, the answer stays, unless a write of the key fails. Until then the card is asked
    /// on every fourth call of all CNS tokens, since the nodes ask whenever their commands are enabled.
    bool HasAuthenticationKey();
    /// A new authentication key on the card.
    bool GenerateAuthenticationKeyPair();
    /// An RSA key of 1024 bits and its certificate into the authentication key and EF.C_Carta. The certificate is
    /// checked against the file before the key is written; the system container is returned, and the content written
    /// to EF.C_Carta is kept in `cardCertificate`.
    ContainerNode* ImportAuthenticationKeyPair(const KeyAndCertificate& pair, std::optional<Blob>& cardCertificate);

    /// The setting of that name, or else its default: "EF.C_Carta" for that one, "BSO_Kpri" for the names of the
    /// authentication key (BSO_Kpri, BSO_Kpri_CSP and BSO_Kpri_P11).
    static std::string SystemKeyName(std::string_view setting);

protected:
    /// A given key is named after its cipher; a generated one after its cipher and a fresh name, as the card's own
    /// generation names it, and its cipher follows from its size.
    tul::BlockCipherKeyInfoRecord NewSecretKeyInfo(const std::string& cipher, size_t bytes,
                                                   bool generated) const override;

private:
    /// Runs a write of the authentication key. Once it has succeeded the token holds the key; once the card has
    /// refused a step of it, the token holds what the card says of EF 3F01.
    void WriteAuthenticationKey(const std::function<void()>& write);

    bool profileClosed_;
    bool hasAuthenticationKey_;
};

/// The read-only Siemens layout: no new profile, and the library refuses every write with its message.
class V4CNSSiemensToken : public V4CNSzrToken {
public:
    explicit V4CNSSiemensToken(std::unique_ptr<tul::IToken> cardToken);
};

class V4CNSzrItemData : public CardOSV4ItemData {
public:
    V4CNSzrItemData(tzObject& node, ObjectTree& tree);

protected:
    bool Dispatch(Command command) override;
    ContainerNode* ImportKeyPair(tzToken& token, const KeyAndCertificate& pair) override;
    /// The global PINs of the MF, or the local ones of the vendor application: the signature PIN and the PIN that
    /// unblocks it. Any pad of the reader takes them.
    PinChangeRequest MakePinChangeRequest(const tzToken& token, PinChangeKind kind) override;
    bool ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change) override;
    void ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change) override;

private:
    V4CNSzrToken& RequireCNSToken() const;
    /// The authentication key and the secret keys take the login's PIN; the private keys of the records take the
    /// local PIN, which is asked for and verified first, so that a wrong one costs only its own try.
    bool PrepareKey(tul::IKey& key, Command command);
    bool GenerateAuthenticationKeyPair();
    bool ImportAuthenticationKeyPairFromPfx();
    /// A new value of the card's own key, of the size that it has.
    bool SetSystemSecretKey();
    /// Certificates of the authentication key go into EF.C_Carta only while the profile is open.
    bool MayImportInto(ContainerNode& container);

    bool intoAuthenticationKey_ = false;
    bool triedAuthenticationKey_ = false;
    /// What the import has written to EF.C_Carta.
    std::optional<Blob> cardCertificate_;
};

}  // namespace manager
