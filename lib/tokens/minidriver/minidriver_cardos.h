#pragma once

#include "lib/tokens/minidriver/minidriver_token.h"

namespace tul {

class CardOS_V4;

/// The minidriver layout on a CardOS V4 card, with the card-side operations of a minidriver: files with access
/// conditions, key containers of up to two RSA key pairs, their signatures and deciphering, and the administrator's
/// TripleDES key (object 4 of the application), proven by answering a challenge.
///
/// Key pair `kind` (1 key exchange, 2 signature) of container i lives in its own key DF, `KeyDirectoryIdentifier`, as
/// key 1 with its public key in the records of EF 0001. Each change to the card is made in the administration phase,
/// which is left again on every path. The token keeps no administrator key: the caller proves it.
class MiniDriverCardOS : public MiniDriverToken {
public:
    /// Reads both tables.
    explicit MiniDriverCardOS(CardOS_V4& os);

    /// EXTERNAL AUTHENTICATE of the administrator key with the challenge's answer; a refusal is MiniDriverException
    /// "AuthenticateChallenge failure" with SCARD_W_WRONG_CHV.
    void AuthenticateChallenge(const Blob& response) override;
    /// Replaces the administrator key with a TripleDES key of 24 bytes, and proves the new one, so that the card stays
    /// authenticated. Any other length is MiniDriverException "ChangeAuthenticator failure" with
    /// SCARD_E_INVALID_PARAMETER, before any command.
    void ChangeAuthenticator(const Blob& newKey) override;
    /// The access kind gives the file's access conditions, as the layout's cards define them: of kind 2 it is read by
    /// no one and written after a login, of kind 3 read by anyone and written by the administrator alone, and of any
    /// other kind read by anyone and written after a login.
    void CreateDataFile(size_t index, uint16_t size, int32_t access) override;
    void DeleteFileByIndex(size_t index) override;
    /// Whether container `index`, below the card information's count, has a key DF of either kind.
    bool ContainerExists(size_t index) override;

    /// The size of the modulus, in bits.
    size_t GetKeySize(size_t container, uint8_t kind);
    /// DER SEQUENCE {n, e}. A container without that key pair is MiniDriverException "ReadPublicKey failure" with
    /// SCARD_E_NO_KEY_CONTAINER.
    Blob ReadPublicKey(size_t container, uint8_t kind);
    /// From 512 to 2048 bits, the exponent chosen by the card.
    void GenerateKeyPair(size_t container, uint8_t kind, size_t bits);
    void ImportKeyPair(size_t container, uint8_t kind, const Blob& p, const Blob& q, const Blob& publicExponent,
                       const Blob& privateExponent);
    /// Deletes the key DF with its public key; a container without it is left as it is.
    void DeleteKeyPair(size_t container, uint8_t kind);
    Blob Decipher(size_t container, uint8_t kind, const Blob& cryptogram);
    /// The signature of the PKCS #1 v1.5 block of a hash or a DigestInfo, as it is given.
    Blob SignHash(size_t container, uint8_t kind, const Blob& hash);

    static uint16_t KeyDirectoryIdentifier(size_t container, uint8_t kind);

private:
    void SelectKeyDirectory(size_t container, uint8_t kind);
    /// From the application; false where the key DF is not there.
    bool SelectKeyDirectoryIfThere(size_t container, uint8_t kind);
    /// A generation or import cut short leaves a key DF without a public key, so that no one is shown its key pair,
    /// nor can sign or decipher with it; the card would refuse to make that DF again for good. Such a DF goes before
    /// its key pair is written. A key pair that reads is left for its owner to delete, and a DF whose public key the
    /// card did not show for another reason is kept: the card's answer is thrown.
    void ClearUnreadableKeyDirectory(size_t container, uint8_t kind);
    /// Whether the selected key DF lacks its public key, as the card tells it: the file or a record is not there, or
    /// their bytes are no public key. Any other answer of the card, and a failure of the card or the reader, is thrown.
    bool LacksPublicKey();
    /// The key DF selected, the environment for its key 1.
    void SetKeyEnvironment();

    CardOS_V4& os_;
};

/// A CardOS V4 card, of exactly that card OS class, with the layout's tables.
bool DetectMiniDriverCardOS(ISCardOS& os);
std::unique_ptr<SCardToken> CreateMiniDriverCardOS(ISCardOS& os);

}  // namespace tul
