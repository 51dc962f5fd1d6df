// FinEIDToken: finding and reading the card, and how its files are stored.

#include "lib/tokens/fineid/fineid_token.h"

#include "lib/core/conversions.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr auto kCloseProfile = "80af000000";

/// The applet makes the ODF, and no one changes it: a directory stays in its file.
constexpr PKCS15Layout kFinEIDLayout{.className = "PKCS15JCOPToken",
                                     .erasure = kErasureGoesOn,
                                     .directoryWrites = PKCS15Layout::DirectoryWrites::InPlace};

bool IsPlainDER(const Blob& content) {
    constexpr uint8_t kLastAlternative = 15;
    bool beginsWithObject = false;
    Tolerate([&] { beginsWithObject = IsAlternative(BERCoder::Decode(content), kLastAlternative); });
    return beginsWithObject;
}

}  // namespace

bool DetectFinEIDToken(ISCardOS& os) {
    auto* javaCard = dynamic_cast<JavaCardOS*>(&os);
    return javaCard && javaCard->HasFinEIDProfile();
}

std::unique_ptr<SCardToken> CreateFinEIDToken(ISCardOS& os) {
    auto token = tulnew<FinEIDToken>(RequireJavaCardOS(os, "CreateFinEIDToken"));
    // Its installation writes the token information last, and its version is never left out.
    if (token->GetTokenInfo()->version.empty()) throw SmartcardException("no token information", "CreateFinEIDToken");
    return token;
}

FinEIDToken::FinEIDToken(JavaCardOS& os) : PKCS15JCOPToken(os, kFinEIDLayout) {
    const Guard guard(*this);
    os.SelectApp(hex2blob(applet::FinEID.instance));
    FinEIDToken::SelectPKCS15Application();
    ReadPKCS15Structure();
    trustedCDF_.emplace().Import(ReadDF(DirectoryKind::TrustedCDF));
}

void FinEIDToken::SelectPKCS15Application() {
    GetCardOS().SelectApp(applicationId_);
}

void FinEIDToken::SelectDirectory(bool ofSignatureKey) {
    SelectPKCS15Application();
    if (ofSignatureKey) GetCardOS().SelectFile(SelectType::DF, fineid::kSignatureDirectory);
}

Blob FinEIDToken::SelectFile(SelectType type, const Blob& id) {
    return fineid::SelectFile(GetCardAccess(), type, id);
}

int32_t FinEIDToken::GetFileSize(const Blob& path) {
    return fineid::GetFileSize(GetCardAccess(), path);
}

void FinEIDToken::CloseProfile(const Blob& userPin) {
    const Guard guard(*this);
    VerifyUserPin(userPin);
    Require(GetCardAccess().SendAPDU(kCloseProfile), "close profile failed", "FinEIDToken::CloseProfile");
}

void FinEIDToken::FailOnFile(const SmartcardException& error) {
    throw SmartcardException("Select EF.CD#1", "FinEIDToken::WriteCertificate", error.code());
}

// FinEIDOS takes the first id of every path for the MF's, and would read another file than a data object's.
Blob FinEIDToken::ReadFileOrThrow(const Blob& path, const ReadEnough& end) {
    const bool isData = path.size() > kFileIdSize && blob2short(path.slice(0, kFileIdSize)) == layout_.data.df;
    return PKCS15JCOPToken::ReadFileOrThrow(isData ? short2blob(kMasterFileId) + path : path, end);
}

// Cards that were personalised elsewhere have no length in front. They get one with the first change.
Blob FinEIDToken::BodyOfDirectoryFile(const Blob& content) const {
    return IsPlainDER(content) ? content : PKCS15JCOPToken::BodyOfDirectoryFile(content);
}

void FinEIDToken::AppendDFEntry(DirectoryKind kind, const Blob& der) {
    constexpr size_t kSpareBytes = 22;
    const Blob path = WithinApplication(GetODFentryPath(kind));
    SelectPKCS15Application();
    try {
        GetCardOS().SelectFile(SelectType::EF, path);
    } catch (const SmartcardException& error) {
        if (error.code() != sw::ReferenceNotFound) FailOnFile(error);
        CreateEF(path, FileSize(2 * (der.size() + kSpareBytes)), false);
    }
    AppendToDF(path, der);
}

// The files are made larger than their values, and are kept for as long as they are large enough.
PKCS15Token::FileImage FinEIDToken::ReadValueFile(const Blob& fileId, size_t /*valueSize*/) {
    const bool tellsSize = GetFileSize(fileId) >= 0;
    return {.content = GetCardOS().ReadBinary(fileId),
            .takes = tellsSize ? FileImage::Takes::UpToItsSize : FileImage::Takes::AnySize};
}

}  // namespace tul
