/*
 * Holds the display texts for certificates and CRLs, most of them as pairs of German and English.
 * Indexing a pair by language gives converted text for showing, while English() gives the text as
 * it is stored. The groups are namespaces, and a few names occur in two of them, so
 * using-directives for both make such a name ambiguous. KeyUsageBitNames and ReasonFlagNames are
 * indexed by bit, so their entries must keep their places: one inserted in the middle would shift
 * the meaning of those after it.
 */
#pragma once

#include <array>
#include <string>
#include <string_view>

// NamePair's operator[] compares with German alone, so a further value would show the English
// text.
enum class NameLanguage { German = 0, English = 1 };

/// A display name in both languages. A blank at the end of a text belongs to it: the message catalogue looks the
/// English text up as it stands.
class NamePair {
public:
    /// Takes the texts in UTF-8, the encoding of our sources.
    constexpr NamePair(std::string_view german, std::string_view english) : german_(german), english_(english) {}

    /// The text in ISO 8859-1.
    std::string operator[](NameLanguage language) const;
    // Gives the text without the conversion that operator[] makes, so its bytes are those of the
    // catalogue key.
    std::string English() const { return std::string(english_); }

private:
    // The views own nothing. They stay valid because the tables pass string literals, which live
    // as long as the program; a pair made from a temporary string would dangle.
    std::string_view german_;
    std::string_view english_;
};

namespace CertificateFieldNames {
// A plain view rather than a pair, as the text is the same in both languages.
inline constexpr std::string_view kOid = "OID";
inline constexpr std::string_view kOidLowerCase = "oid";
inline constexpr NamePair kValue{"Wert", "Value"};
inline constexpr NamePair kKeyUsage{"Schlüsselverwendung", "Key Usage"};
// The extension holds a number: how many more certificates may follow in the path before the
// any-policy OID stops counting.
inline constexpr NamePair kInhibitAnyPolicy{"Ausschluss der Verwendung des Any Policy Identifiers",
                                            "Inhibit Any-Policy"};
// Title of the extension; the texts for its value are in BasicConstraintsTexts.
inline constexpr NamePair kBasicConstraints{"Infrastrukturbeschränkung", "Basic Contraints"};
inline constexpr NamePair kCrlDistributionPoints{"CRL-Verteilungspunkte", "CRL Distribution Points"};
// KeyIdentifierFieldNames has a kSerialNumber and a kIssuer too, with other German texts, so
// qualify the name where both groups are in use.
inline constexpr NamePair kSerialNumber{"Seriennummer", "Serial Number"};
inline constexpr NamePair kIssuer{"Aussteller", "Issuer"};
inline constexpr NamePair kSubject{"Antragsteller", "Subject"};
inline constexpr NamePair kIssuerAltName{"Alternativer Ausstellername", "Issuer Alternate Name"};
inline constexpr NamePair kSubjectAltName{"Alternativer Antragstellername", "Subject Alternate Name"};
// Bounds of the certificate's validity. PrivateKeyUsagePeriodLabels uses the same two names for
// the bounds of the key's use.
inline constexpr NamePair kNotBefore{"Gültig ab", "Valid not before"};
inline constexpr NamePair kNotAfter{"Gültig bis", "Valid not after"};
inline constexpr NamePair kSignatureKeyIdentifier{"Kennung des Signaturschlüssels", "Signature Key Identifier"};
inline constexpr NamePair kAuthorityKeyIdentifier{"Stellenschlüsselkennung ", "Authority Key Identifier "};
inline constexpr NamePair kAuthorityInfoAccess{"Zugriff auf Stelleninformationen ", "Access to Point Information "};
inline constexpr NamePair kSubjectKeyIdentifier{"Schlüsselkennung des Antragstellers ", "Subject Key Identifier "};
// In English this differs from kSerialNumber only by the blank at the end, which makes it a
// separate catalogue key.
inline constexpr NamePair kCertificateSerialNumber{"Seriennummer des Zertifikats ", "Serial Number "};
inline constexpr NamePair kVersion{"Version", "Version"};
inline constexpr NamePair kPrivateKeyUsagePeriod{"Gültigkeitsbereich des privaten Schlüssels",
                                                 "Private Key Usage Period"};
// Its German text equals that of CertificatePoliciesLabels::kPolicy; only the English one tells
// the list from a single policy.
inline constexpr NamePair kCertificatePolicies{"Zertifikatsrichtlinie", "Certificate Policies"};
inline constexpr NamePair kPolicyInformation{"Richtlinienkennung", "Policy Information"};
inline constexpr NamePair kPublicKeyAlgorithm{"Publik-Key-Algorithmus", "Public Key Algorithm"};
inline constexpr NamePair kSignatureAlgorithm{"Signaturalgorithmus", "Signature Algorithm"};
inline constexpr NamePair kPolicyMappings{"Richtlinien-Abbildung", "Policy Mappings"};
inline constexpr NamePair kSubjectDirectoryAttributes{"Verzeichnisattribute des Antragstellers",
                                                      "Subject Directory Attributes"};
inline constexpr NamePair kNameConstraints{"Namenseinschränkung", "Name Constraints"};
inline constexpr NamePair kPolicyConstraints{"Richtlinieneinschränkung", "Policy Constraints"};
inline constexpr NamePair kExtendedKeyUsage{"Erweiterte Schlüsselbenutzung", "Extended Key Usage"};
// Fingerprints are hashes over the whole encoded certificate, not fields stored inside it.
inline constexpr NamePair kFingerprintSha1{"Fingerabdruck(SHA1)", "Fingerprint(SHA1)"};
inline constexpr NamePair kFingerprintMd5{"Fingerabdruck(MD5)", "Fingerprint(MD5)"};
}  // namespace CertificateFieldNames

namespace NetscapeExtensionNames {
// The extension is a set of bits, which NetscapeCertTypeNames puts into words.
inline constexpr NamePair kCertificateType{"Netscape Zertifikate Type", "Netscape Certificate Type"};
inline constexpr std::string_view kBaseUrl = "Netscape Base URL";
inline constexpr std::string_view kRevocationUrl = "Netscape Revocation URL";
inline constexpr std::string_view kCaRevocationUrl = "Netscape CA Revocation URL";
inline constexpr NamePair kRenewalUrl{"Netscape Zertfikaterneuerungs URL", "Netscape Certificate renewal URL"};
inline constexpr std::string_view kCaPolicyUrl = "Netscape CA Policy URL";
inline constexpr std::string_view kSslServerName = "Netscape SSL Server Name";
inline constexpr NamePair kComment{"Netscape Kommentar", "Netscape Comment"};
}  // namespace NetscapeExtensionNames

namespace NetscapeCertTypeNames {
inline constexpr NamePair kSslClient{"SSL Klient", "SSL client"};
inline constexpr NamePair kSslServer{"SSL Server", "SSL server"};
inline constexpr std::string_view kSmime = "S/MIME";
inline constexpr NamePair kObjectSigning{"Signieren von Objekten", "Objects Signing"};
// The CA texts concern the issuing of certificates for a purpose, the ones above their direct use.
inline constexpr std::string_view kSslCa = "SSL CA";
inline constexpr std::string_view kSmimeCa = "S/MIME CA";
inline constexpr std::string_view kObjectSigningCa = "Objects Signing CA";
}  // namespace NetscapeCertTypeNames

namespace CrlFieldNames {
inline constexpr NamePair kThisUpdate{"Ausstellungsdatum", "This Update"};
inline constexpr NamePair kNextUpdate{"Nächste Aktualisierung", "Next Update"};
inline constexpr NamePair kCrlNumber{"CRL Nummer", "CRL Number"};
// A delta CRL lists only the changes since a base CRL, and this extension gives that base's
// number.
inline constexpr NamePair kDeltaCrlIndicator{"Delta CRL Indikator", "Delta CRL Indicator"};
inline constexpr NamePair kIssuingDistributionPoint{"Ausstellende Verteilungsstelle", "Issuing Distribution Point"};
// Points the other way: from a full CRL to where its delta CRLs are found.
inline constexpr NamePair kFreshestCrl{"Aktuellste CRL(Delta CRL Verteilungsstelle)", "Freshest CRL(Delta CRL DP)"};
}  // namespace CrlFieldNames

/// By bit number.
inline constexpr std::array<NamePair, 9> KeyUsageBitNames{{
    {"Digitale Signatur", "Digital Signature"},
    {"Zugelassen für Dokumente", "Non-Repudiation"},
    {"Schlüsselverschlüsselung", "Key Encipherment"},
    {"Datenverschlüsselung", "Data Encipherment"},
    {"Schlüsselaustausch", "Key Agreement"},
    {"Zertifikatssignatur", "Certificate Signature"},
    {"Signatur von Zertifikatssperrlisten", "Signing of CRL"},
    {"Nur verschlüsseln", "Encipher Only"},
    {"Nur entschlüsseln", "Decipher Only"},
}};

namespace GeneralNameKindNames {
// Render in zrGeneralNames uses these as headings, and a heading appears only if there are names
// of its kind.
inline constexpr NamePair kOtherName{"Anderer Name", "Other Name"};
inline constexpr NamePair kRfc822Name{"E-Mail Adresse", "RFC822 Name"};
inline constexpr NamePair kDnsName{"DNS Name", "DNS Name"};
inline constexpr NamePair kDirectoryName{"Verzeichnis Name", "Directory Name"};
inline constexpr NamePair kEdiPartyName{"EDI-Gruppenname", "EDI Party Name"};
// This and kPartyName label the parts of one EDI party name and are no kinds of their own.
inline constexpr NamePair kNameAssigner{"Namensgeber", "Name Assigner"};
inline constexpr NamePair kPartyName{"Gruppenname", "Party Name"};
inline constexpr NamePair kUri{"URI", "URI"};
inline constexpr NamePair kIpAddress{"IP-Adresse", "IP Address"};
inline constexpr NamePair kRegisteredId{"Registrierte ID", "Registered ID"};
}  // namespace GeneralNameKindNames

namespace BasicConstraintsTexts {
inline constexpr NamePair kCa{"CA-Zertifikat", "CA Certificate"};
// The blank at the end lets a number follow directly: a 2 gives "CA, Path 2".
inline constexpr NamePair kCaPath{"CA, Pfad ", "CA, Path "};
inline constexpr NamePair kEndEntity{"Endteilnehmer-Zertifikat", "End-Entity Certificate"};
// No path length means no limit, which is not the same as 0: that one allows no further
// intermediate CA below.
inline constexpr NamePair kNoPathLength{"Anzahl nachfolgender CA-Zertifikate keine Eingabe",
                                        "Count of following CA Certificates no Input"};
inline constexpr NamePair kPathLength{"Anzahl nachfolgender CA-Zertifikate ", "Count of following CA Certificates "};
}  // namespace BasicConstraintsTexts

namespace KeyIdentifierFieldNames {
inline constexpr NamePair kKeyIdentifier{"Schlüsselkennung", "Key Identifier"};
// Issuer and serial number together point to the authority's own certificate, as an alternative or
// addition to the key identifier.
inline constexpr NamePair kIssuer{"Zertifikatsaussteller", "Authority Certificate Issuer"};
inline constexpr NamePair kSerialNumber{"Seriennummer des Zertifikats", "Serial Number"};
}  // namespace KeyIdentifierFieldNames

namespace DistributionPointLabels {
inline constexpr NamePair kDistributionPoint{"Verteilungspunkt", "Distribution Point"};
inline constexpr NamePair kCrlIssuer{"CRL Aussteller", "CRL Issuer"};
inline constexpr NamePair kHoldInstructionCode{"Wartestellunggrund", "Hold Instruction Code"};
inline constexpr NamePair kInvalidityDate{"Ungültigkeits-Datum", "Invalidity Date"};
// One reason for one revoked certificate, whereas kReasons heads a set of flags that
// ReasonFlagNames puts into words.
inline constexpr NamePair kReasonCode{"Grund", "Reason Code"};
inline constexpr NamePair kReasons{"Gründe ", "Reasons"};
}  // namespace DistributionPointLabels

/// By bit number.
inline constexpr std::array<NamePair, 9> ReasonFlagNames{{
    {"nicht angegeben", "unused"},
    {"Schlüssel kompromittiert", "Key compromised"},
    {"CA-Stelle kompromittiert", "CA compromised"},
    {"Zuordnung geändert", "Affiliation changed"},
    {"abgelöst", "superseded "},
    {"Vorgangsende", "End of Operation"},
    {"Zertifikat blockiert", "Certificate hold"},
    {"Privileg widerrufen", "Privilege withdrawn"},
    {"AA kompromittiert", "AA compromised"},
}};

namespace HoldInstructionNames {
inline constexpr NamePair kNone{"ohne", "none"};
inline constexpr NamePair kCallIssuer{"an Aussteller wenden", "call Issuer"};
inline constexpr NamePair kReject{"abgewiesen", "reject"};
}  // namespace HoldInstructionNames

namespace DistributionPointNameKindNames {
// A distribution point name takes one of these two forms; the relative one is completed with the
// CRL issuer's name.
inline constexpr NamePair kFullName{"vollständiger Name", "Full Name"};
inline constexpr NamePair kRelativeName{"Name relativ zum CRL-Aussteller", "Name relative to CRL Issuer"};
}  // namespace DistributionPointNameKindNames

namespace ExtendedKeyUsageNames {
// This purpose lifts the limit that the other purposes set.
inline constexpr NamePair kAny{"Keine einschrenkung", "Any extended key usage"};
inline constexpr NamePair kServerAuth{"Server Authentifizierung", "Server Authentication"};
inline constexpr NamePair kClientAuth{"Client Authentifizierung", "Client Authentication"};
inline constexpr NamePair kCodeSigning{"Code-Signatur", "Code Signing"};
inline constexpr NamePair kEmailProtection{"E-Mail-Schutz", "Email Protection"};
inline constexpr NamePair kTimeStamping{"Zeitstempel", "Time Stamping"};
inline constexpr NamePair kOcspSigning{"OCSP-Signatur", "OCSP Signing"};
}  // namespace ExtendedKeyUsageNames

namespace PrivateKeyUsagePeriodLabels {
inline constexpr NamePair kNotAfter{"Nicht nach", "Not after"};
inline constexpr NamePair kNotBefore{"Nicht vor", "Not before"};
}  // namespace PrivateKeyUsagePeriodLabels

namespace PolicyConstraintsLabels {
// Both constraints carry a number of certificates that may still follow in the path before they
// take effect.
inline constexpr NamePair kRequireExplicitPolicy{"Explizite Richtlinie benötigt", "Require explicit Policy"};
inline constexpr NamePair kInhibitPolicyMapping{"Richtlinien-Abbildung verboten", "Inhibit Policy Mapping"};
}  // namespace PolicyConstraintsLabels

namespace PolicyMappingLabels {
// A mapping pairs two policy OIDs and lets the subject's count as equal to the issuer's.
inline constexpr NamePair kIssuerPolicy{"Aussteller der Domain-Richtlinie", "Issuer Domain Policy"};
inline constexpr NamePair kSubjectPolicy{"Antragsteller der Domain-Richtlinie", "Subject Domain Policy"};
}  // namespace PolicyMappingLabels

namespace NameConstraintsLabels {
// A name in an excluded subtree is refused even if a permitted one contains it too.
inline constexpr NamePair kPermitted{"Zugelassene Unterzweige", "Permitted Subtrees"};
inline constexpr NamePair kExcluded{"Ausgeschlossene Unterzweige", "Excluded Subtrees"};
}  // namespace NameConstraintsLabels

namespace CertificatePoliciesLabels {
inline constexpr NamePair kPolicy{"Zertifikatsrichtlinie", "Certificate Policy"};
inline constexpr NamePair kQualifiers{"Policy Kriterien", "Policy qualifiers"};
}  // namespace CertificatePoliciesLabels

namespace PolicyQualifierLabels {
inline constexpr NamePair kCpsUri{"CPS-URI", "CPS URI"};
inline constexpr NamePair kUserNotice{"Benutzerhinweis", "User Notice"};
inline constexpr NamePair kExplicitText{"Expliziter Text", "Explicit Text"};
inline constexpr NamePair kOrganization{"Organisation", "Organization"};
inline constexpr NamePair kNoticeNumbers{"Hinweisnummern", "Notice Numbers"};
inline constexpr NamePair kOtherQualifiers{"Informationen zu Richtlinien-Kriterien", "Policy Qualifier Information"};
// In English the same as kOtherQualifiers, so only the German text tells one qualifier from
// several.
inline constexpr NamePair kOtherQualifier{"Informationen zum Richtlinien-Kriterium ", "Policy Qualifier Information"};
inline constexpr NamePair kQualifierId{"ID des Richtlinien-Kriteriums", "Policy Qualifier ID"};
// kCps and kUserNotification are separate from kCpsUri and kUserNotice, with texts of their own.
inline constexpr NamePair kCps{"CPS", "CPS"};
inline constexpr NamePair kUserNotification{"Benutzerbenachrichtigung", "User Notification"};
}  // namespace PolicyQualifierLabels

namespace AuthorityInformationAccessLabels {
// kCaIssuers and kOcsp name the two usual access methods; kLocation labels the address that goes
// with one.
inline constexpr NamePair kCaIssuers{"CA Aussteller", "CA Issuers"};
inline constexpr NamePair kAccessMethod{"Zugriffsmethode", "Method of Access"};
inline constexpr NamePair kOcsp{"Onlinestatusprotokoll des Zertifikats", "Online Status Protocol of the Certificate"};
inline constexpr NamePair kLocation{"Lokation", "Location"};
}  // namespace AuthorityInformationAccessLabels
