/*
 * Decodes a PKCS#12 file from the outside in: the outer structure, its authenticated safe, the
 * safe contents, decrypted where needed, and the bags in them. Decoder appends what it finds
 * straight to the Pfx under construction and notes the local key ids in vectors that run parallel
 * to the result's. Pairing comes last, because a certificate may stand before or after its key.
 * The predicates at the top check tags and sizes, so that a part with another layout is passed
 * over instead of ending the import.
 */
#include "lib/x509/pfx.h"

#include <optional>

#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"
#include "lib/core/private_key_info.h"
#include "lib/x509/pfx_password.h"

namespace tul {
namespace {

namespace oid {
constexpr char Data[] = "1.2.840.113549.1.7.1";
constexpr char EncryptedData[] = "1.2.840.113549.1.7.6";
constexpr char KeyBag[] = "1.2.840.113549.1.12.10.1.1";
constexpr char ShroudedKeyBag[] = "1.2.840.113549.1.12.10.1.2";
constexpr char CertBag[] = "1.2.840.113549.1.12.10.1.3";
constexpr char X509Certificate[] = "1.2.840.113549.1.9.22.1";
constexpr char LocalKeyId[] = "1.2.840.113549.1.9.21";
}  // namespace oid

constexpr char kWrongPassword[] = "wrong password";

bool Is(const BERCoder& element, uint8_t expected) {
    return element.getTag() == expected;
}

bool Is(const BERCoder& element, uint8_t expected, size_t size) {
    return Is(element, expected) && element.getSize() == size;
}

bool IsOid(const BERCoder& element, std::string_view dotted) {
    // getValue gives the contents octets without tag and length, the form that encode_oid makes
    // from the dotted text.
    return Is(element, tag::Oid) && element.getValue() == AsnUtil::encode_oid(dotted);
}

bool IsAlgorithm(const BERCoder& element) {
    return Is(element, tag::Sequence) && Is(element[0], tag::Oid);
}

/// Whether the element begins SEQUENCE { type, [0] EXPLICIT content }, as ContentInfo, SafeBag and CertBag do.
bool HasTypedContent(const BERCoder& element) {
    return Is(element, tag::Sequence) && Is(element[1], tag::ContextConstructed(0), 1);
}

bool IsContentOfType(const BERCoder& element, std::string_view type) {
    // A SafeBag may carry attributes as a third component, which HasTypedContent lets through;
    // ContentInfo and CertBag end after the second.
    return HasTypedContent(element) && element.getSize() == 2 && IsOid(element[0], type);
}

const BERCoder& Content(const BERCoder& element) {
    return element[1][0];
}

/// An OCTET STRING under this tag, whole or in segments.
std::optional<Blob> Octets(const BERCoder& element, uint8_t primitiveTag = tag::OctetString) {
    if (Is(element, primitiveTag)) return element.getValue();
    // BER allows a string in pieces: the constructed form of 0x04 is 0x24, and that of [0], 0x80,
    // is 0xA0. The segments are OCTET STRINGs whatever the outer tag is, so the recursion goes
    // back to the default tag. A segment of another type adds nothing.
    if (!Is(element, primitiveTag | tag::ConstructedBit)) return std::nullopt;
    Blob joined;
    for (const BERCoder& segment : element) joined += Octets(segment).value_or(Blob());
    return joined;
}

/// The octets of a ContentInfo of the type "data".
std::optional<Blob> DataOf(const BERCoder& contentInfo) {
    return IsContentOfType(contentInfo, oid::Data) ? Octets(Content(contentInfo)) : std::nullopt;
}

/// Empty if the bag has none.
Blob LocalKeyIdOf(const BERCoder& bag) {
    // Type, content and attributes make three; DecodeSafeContents has already checked that the
    // third is a SET.
    if (bag.getSize() != 3) return {};
    Blob id;
    for (const BERCoder& attribute : bag[2]) {
        if (!Is(attribute, tag::Sequence, 2) || !IsOid(attribute[0], oid::LocalKeyId)) continue;
        const BERCoder& values = attribute[1];
        if (Is(values, tag::Set) && Is(values[0], tag::OctetString)) id = values[0].getValue();
    }
    return id;
}

bool IsEncodedPrivateKey(const Blob& der) {
    try {
        return IsPrivateKeyInfo(BERCoder::Decode(der));
    } catch (const Exception&) {
        // Only the bytes are decoded: what does not decode is no private key, which is all that is asked.
        return false;
    }
}

/// Walks the file's nested structures and collects what it finds.
class Decoder {
public:
    Decoder(std::string_view password, Pfx& result) : password_(password), result_(result) {}

    void DecodePfx(const BERCoder& pfx) {
        if (!Is(pfx, tag::Sequence) || !Is(pfx[0], tag::Integer)) return;
        const std::optional<Blob> authSafe = DataOf(pfx[1]);
        if (!authSafe) return;
        // The MAC covers the octets inside the OCTET STRING, without its tag and length, and is
        // checked before they are decoded.
        if (PfxPassword::IsSha1Mac(pfx[2]) && !password_.verifyMac(pfx[2], *authSafe)) {
            throw PasswordException(kWrongPassword, "Pfx::verifyMac");
        }

        DecodeAuthenticatedSafe(BERCoder::Decode(*authSafe));
        // An unknown cipher is an error only if no key came out: a file with a readable key and
        // certificates under another cipher still gives its key.
        if (result_.privateKeys.empty() && metUnknownCipher_) {
            throw NoSuchAlgorithmException("unsupported encryption", "Pfx::Pfx");
        }
        PairKeysWithCertificates();
    }

private:
    void DecodeAuthenticatedSafe(const BERCoder& safe) {
        if (!Is(safe, tag::Sequence)) return;
        for (const BERCoder& contentInfo : safe) {
            const bool isEncrypted = IsContentOfType(contentInfo, oid::EncryptedData);
            const auto contents = isEncrypted ? DecryptData(Content(contentInfo)) : DataOf(contentInfo);
            if (contents) DecodeSafeContents(BERCoder::Decode(*contents));
        }
    }

    std::optional<Blob> DecryptData(const BERCoder& data) {
        if (!Is(data, tag::Sequence, 2) || !Is(data[0], tag::Integer) || data[0].getValue() != Blob{0}) return {};
        const BERCoder& info = data[1];
        if (!Is(info, tag::Sequence, 3) || !IsOid(info[0], oid::Data) || !IsAlgorithm(info[1])) return {};
        // The [0] is IMPLICIT here and replaces the OCTET STRING tag, so Octets has to look for
        // the context tag.
        const std::optional<Blob> ciphertext = Octets(info[2], tag::Context(0));
        if (!ciphertext) return {};

        for (const auto& scheme : {PfxPassword::kRc2With40Bits, PfxPassword::kTripleDes}) {
            // Bad padding leaves this method as PaddingException; only for a shrouded key is it
            // turned into PasswordException.
            if (PfxPassword::Uses(info[1], scheme)) return password_.Decrypt(info[1], scheme, *ciphertext);
        }
        metUnknownCipher_ = true;
        return {};
    }

    void DecodeSafeContents(const BERCoder& bags) {
        if (!Is(bags, tag::Sequence)) return;
        for (const BERCoder& bag : bags) {
            if (!HasTypedContent(bag) || (bag.getSize() > 2 && !Is(bag[2], tag::Set))) continue;
            const BERCoder& value = Content(bag);
            if (IsOid(bag[0], oid::KeyBag)) {
                AddKey(value.Export(), bag);
            } else if (IsOid(bag[0], oid::ShroudedKeyBag)) {
                if (auto key = decodePbeWithSHAAnd3DESCBC(value)) AddKey(std::move(*key), bag);
            } else if (IsOid(bag[0], oid::CertBag) && IsContentOfType(value, oid::X509Certificate)) {
                if (auto certificate = Octets(Content(value))) AddCertificate(std::move(*certificate), bag);
            }
        }
    }

    std::optional<Blob> decodePbeWithSHAAnd3DESCBC(const BERCoder& info) {
        constexpr char kWhere[] = "Pfx::decodePbeWithSHAAnd3DESCBC";
        if (!Is(info, tag::Sequence, 2) || !IsAlgorithm(info[0]) || !Is(info[1], tag::OctetString)) return {};
        if (!PfxPassword::Uses(info[0], PfxPassword::kTripleDes)) {
            // Noted rather than thrown, so that the bags after this one are still read; DecodePfx
            // decides at the end.
            metUnknownCipher_ = true;
            return {};
        }

        Blob key;
        try {
            key = password_.Decrypt(info[0], PfxPassword::kTripleDes, info[1].getValue());
        } catch (const PaddingException&) {
            throw PasswordException(kWrongPassword, kWhere);
        }
        // One wrong password in 256 gives a good padding, and the file may have no MAC that would have told.
        if (!IsEncodedPrivateKey(key)) throw PasswordException(kWrongPassword, kWhere);
        return key;
    }

    void AddKey(Blob key, const BERCoder& bag) {
        // Both vectors grow together, with an empty id for a bag that has none, so that an index
        // means the same key in each. AddCertificate keeps the same rule.
        result_.privateKeys.push_back(std::move(key));
        keyIds_.push_back(LocalKeyIdOf(bag));
    }

    void AddCertificate(Blob certificate, const BERCoder& bag) {
        result_.certificates.push_back(std::move(certificate));
        certificateIds_.push_back(LocalKeyIdOf(bag));
    }

    void PairKeysWithCertificates() {
        for (size_t key = 0; key < keyIds_.size(); ++key) {
            // The first certificate with the id is taken, and several keys may share it. With key
            // ids {01, empty} and certificate ids {empty, 01}, key 0 is paired with certificate 1.
            // Key 1 is left out, as otherwise the two empty ids would count as a match.
            const auto match = std::find(certificateIds_.begin(), certificateIds_.end(), keyIds_[key]);
            if (keyIds_[key].empty() || match == certificateIds_.end()) continue;
            result_.safeBags.push_back({.certificate = result_.certificates[match - certificateIds_.begin()],
                                        .privateKey = result_.privateKeys[key]});
        }
    }

    const PfxPassword password_;
    // Its vectors must start empty, or the indexes of the id vectors below would not fit them.
    Pfx& result_;
    // The localKeyID of each key and each certificate in the result.
    std::vector<Blob> keyIds_;
    std::vector<Blob> certificateIds_;
    bool metUnknownCipher_ = false;
};

}  // namespace

Pfx::Pfx(const Blob& file, std::string_view password) {
    // The members of the Pfx are already constructed when this body runs, so the decoder can
    // append to them.
    Decoder(password, *this).DecodePfx(BERCoder::Decode(file));
}

}  // namespace tul
