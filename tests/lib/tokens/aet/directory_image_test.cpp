#include "lib/tokens/aet/directory_image.h"

#include <gtest/gtest.h>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/model/directory.h"

namespace tul::aet {
namespace {

constexpr size_t kPiece = 0x7F;

/// A file whose leading objects are those given, then 00: of 400 bytes, or with no more room than that.
Blob FileOf(const std::string& objects, bool full = false) {
    constexpr size_t kSize = 400;
    Blob file = hex2blob(objects);
    return file + Blob(full ? 1 : kSize - file.size(), 0x00);
}

DirectoryImage ImageOf(const Blob& file) {
    return DirectoryImage(file, StripBERPadding(file));
}

/// The file after the writes, each as the card OS sends it: its bytes from `last` on, then those before it, in pieces
/// of 127 bytes. The leading objects after every command, which a pull there would leave, go to `bodies`.
Blob Written(Blob file, const std::vector<DirectoryImage::Write>& writes, std::vector<Blob>& bodies) {
    for (const DirectoryImage::Write& write : writes) {
        const auto put = [&](size_t from, size_t to) {
            for (size_t piece = from; piece < to; piece += kPiece) {
                const size_t end = std::min(to, piece + kPiece);
                std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(piece),
                          write.bytes.begin() + static_cast<std::ptrdiff_t>(end),
                          file.begin() + static_cast<std::ptrdiff_t>(write.offset + piece));
                bodies.push_back(DirectoryImage::Body(StripBERPadding(file)));
            }
        };
        put(write.last, write.bytes.size());
        put(0, write.last);
    }
    return file;
}

std::function<bool(const Blob&)> Is(const std::string& entry) {
    return [entry](const Blob& bytes) { return bytes == hex2blob(entry); };
}

const std::string kFirst = "3003010101", kSecond = "300402020202", kThird = "30020303";

TEST(DirectoryImage, AddsAnEntryThatCountsOnlyFromItsLastCommand) {
    struct Case {
        const char* name;
        std::string file;
        bool full;  // Without room after the last entry.
        std::string added;
        size_t position;
        std::string body;  // Empty where there is no room.
    };
    const Case cases[] = {
        {"at the end, past a void entry", kFirst + "AF020000" + kSecond, false, kThird, 2, kFirst + kSecond + kThird},
        {"longer than a command", kFirst, false, "3081C8" + std::string(400, '5'), 1,
         kFirst + "3081C8" + std::string(400, '5')},
        {"into a void entry of its size", kFirst + "AF020000" + kSecond, true, kThird, 1, kFirst + kThird + kSecond},
        {"into a larger one, whose rest stays void", kFirst + "AF06000000000000" + kSecond, true, kThird, 1,
         kFirst + kThird + kSecond},
        // One byte would be left, which no void entry fills.
        {"not into one a byte too large", "AF03000000" + kFirst, true, kThird, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blob file = FileOf(c.file, c.full);
        const Blob before = DirectoryImage::Body(StripBERPadding(file));
        size_t position = 99;
        const auto write = ImageOf(file).Add(hex2blob(c.added), position);
        ASSERT_EQ(write.has_value(), !c.body.empty());
        if (!write) continue;
        EXPECT_EQ(position, c.position);
        std::vector<Blob> bodies;
        const Blob after = Written(file, {*write}, bodies);
        EXPECT_EQ(blob2hex(DirectoryImage::Body(StripBERPadding(after))), blob2hex(hex2blob(c.body)));
        // Until the last command the directory is the old one.
        bodies.pop_back();
        for (const Blob& body : bodies) EXPECT_EQ(body, before);
    }
}

TEST(DirectoryImage, RemovesAnEntryInOneCommand) {
    const Blob file = FileOf(kFirst + "AF020000" + kSecond);
    const DirectoryImage image = ImageOf(file);
    // Followed by another object, the entry is voided; the last one takes the void ones before it back to the end.
    const DirectoryImage::Write middle = image.Remove(*image.Find(Is(kFirst)));
    EXPECT_EQ(middle.bytes, Blob{DirectoryImage::kVoidTag});
    EXPECT_EQ(middle.offset, 0u);
    const DirectoryImage::Write last = image.Remove(*image.Find(Is(kSecond)));
    EXPECT_EQ(last.bytes, Blob{0x00});
    EXPECT_EQ(last.offset, 5u);
}

/// Whether a reader that imports the file's leading objects as they stand, void entries too, lists the object after a
/// void copy of it, and that alone.
template <class Directory, class Object>
void ExpectReadPastAVoidCopy(Blob (*cut)(ByteView)) {
    Object object;
    object.label = Blob("kept");
    const Blob der = object.Export();
    Blob voided = der;
    voided.front() = DirectoryImage::kVoidTag;
    const Blob objects = cut(voided + der + Blob{0x00});
    EXPECT_EQ(objects, voided + der);
    Directory directory;
    directory.Import(objects);
    ASSERT_EQ(directory.GetObjectCount(), 1u);
    EXPECT_EQ(directory.At(0)->label, Blob("kept"));
}

TEST(DirectoryImage, VoidsEntriesThatNoDirectoryReadsAsAnObject) {
    for (Blob (*cut)(ByteView) : {StripBERPadding, CutToLeadingObjects}) {
        ExpectReadPastAVoidCopy<PKCS15PrKDF, PKCS15PrivateKeyObject>(cut);
        ExpectReadPastAVoidCopy<PKCS15SKDF, PKCS15SecretKeyObject>(cut);
        ExpectReadPastAVoidCopy<PKCS15CertDF, PKCS15CertificateObject>(cut);
        ExpectReadPastAVoidCopy<PKCS15DODF, PKCS15DataObject>(cut);
        ExpectReadPastAVoidCopy<PKCS15AuthODF, PKCS15AuthenticationObject>(cut);
    }
}

TEST(DirectoryImage, ChangesAnEntryWithinItsRoomOrMovesIt) {
    const std::string longer = "300704040404040404";
    const std::string far = "308196" + std::string(300, '0');
    struct Case {
        const char* name;
        std::string first;  // The entry changed.
        std::string others;
        std::string changed;
        std::string body;
        size_t bodies;  // That the commands leave one after the other.
    };
    const Case cases[] = {
        {"same size: the bytes that differ", kFirst, kSecond, "3003010909", "3003010909" + kSecond, 1},
        // Its own bytes first, then its header.
        {"shorter: the rest of its room void", kSecond, kFirst, kThird, kThird + kFirst, 2},
        {"longer, near the end: both in one command", kFirst, kSecond, longer, kSecond + longer, 1},
        // The old entry counts beside the new one until the second command.
        {"longer, further than a command", kFirst, far + kSecond, longer, far + kSecond + longer, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Blob file = FileOf(c.first + c.others);
        const DirectoryImage image = ImageOf(file);
        const auto entry = image.Find(Is(c.first));
        ASSERT_TRUE(entry.has_value());
        std::vector<DirectoryImage::Write> writes;
        if (const auto replaced = image.Replace(*entry, hex2blob(c.changed))) {
            writes.push_back(*replaced);
        } else {
            size_t position = 0;
            const auto move = image.Grow(*entry, hex2blob(c.changed), kPiece, position);
            ASSERT_TRUE(move.has_value());
            writes.push_back(move->first);
            if (move->then) writes.push_back(*move->then);
        }
        std::vector<Blob> bodies;
        const Blob after = Written(file, writes, bodies);
        EXPECT_EQ(blob2hex(DirectoryImage::Body(StripBERPadding(after))), blob2hex(hex2blob(c.body)));
        // Every other entry is whole after every command.
        size_t changes = 0;
        Blob previous = DirectoryImage::Body(StripBERPadding(file));
        for (const Blob& body : bodies) {
            EXPECT_NE(blob2hex(body).find(blob2hex(hex2blob(c.others))), std::string::npos) << blob2hex(body);
            changes += body != previous;
            previous = body;
        }
        EXPECT_EQ(changes, c.bodies);
    }
}

}  // namespace
}  // namespace tul::aet
