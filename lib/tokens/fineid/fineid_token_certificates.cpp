// FinEIDToken: the four certificate files and their objects.

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tokens/fineid/fineid_token.h"

namespace tul {

using namespace pkcs15;

namespace {

// Access modes, as BIT STRINGs with their count of unused bits in front.
constexpr auto kRead = "0780";
constexpr auto kUpdate = "0640";

bool IsRoot(std::string_view label, const Blob& der) {
    bool isRoot = label.find("Root") != std::string_view::npos;
    // A certificate that does not parse is a root only by its label.
    Tolerate([&] {
        const Certificate certificate("X509", der);
        isRoot = isRoot || certificate.GetTextParam(CertParam::Issuer) == certificate.GetTextParam(CertParam::Subject);
    });
    return isRoot;
}

PKCS15CertificateObject ReadableCertificate(const Blob& path, const Blob& certificate, const Blob& iD,
                                            const Blob& label) {
    PKCS15CertificateObject object;
    object.label = label;
    object.accessControlRules = {{hex2blob(kRead), {}}};
    object.iD = iD;
    object.path() = WholeFile(path, certificate);
    return object;
}

}  // namespace

Blob FinEIDToken::BuildCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD, const Blob& label) {
    PKCS15CertificateObject object = ReadableCertificate(path, certificate, iD, label);
    object.MarkPublic();
    object.accessControlRules.push_back(
        {hex2blob(kUpdate), {{layout_.userPinId}, PKCS15SecurityCondition::Kind::AuthId}});
    return object.Export();
}

Blob FinEIDToken::BuildTrustedCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD,
                                                const Blob& label) {
    PKCS15CertificateObject object = ReadableCertificate(path, certificate, iD, label);
    object.authority = {0xFF};
    return object.Export();
}

FinEIDToken::CertificatePointer FinEIDToken::WriteCertificate(const CertificateInfoRecord& record,
                                                              const Blob& certificate) {
    const Guard guard(*this);
    const Blob label(record.label);
    if (!(record.usage & fineid::kAuthorityUsage)) {
        // If the keys are not known, a user's certificate would take the place of an authority's.
        RequireKeyDirectories();
        if (const auto key = prKDF_.FindByID(record.id)) {
            const bool isFirst = key == FindKeyObject(fineid::KeyNumber::Authentication);
            return WriteUserCertificate(isFirst ? fineid::kAuthenticationCertificate : fineid::kSignatureCertificate,
                                        certificate, record.id, label);
        }
    }
    const uint16_t fileId =
        IsRoot(record.label, certificate) ? fineid::kRootCertificate : fineid::kAuthorityCertificate;
    return StoreCertificate(DirectoryKind::TrustedCDF, fileId, certificate, record.id, label);
}

FinEIDToken::CertificatePointer FinEIDToken::WriteUserCertificate(uint16_t fileId, const Blob& certificate,
                                                                  const Blob& iD, const Blob& label) {
    CertificatePointer object = StoreCertificate(DirectoryKind::CDF, fileId, certificate, iD, label);
    if (PKCS15TokenKey* key = FindTokenKey(object->iD)) key->SetCertificatePath(object->valuePath());
    return object;
}

FinEIDToken::CertificatePointer FinEIDToken::StoreCertificate(DirectoryKind kind, uint16_t file,
                                                              const Blob& certificate, const Blob& iD,
                                                              const Blob& label) {
    const bool isTrusted = kind == DirectoryKind::TrustedCDF;
    const bool ofSignatureKey = file == fineid::kSignatureCertificate;
    const Blob fileId = short2blob(file);
    const Blob path =
        short2blob(kMasterFileId) + (ofSignatureKey ? short2blob(fineid::kSignatureDirectory) : Blob()) + fileId;
    const Blob length = WholeFile(path, certificate).length;
    const PKCS15CertDF& directory = isTrusted ? *trustedCDF_ : cDF_;
    const FileImage wanted{certificate};

    RequireUnchanged(kind);
    SelectDirectory(ofSignatureKey);
    const std::optional<FileImage> old = WriteCertificateFile(fileId, wanted);
    try {
        if (const auto object = directory.FindByPath(path); !object) {
            AddToDirectory(kind, isTrusted ? BuildTrustedCertificateObject(path, certificate, iD, label)
                                           : BuildCertificateObject(path, certificate, iD, label));
        } else if (object->path().length != length) {
            PKCS15CertificateObject changed = *object;
            changed.path().length = length;
            ChangeInDirectory(kind, *object, changed);
        }
    } catch (...) {
        SelectDirectory(ofSignatureKey);
        old ? RestoreEF(fileId, *old, wanted) : DeleteEF(fileId);
        throw;
    }

    CertificatePointer object = directory.FindByPath(path);
    CertificateEntry entry{.value = certificate};
    if (isTrusted) entry.kind = fineid::kAuthorityUsage;
    RelistCertificate(*object, entry);
    return object;
}

std::optional<PKCS15Token::FileImage> FinEIDToken::WriteCertificateFile(const Blob& fileId, const FileImage& wanted) {
    std::optional<FileImage> old;
    try {
        old = ReadValueFile(fileId, 0);
        if (!old->CanTake(wanted)) {
            ReplaceEF(fileId, *old, wanted);
            return old;
        }
    } catch (const SmartcardException& error) {
        if (old || error.code() != sw::ReferenceNotFound) FailOnFile(error);
    }

    if (old) {
        RewriteEF(fileId, *old, wanted);
    } else {
        CreateEF(fileId, FileSize(wanted.content.size()), false);
        UpdateEF(fileId, wanted.content);
    }
    return old;
}

}  // namespace tul
