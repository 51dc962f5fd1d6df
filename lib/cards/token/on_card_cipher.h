#pragma once

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/token/cipher_dialect.h"
#include "lib/crypto/block/block_cipher.h"

namespace tul {

/// A block cipher whose key stays on a card: each block is a command. Whatever would read or replace the key throws,
/// and so does an answer that holds no whole block. It must not outlive its token.
class OnCardBlockCipher : public IBlockCipher {
public:
    void Import(const Blob& /*key*/) override { Refuse("Import"); }
    Blob Export() const override { Refuse("Export"); }
    void SetRawKey(const Blob& /*key*/) override { Refuse("SetRawKey"); }
    Blob GetRawKey() const override { Refuse("GetRawKey"); }
    Factory<IBlockCipher> GetCreatePointer() const override { Refuse("GetCreatePointer"); }

    void Encrypt(const uint8_t* in, uint8_t* out) const override;
    void Decrypt(const uint8_t* in, uint8_t* out) const override;

    /// 16 for the ciphers that have such blocks, else 8.
    size_t GetBlockSize() const override;
    size_t GetKeySize(size_t /*requested*/) const override { return keyInfo_.keyLength; }
    size_t GetMinKeySize() const override { return keyInfo_.keyLength; }
    size_t GetMaxKeySize() const override { return keyInfo_.keyLength; }
    size_t GetNextKeySize(size_t /*size*/) const override { return keyInfo_.keyLength; }

    const BlockCipherKeyInfoRecord& GetKeyInfo() const { return keyInfo_; }

protected:
    OnCardBlockCipher(const char* className, BlockCipherKeyInfoRecord keyInfo, CipherDialect dialect)
        : keyInfo_(std::move(keyInfo)), className_(className), dialect_(dialect) {}

    // The token's commands, with their answers as they come.
    virtual Blob EncryptOnCard(const Blob& data) const = 0;
    virtual Blob DecryptOnCard(const Blob& data) const = 0;

    [[noreturn]] void Refuse(const char* operation) const;

    BlockCipherKeyInfoRecord keyInfo_;

private:
    void TakeBlock(const Blob& answer, size_t offset, uint8_t* out, const char* operation) const;

    const char* className_;
    CipherDialect dialect_;
};

}  // namespace tul
