#pragma once

#include "lib/tokens/timecos/timecos_p15_token.h"

namespace tul {

class FeitianCOS;

/// Our PKCS#15 application on Feitian cards: the TimeCOS layout with a DF for each kind of object (certificates in
/// 4304, data in 4444, key pairs in 5072, secret keys in the key file of 536B), whose paths therefore have 4 bytes. Its
/// PINs are the card's own, whose tries the card tells; the SO PIN unblocks the user PIN.
class FeitianP15Token : public TimeCOSP15Token {
public:
    explicit FeitianP15Token(ISCardOS& os);

    void VerifySOPin(const Blob& pin) override { SCardToken::VerifySOPin(pin); }
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override { SCardToken::ChangeSOPin(oldPin, newPin); }
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override { SCardToken::UnlockUserPin(soPin, newPin); }
    int32_t GetUserPinRetries() override;
    int32_t GetSOPinRetries() override;

    bool HasSKDF() const override { return PKCS15Token::HasSKDF(); }
    Blob ReadEF(const Blob& path) override { return PKCS15Token::ReadEF(path); }

    /// A key's file lies in a DF of the application: a path of two bytes names some other file, which stays.
    void DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) override;

protected:
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    /// A certificate's file is one of object data.
    void CreateFileFor(const Blob& fileId, const FileImage& file) override;

    /// DeleteAll passes over a key whose path leads to no DF.
    void EraseKey(const PKCS15KeyObject& key) override;

    KeyFiles NewKeyFiles() override;
    void CreateKeyFiles(const KeyFiles& files, size_t bits) override;
    void GenerateOnCard(const KeyFiles& files, size_t bits) override;
    void ImportOnCard(const KeyFiles& files, const RSAKeyParts& parts, const Blob& privateExponent) override;
    void SelectKeyDF() override;
    Blob PathOf(const Blob& keyFile) const override;
    Blob EncipherOnCard(const Blob& data) override;

private:
    FeitianCOS& GetFeitianCOS();
    int32_t GetRetriesOf(ITokenPIN& pin);
};

/// True for a card OS of exactly the class FeitianCOS whose card has the application.
bool DetectFeitianP15Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreateFeitianP15Token(ISCardOS& os);

}  // namespace tul
