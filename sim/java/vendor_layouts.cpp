/*
 * Builds the directory, with its first files, that personalisation hangs under the root. Both
 * layouts write the limits of the user and SO PINs into their files, so these must be read from
 * the command first. Nothing is stored here: each function returns a finished tree that the caller
 * adds.
 */
#include "sim/java/vendor_layouts.h"

#include "sim/core/der.h"
#include "sim/core/pkcs15.h"
#include "sim/java/vendor_applet.h"

namespace sim::java {
namespace {

using namespace der;

constexpr size_t kObjectDirectorySize = 300;

Access User() {
    return Access::After({VendorApplet::kUserPin});
}

// Anyone may read these files, and either PIN is enough to write them.
File PublicFile(uint16_t id, Bytes content) {
    const Access userOrSo = Access::After({VendorApplet::kUserPin, VendorApplet::kSoPin});
    return File::Transparent(id, std::move(content), Access::Always(), userOrSo);
}

}  // namespace

File Pkcs15Directory(const Pin& user, const Pin& so) {
    using namespace pkcs15_file;
    using pkcs15::Directory;
    // This list yields both the files and the ODF that points to them, so an entry added here
    // appears in both.
    const pkcs15::Directories directories = {{Directory::PrivateKeys, kPrKdf}, {Directory::PublicKeys, kPuKdf},
                                             {Directory::SecretKeys, kSkdf},   {Directory::Certificates, kCdf},
                                             {Directory::Data, kDodf},         {Directory::Pins, kAodf}};

    File directory = File::Directory(kApplication, User(), Hex(pkcs15::kAid));
    for (const auto& [kind, id] : directories) {
        // The file of the PINs is left out because it is made below with real content, and is only
        // as long as that.
        if (id != kAodf) directory.children.push_back(PublicFile(id, Bytes(kObjectDirectorySize)));
    }
    const Bytes aodf =
        Join({pkcs15::PinObject({.label = "User PIN", .reference = VendorApplet::kUserPin}, user),
              pkcs15::PinObject({.label = "SO PIN", .reference = VendorApplet::kSoPin, .isSo = true}, so)});
    // The two directories for values start empty, and what goes into them later is for the user
    // PIN to decide.
    directory.children.insert(directory.children.end(),
                              {PublicFile(kAodf, aodf), PublicFile(kOdf, pkcs15::Odf(directories)),
                               PublicFile(kTokenInfo, pkcs15::BlankTokenInfo()),
                               File::Directory(kCertificateValues, User()), File::Directory(kDataValues, User())});
    return directory;
}

File ZrDirectory(const Pin& user, const Pin& so) {
    // Room for 80 entries of six bytes, 480 in all.
    constexpr size_t kDirectorySize = 80 * 6;
    constexpr size_t kTokenInfoSize = 192;
    constexpr size_t kSpareByte = 15;

    Bytes entries = Hex("06 00 0002 0000");  // the token information, in record 2
    // The first entry is in use, and the other 79 are zero.
    entries.resize(kDirectorySize);
    const Bytes noText = Tlv(kOctetString, Bytes{});
    // The maximum comes before the minimum here, the reverse of the order in a PIN block: limits
    // of 4 to 8 are written as 8, then 4.
    Bytes tokenInfo = Tlv(kSequence, {noText, noText, Small(kOctetString, user.maxLength),
                                      Small(kOctetString, user.minLength), Small(kOctetString, kSpareByte),
                                      Small(kOctetString, so.maxLength), Small(kOctetString, so.minLength)});
    // The sequence takes up only the start of the file. The rest is zero, so its end must be found
    // from its own length.
    tokenInfo.resize(kTokenInfoSize);

    File directory = File::Directory(zr_file::kApplication, User());
    directory.children = {PublicFile(zr_file::kDirectory, entries), PublicFile(zr_file::kTokenInfo, tokenInfo)};
    return directory;
}

}  // namespace sim::java
