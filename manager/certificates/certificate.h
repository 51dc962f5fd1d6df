#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/certificate.h"
#include "lib/core/date.h"
#include "manager/certificates/field.h"

namespace tul {
class IX509Certificate;
struct X509Extension;
}  // namespace tul

class zrGeneralNames;
class zrVirtualExt;

/// An X.509 certificate as the manager builds and shows it. Texts are ISO 8859-1, paths UTF-8 and dates local time.
/// Failures are the library's exceptions.
class zrCert : public tul::Certificate {
public:
    /// An empty certificate.
    zrCert();
    /// From DER or, failing that, from Base64.
    explicit zrCert(const tul::Blob& data);

    /// Imports a DER file.
    void LoadFromFile(std::string_view path);

    // Building. Sign comes last, and supplies the serial number.

    void SetIssuer(std::string_view name);
    void SetSubject(std::string_view name);
    void SetNotBefore(const tul::Date& date);
    void SetNotAfter(const tul::Date& date);
    void SetPublicKey(const tul::IKey& key);
    /// Replaces an extension with the same OID, as the next two do.
    void AddX509Extension(const tul::X509Extension& extension);
    /// An empty extension adds nothing. Unless `critical` is given, the extension's own default holds.
    void AddExtension(const zrVirtualExt& extension, std::optional<bool> critical = {});
    /// As a critical extension.
    void AddSubjectAltName(const zrGeneralNames& names);
    void Sign(const tul::IKey& key);

    // Reading.

    int32_t GetVersion() const;
    /// Base 10 gives the unsigned number; any other gives all its octets in hexadecimal.
    std::string GetSerialNumberText(int base) const;
    std::string GetIssuerText() const;
    std::string GetSubjectText() const;
    tul::Date GetNotBefore() const;
    tul::Date GetNotAfter() const;
    std::string GetNotBeforeText() const { return DateToText(GetNotBefore()); }
    std::string GetNotAfterText() const { return DateToText(GetNotAfter()); }
    /// "SHA256(RSA)" for an RSA signature, the dotted OID for any other.
    std::string GetSignatureAlgorithmText() const;
    /// "RSA(2048)". For a key that the library can't read it is the name or the OID of the algorithm, or at worst a
    /// blank: this never throws.
    std::string GetPublicKeyText() const;
    /// The key in the form of tul::KeyExportType::Public.
    tul::Blob GetPublicKeyBlob() const;
    /// Compares the texts of issuer and subject. It checks no signature.
    bool IsSelfSigned() const { return GetIssuerText() == GetSubjectText(); }

    // The digests of the DER, as bytes.
    tul::Blob Fingerprint(tul::Algorithm hash) const { return hash.Process(Export()); }
    tul::Blob GetSHA1FingerprintText() const { return Fingerprint(tul::Algorithm("SHA1")); }
    tul::Blob GetMD5FingerprintText() const { return Fingerprint(tul::Algorithm("MD5")); }

    /// What the viewer lists, with the extensions in the certificate's order. An extension whose value is damaged or
    /// of an unknown kind is shown in hexadecimal.
    std::vector<zrCertField> GetFieldList() const;

    // Files and Base64.

    static void BlobSaveToFile(std::string_view path, tul::ByteView data);
    static tul::Blob BlobLoadFromFile(std::string_view path);
    /// Skips a first line that begins with '-', and every character outside the alphabet.
    static tul::Blob DecodeBase64(tul::ByteView text);
    /// One padded line.
    static tul::Blob EncodeBase64(tul::ByteView data);

    // The texts of values.

    /// Between the contents octets of an OID and its dotted form.
    static std::string OidToText(tul::ByteView oid);
    static tul::Blob TextToOid(std::string_view dotted);
    /// A line feed for each comma outside quotation marks.
    static std::string BreakDNAtCommas(std::string_view name);
    /// "05.03.2009 14:07:09"
    static std::string DateToText(const tul::Date& date);
    /// The text of a string element: "..." if it can't be shown, as with every UTF8String and BMPString, and empty if
    /// the element is no string.
    static std::string DecodeAsnString(tul::ByteView der);
    /// True if all bytes are printable ASCII or German letters.
    static bool IsDisplayable(tul::ByteView bytes);
    /// The bytes if they are displayable, else "...".
    static std::string BytesToText(tul::ByteView bytes);
    /// Four octets in dotted decimal, any other number in hexadecimal.
    static std::string IpAddressToText(tul::ByteView address);

private:
    tul::IX509Certificate& X509();
    const tul::IX509Certificate& X509() const;
};
