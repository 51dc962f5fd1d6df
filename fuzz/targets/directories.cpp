// The files of a PKCS#15 application. Each input is read as every kind of file.

#include "fuzz/target.h"
#include "lib/pkcs15/model/directory.h"
#include "lib/pkcs15/model/odf.h"
#include "lib/pkcs15/model/token_info.h"

namespace fuzz {
namespace {

// Takes one input through the life of a directory: import, export and import again, then removal
// of the objects one by one. The second directory is separate, so the removals below still work on
// the first reading.
template <class Directory>
void ReadDirectory(const tul::Blob& input) {
    Directory directory;
    directory.Import(input);
    Attempt([&] {
        Directory rewritten;
        rewritten.Import(directory.Export());
        // Only the counts are compared, and the rewritten directory may hold more objects than the
        // first.
        Check(rewritten.GetObjectCount() >= directory.GetObjectCount(), "rewriting a directory loses no object");
    });
    for (const auto& object : directory.GetObjects()) {
        // Asked before the removal, while the directory still holds the object.
        object->IsPrivate();
        directory.RemoveObject(object.get());
    }
}

template <class File>
void Rewrite(const tul::Blob& input) {
    Attempt([&] {
        File file;
        file.Import(input);
        file.Export();
    });
}

void Run(const tul::Blob& input) {
    ReadDirectory<tul::PKCS15PrKDF>(input);
    ReadDirectory<tul::PKCS15SKDF>(input);
    ReadDirectory<tul::PKCS15CertDF>(input);
    ReadDirectory<tul::PKCS15DODF>(input);
    ReadDirectory<tul::PKCS15AuthODF>(input);
    Rewrite<tul::PKCS15ODF>(input);
    Rewrite<tul::PKCS15TokenInfo>(input);
    // The second argument is an empty SEQUENCE: tag 30, length 00.
    tul::PKCS15BaseDF::WithObject(input, {0x30, 0x00});
}

/// What the cards answer while their files are read.
Seeds MakeSeeds() {
    Seeds seeds;
    for (const std::string_view kind : {"pkcs15", "fineid", "ias"}) {
        for (const tul::Blob& answer : HonestAnswers(kind)) {
            // An answer ends in its two status bytes, which no file contains: 30 00 90 00 gives
            // the seed 30 00. A bare 90 00 gives none, and the size test also keeps the
            // subtraction from wrapping.
            if (answer.size() > 2) seeds.push_back(answer.slice(0, answer.size() - 2));
        }
    }
    return seeds;
}

}  // namespace

Target DirectoryTarget() {
    return {"directories", Run, MakeSeeds};
}

}  // namespace fuzz
