#include "sim/cardos/images.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "platform/files.h"
#include "sim/core/openssl.h"

namespace sim::cardos {
namespace {

constexpr std::string_view kMarker = "kelvarin simulated CardOS stand-in";

const Image* Find(const Chip& chip, std::string_view what) {
    for (const Image& image : chip.images) {
        if (image.what == what) return &image;
    }
    return nullptr;
}

Bytes Sha256(const Bytes& input) {
    Bytes digest(32);
    CheckOpenSsl(EVP_Digest(input.data(), input.size(), digest.data(), nullptr, EVP_sha256(), nullptr) == 1);
    return digest;
}

/// Whether the file is there with this content already, as every personalisation in a test after the first finds it.
bool Holds(const std::string& path, const Bytes& content) {
    std::ifstream file(path, std::ios::binary);
    const Bytes held{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return file && held == content;
}

}  // namespace

Bytes StandIn(const Chip& chip, const Image& image) {
    // Each is a long chain of hashes, and the simulated chips check every image they take: made once, then kept.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, std::string, size_t>, Bytes> made;
    const std::scoped_lock lock(mutex);
    std::tuple key{std::string(chip.name), std::string(image.what), image.size};
    if (const auto kept = made.find(key); kept != made.end()) return kept->second;
    // The EC package loads the same code file CF13 as the plain M4.01a package.
    // Versions that share a folder share the files that have the same name there.
    const std::string_view source = chip.ellipticCurves && image.what == "CF13" ? kM401a.name : FolderOf(chip);
    const Bytes seed = Ascii(std::string(kMarker) + "|" + std::string(source) + "|" + std::string(image.what));
    Bytes bytes;
    for (Bytes block = Sha256(seed); bytes.size() < image.size; block = Sha256(Join({block, seed}))) {
        Append(bytes, block);
    }
    bytes.resize(image.size);
    return made.emplace(std::move(key), std::move(bytes)).first->second;
}

bool IsStandIn(const Chip& chip, std::string_view what, ByteView data) {
    const Image* image = Find(chip, what);
    if (!image || image->size != data.size()) return false;
    const Bytes expected = StandIn(chip, *image);
    return std::equal(expected.begin(), expected.end(), data.begin());
}

void WriteStandInImages(const std::string& folder) {
    constexpr auto kRights = platform::ReadableBy::Everyone;
    for (const Chip* chip : Chips()) {
        const std::string chipFolder = folder + "/cardos/" + std::string(FolderOf(*chip));
        if (!platform::CreateFolders(chipFolder, kRights)) throw std::runtime_error("cannot create " + chipFolder);
        for (const Image& image : chip->images) {
            const std::string path = chipFolder + "/" + std::string(image.what) + ".bin";
            const Bytes content = StandIn(*chip, image);
            if (Holds(path, content)) continue;
            if (!platform::ReplaceFileContent(path, content, kRights)) {
                throw std::runtime_error("cannot write " + path);
            }
        }
    }
}

}  // namespace sim::cardos
