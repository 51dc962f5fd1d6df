#include "manager/shell/certificate_files.h"

#include <filesystem>

#include "lib/core/exceptions.h"
#include "lib/x509/pkcs7.h"
#include "manager/certificates/certificate.h"

namespace manager {
namespace {

bool IsBundleName(std::string_view path) {
    constexpr std::string_view kExtension = ".p7b";
    const auto sameLetter = [](char lower, char c) { return c == lower || (c >= 'A' && c - 'A' + 'a' == lower); };
    return path.size() >= kExtension.size() &&
           std::equal(kExtension.rbegin(), kExtension.rend(), path.rbegin(), sameLetter);
}

/// What stands between the lines that begin and end a PEM certificate; all of a file that has no such lines.
tul::Blob WithoutArmour(const tul::Blob& file) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    std::string_view text = tul::AsText(file);
    const size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) return file;
    text.remove_prefix(begin + kBegin.size());
    return tul::Blob(text.substr(0, text.find('-')));
}

}  // namespace

bool IsExistingFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(std::u8string(path.begin(), path.end()), ignored);
}

std::vector<tul::Blob> DecodeCertificateFiles(const std::string& path) {
    const tul::Blob file = zrCert::BlobLoadFromFile(path);
    if (IsBundleName(path)) return tul::ImportPKCS7Files(file);
    return {zrCert(WithoutArmour(file)).Export()};
}

std::vector<tul::Blob> ReadCertificateFiles(const std::string& path) {
    try {
        return DecodeCertificateFiles(path);
    } catch (const tul::Exception&) {
        // A file that does not decode holds no certificate.
        return {};
    }
}

tul::Blob ReadCertificateFile(const std::string& path) {
    const std::vector<tul::Blob> certificates = ReadCertificateFiles(path);
    return certificates.empty() ? tul::Blob() : certificates.front();
}

}  // namespace manager
