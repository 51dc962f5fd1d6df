/*
 * Models keyUsage as a set of bits that can be read from a certificate or built up from nothing. A
 * caller sets usages one by one through the named setters, which go through Set, and then calls
 * Encode or ToX509Extension of the base class; after Decode, the getters test the same bits. No
 * method clears a single bit.
 */
#pragma once

#include "manager/certificates/bitset.h"
#include "manager/certificates/extensions/extension.h"

/// In the order of their bit numbers.
enum class KeyUsageBit {
    // The values are bit numbers, counted from the top bit of the first octet: 0 is 0x80, CrlSign
    // is 6 and so 0x02. Reordering the list would change what is encoded.
    DigitalSignature,
    NonRepudiation,
    KeyEncipherment,
    DataEncipherment,
    KeyAgreement,
    KeyCertSign,
    CrlSign,
    EncipherOnly,
    // Bit 8 is the first of the second octet, so GetUsageMask adds it separately.
    DecipherOnly,
};

/// The keyUsage extension, critical by default.
class zrKeyUsage : public zrVirtualExt {
public:
    zrKeyUsage();

    bool IsEmpty() const override { return zrBitsetIsEmpty(bits_); }

    void Set(KeyUsageBit bit) { zrBitsetSet(bits_, static_cast<size_t>(bit)); }
    bool Get(KeyUsageBit bit) const { return zrBitsetTest(bits_, static_cast<size_t>(bit)); }

    void SetDigitalSignature() { Set(KeyUsageBit::DigitalSignature); }
    void SetNonRepudiation() { Set(KeyUsageBit::NonRepudiation); }
    void SetKeyEncipherment() { Set(KeyUsageBit::KeyEncipherment); }
    void SetDataEncipherment() { Set(KeyUsageBit::DataEncipherment); }
    void SetKeyAgreement() { Set(KeyUsageBit::KeyAgreement); }
    void SetKeyCertSign() { Set(KeyUsageBit::KeyCertSign); }
    void SetCRLSign() { Set(KeyUsageBit::CrlSign); }
    void SetEncipherOnly() { Set(KeyUsageBit::EncipherOnly); }
    void SetDecipherOnly() { Set(KeyUsageBit::DecipherOnly); }

    bool GetDigitalSignature() const { return Get(KeyUsageBit::DigitalSignature); }
    bool GetNonRepudiation() const { return Get(KeyUsageBit::NonRepudiation); }
    bool GetKeyEncipherment() const { return Get(KeyUsageBit::KeyEncipherment); }
    bool GetDataEncipherment() const { return Get(KeyUsageBit::DataEncipherment); }
    bool GetKeyAgreement() const { return Get(KeyUsageBit::KeyAgreement); }
    bool GetKeyCertSign() const { return Get(KeyUsageBit::KeyCertSign); }
    bool GetCRLSign() const { return Get(KeyUsageBit::CrlSign); }
    bool GetEncipherOnly() const { return Get(KeyUsageBit::EncipherOnly); }
    bool GetDecipherOnly() const { return Get(KeyUsageBit::DecipherOnly); }

    /// The nine usages as their two bytes read in little-endian: 0x80 is digitalSignature, 0x8000 decipherOnly.
    uint32_t GetUsageMask() const;

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // The flag octets without the count of unused bits; GetUsageMask reads the first as the low
    // byte of its mask.
    zrBitset bits_;
};
