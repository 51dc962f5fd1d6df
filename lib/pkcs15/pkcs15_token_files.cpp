// Directories and files on the card. Cards can't grow a file: it is deleted and made anew, and if the new one finds no
// room, the old one has to come back. A directory, which lists other objects, goes to a new file instead where the
// layout's ODF takes the switch (`PKCS15Layout::DirectoryWrites`).

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/card_values.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr size_t kLengthPrefixSize = 2;
constexpr uint16_t kReservedFileId = 0x0030;

/// Takes a change of the directory back if the card does not follow it.
template <class Change>
void ChangeOrRestore(PKCS15BaseDF& directory, Change change) {
    const PKCS15BaseDF before = directory;
    try {
        change();
    } catch (...) {
        directory = before;
        throw;
    }
}

/// A secret key without an iD gets one when it is loaded, in memory only.
void LendIDs(const PKCS15SKDF& from, PKCS15SKDF& to) {
    const auto named = from.GetObjects();
    const auto keys = to.GetObjects();
    for (size_t i = 0; i < std::min(named.size(), keys.size()); ++i) {
        if (keys[i]->iD.empty()) keys[i]->iD = named[i]->iD;
    }
}

/// What a directory of the same kind as `model` would write after it has read `body`.
Blob Reencoded(PKCS15BaseDF model, const Blob& body) {
    model.Clear();
    model.Import(body);
    return model.Export();
}

Blob ReencodedSecretKeys(const PKCS15SKDF& model, const Blob& body) {
    PKCS15SKDF keys;
    keys.Import(body);
    LendIDs(model, keys);
    return keys.Export();
}

}  // namespace

PKCS15BaseDF& PKCS15Token::GetDirectory(DirectoryKind kind) {
    switch (kind) {
        case DirectoryKind::PrKDF:
            return prKDF_;
        case DirectoryKind::PuKDF:
            return puKDF_;
        case DirectoryKind::SKDF:
            return sKDF_;
        case DirectoryKind::CDF:
            return cDF_;
        case DirectoryKind::TrustedCDF:
            return trustedCDF_.value();
        case DirectoryKind::DODF:
            return dODF_;
        case DirectoryKind::AODF:
            return aODF_;
        default:
            throw BadException("wrong parameter", "PKCS15Token::GetDirectory");
    }
}

void PKCS15Token::RequireUnchanged(DirectoryKind kind) {
    RequireRead(kind);
    const Blob& path = oDF_.GetEntry(kind).path.efidOrPath;
    if (path.size() < kFileIdSize) return;

    const Guard guard(*this);
    Blob body;
    try {
        body = ReadDirectoryBody(path);
    } catch (const PartlyReadDirectory& partly) {
        std::rethrow_exception(partly.error);
    } catch (const SmartcardException& error) {
        if (!IsMissingFile(error)) throw;  // A directory without its file holds nothing.
    }
    const PKCS15BaseDF& directory = GetDirectory(kind);
    const Blob known = directory.Export();
    if (body == known) return;
    if (known != (kind == DirectoryKind::SKDF ? ReencodedSecretKeys(sKDF_, body) : Reencoded(directory, body))) {
        throw SmartcardException("the card was changed by another program.", "PKCS15Token::RequireUnchanged");
    }
}

void PKCS15Token::AddToDirectory(DirectoryKind kind, const Blob& der) {
    RequireRead(kind);
    PKCS15BaseDF& directory = GetDirectory(kind);
    ChangeOrRestore(directory, [&] {
        directory.AddObject(der);
        AppendDFEntry(kind, der);
    });
}

void PKCS15Token::RemoveFromDirectory(DirectoryKind kind, const PKCS15CommonObjectAttributes& object) {
    RequireUnchanged(kind);
    PKCS15BaseDF& directory = GetDirectory(kind);
    const Blob before = object.Export();
    ChangeOrRestore(directory, [&] {
        directory.RemoveObject(&object);
        UpdateDFEntry(kind, before, {});
    });
}

void PKCS15Token::AppendDFEntry(DirectoryKind kind, const Blob& der) {
    // Another program may have moved the directory since the token read the ODF: the entry goes where the card's ODF
    // names it, or no reader would find it.
    if (layout_.directoryWrites == PKCS15Layout::DirectoryWrites::Moved) {
        PKCS15ODF onCard;
        // An ODF that the card does not give leaves the token's; a card that fails to give it is told.
        TolerateAnswers([&] { onCard.Import(ReadODFFile()); });
        const PKCS15PathOrObjects& entry = onCard.GetEntry(kind);
        if (entry.hasPath && entry.path.efidOrPath.size() >= kFileIdSize) oDF_.MoveEntry(kind, entry.path.efidOrPath);
    }
    AppendToDF(GetODFentryPath(kind), der);
}

void PKCS15Token::UpdateDFEntry(DirectoryKind kind, const Blob& /*before*/, const Blob& /*der*/) {
    WriteDF(GetODFentryPath(kind), GetDirectory(kind));
}

Blob PKCS15Token::ReadDirectoryBody(const Blob& path) {
    SelectPKCS15Application();
    return BodyOfDirectoryFile(GetCardOS().ReadBinary(path));
}

Blob PKCS15Token::BodyOfDirectoryFile(const Blob& content) const {
    if (layout_.bareDirectoryFiles) return content;
    if (content.size() < kLengthPrefixSize) return {};
    const size_t length = blob2short(content.slice(0, kLengthPrefixSize));
    return content.slice(kLengthPrefixSize, std::min(length, content.size() - kLengthPrefixSize));
}

Blob PKCS15Token::DirectoryFileOf(const Blob& body) const {
    return layout_.bareDirectoryFiles ? body : short2blob(FileSize(body.size())) + body;
}

PKCS15Token::FileImage::Takes PKCS15Token::DirectoryFileTakes() const {
    return layout_.bareDirectoryFiles ? FileImage::Takes::OnlyItsSize : FileImage::Takes::UpToItsSize;
}

Blob PKCS15Token::ReadDirectoryFileForUpdate(const Blob& path) {
    SelectPKCS15Application();
    return GetCardOS().ReadBinary(WithinApplication(path));
}

void PKCS15Token::WriteDF(const Blob& path, const PKCS15BaseDF& directory) {
    const Guard guard(*this);
    Blob old;
    try {
        old = ReadDirectoryFileForUpdate(path);
    } catch (const SmartcardException& error) {
        // A card that keeps an empty directory as no file may have none.
        if (!IsMissingFile(error) || !DirectoryFileOf({}).empty()) throw;
        SelectPKCS15Application();
    }
    WriteDirectoryFile(path, old, DirectoryFileOf(directory.Export()));
}

void PKCS15Token::AppendToDF(const Blob& path, const Blob& der) {
    const Guard guard(*this);
    Blob old;
    try {
        old = ReadDirectoryFileForUpdate(path);
    } catch (const SmartcardException& error) {
        if (!IsMissingFile(error) || WithinApplication(path).size() != kFileIdSize) throw;
        // The card was pulled while the file grew. Without one it would never take such an object again.
        old = DirectoryFileOf({});
        SelectPKCS15Application();
        if (!old.empty()) CreateEF(LastFileId(path), FileSize(old.size()), false);
    }
    WriteDirectoryFile(path, old, DirectoryFileOf(PKCS15BaseDF::WithObject(BodyOfDirectoryFile(old), der)));
}

void PKCS15Token::WriteDirectoryFile(const Blob& path, const Blob& old, const Blob& wanted) {
    using Writes = PKCS15Layout::DirectoryWrites;
    const Blob fileId = LastFileId(path);
    const FileImage before{old, false, DirectoryFileTakes()};
    const FileImage after{wanted, false, DirectoryFileTakes()};
    if (layout_.directoryWrites != Writes::Rewritten && before.CanTake(after)) {
        // What a reader sees of the old file: its body as the layout reads it, and what marks its end.
        const size_t seen = std::min(old.size(), DirectoryFileOf(BodyOfDirectoryFile(old)).size());
        if (WriteChangeInOneCommand(fileId, old, seen, wanted)) return;
    }
    if (layout_.directoryWrites == Writes::Moved && WithinApplication(path).size() == kFileIdSize &&
        !NamesValueIn(path.slice(0, path.size() - kFileIdSize) + OtherDirectoryFileId(fileId))) {
        for (uint8_t kind = 0; kind <= static_cast<uint8_t>(DirectoryKind::AODF); ++kind) {
            const PKCS15PathOrObjects& entry = oDF_.GetEntry(static_cast<DirectoryKind>(kind));
            if (entry.hasPath && entry.path.efidOrPath == path) {
                return MoveDirectory(static_cast<DirectoryKind>(kind), path, after);
            }
        }
    }
    RewriteEF(fileId, before, after);
}

bool PKCS15Token::WriteChangeInOneCommand(const Blob& fileId, const Blob& old, size_t seen, const Blob& wanted) {
    const size_t common = std::min(seen, wanted.size());
    size_t first = 0;
    while (first < common && old[first] == wanted[first]) ++first;
    size_t end = common;
    while (end > first && old[end - 1] == wanted[end - 1]) --end;
    const bool grows = wanted.size() > seen;
    if (grows && wanted.size() - first <= kOneCommandWrite) {
        UpdateEFAt(fileId, wanted.slice(first), static_cast<uint16_t>(first));
        return true;
    }
    if (end - first > kOneCommandWrite) return false;
    // Until the one command that changes what a reader sees, the new bytes past it are read by no one.
    if (grows) UpdateEFAt(fileId, wanted.slice(seen), static_cast<uint16_t>(seen));
    if (end > first) UpdateEFAt(fileId, wanted.slice(first, end - first), static_cast<uint16_t>(first));
    return true;
}

void PKCS15Token::MoveDirectory(DirectoryKind kind, const Blob& path, const FileImage& wanted) {
    const Blob fileId = LastFileId(path);
    const Blob otherId = OtherDirectoryFileId(fileId);
    const Blob otherPath = path.slice(0, path.size() - kFileIdSize) + otherId;
    const Blob odfId = short2blob(kODFFile);
    SelectPKCS15Application();
    const size_t at = OffsetOfDirectoryFileId(GetCardOS().ReadBinary(odfId), kind);

    // A file there is what a move that a pulled card cut short left behind: the ODF names the directory's own file, and
    // no value takes a directory's file id.
    SelectPKCS15Application();
    OverLeftover([&] { CreateFileFor(otherId, wanted); },
                 [&] {
                     DeleteEF(otherId);
                     CreateFileFor(otherId, wanted);
                 });
    try {
        UpdateEF(otherId, wanted.content);
    } catch (const SmartcardException& error) {
        // The ODF names the old file still, whatever the card did with the new one.
        if (!IsReaderError(error)) {
            Tolerate([&] {
                SelectPKCS15Application();
                DeleteEF(otherId);
            });
        }
        throw;
    }
    try {
        SelectPKCS15Application();
        UpdateEFAt(odfId, otherId, static_cast<uint16_t>(at));
    } catch (const SmartcardException& error) {
        // A card whose memory fails at the switch may have made it all the same: the new file is taken back only where
        // the ODF, read again, still names the old one, and the token follows one that names the new file. Where it
        // can't be read, the next move takes the file back.
        if (!IsReaderError(error)) {
            Tolerate([&] {
                SelectPKCS15Application();
                const Blob named = GetCardOS().ReadBinary(odfId).slice(at, kFileIdSize);
                if (named == fileId) DeleteEF(otherId);
                if (named == otherId) oDF_.MoveEntry(kind, otherPath);
            });
        }
        throw;
    }
    oDF_.MoveEntry(kind, otherPath);
    // The directory is whole in its new file. An old one that stays is taken back by the next move.
    Tolerate([&] {
        SelectPKCS15Application();
        DeleteEF(fileId);
    });
}

size_t PKCS15Token::OffsetOfDirectoryFileId(const Blob& odf, DirectoryKind kind) const {
    return tul::OffsetOfDirectoryFileId(odf, kind, oDF_.GetEntry(kind).path.efidOrPath, "PKCS15Token::MoveDirectory");
}

bool PKCS15Token::NamesValueIn(const Blob& path) const {
    const auto names = [&](const auto& directory) {
        return directory.FindByPath(path) || directory.FindByPath(WithinApplication(path));
    };
    return names(cDF_) || names(dODF_) || names(puKDF_) || names(prKDF_) || names(sKDF_);
}

bool PKCS15Token::IsDirectoryFileId(const Blob& fileId) const {
    if (layout_.directoryWrites != PKCS15Layout::DirectoryWrites::Moved) return false;
    for (uint8_t kind = 0; kind <= static_cast<uint8_t>(DirectoryKind::AODF); ++kind) {
        const PKCS15PathOrObjects& entry = oDF_.GetEntry(static_cast<DirectoryKind>(kind));
        if (!entry.hasPath || entry.path.efidOrPath.size() < kFileIdSize) continue;
        const Blob own = LastFileId(entry.path.efidOrPath);
        if (fileId == own || fileId == OtherDirectoryFileId(own)) return true;
    }
    return false;
}

void PKCS15Token::ResetDirectoryFile(const Blob& path) {
    const Guard guard(*this);
    const Blob fileId = LastFileId(path);
    SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::EF, WithinApplication(path));
    DeleteEF(fileId);

    // A new file reads as zeros. Where there is no room for the usual size, the least one will do: it grows on demand.
    // A failure of the first, the card's own too, leaves the second to decide: the file is made, or its error thrown.
    if (Tolerate([&] { CreateEF(fileId, GetBlankDirectorySize(), false); })) return;
    CreateEF(fileId, FileSize(DirectoryFileOf({}).size()), false);
}

Blob PKCS15Token::FindFreeFileId(const Blob& df, uint16_t start) {
    ISCardOS& os = GetCardOS();
    for (uint16_t id = start; id != kNoFileId; ++id) {
        if (id == kReservedFileId || (df.empty() && IsDirectoryFileId(short2blob(id)))) continue;
        SelectPKCS15Application();
        os.SelectFile(SelectType::DF, df);
        const auto lacks = [&](SelectType type) { return FindsNoFile([&] { os.SelectFile(type, id); }); };
        const auto [first, second] = layout_.probesDFsFirst ? std::pair(SelectType::DF, SelectType::EF)
                                                            : std::pair(SelectType::EF, SelectType::DF);
        if (lacks(first) && lacks(second)) return short2blob(id);
    }
    return {};
}

Blob PKCS15Token::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    const auto lastPath = [](const auto& directory) {
        const auto objects = directory.GetObjects();
        return objects.empty() ? Blob() : objects.back()->valuePath();
    };
    const bool isData = kind == DirectoryKind::DODF;
    PKCS15Layout::Place place = isData ? layout_.data : layout_.certificates;
    if (const Blob last = isData ? lastPath(dODF_) : lastPath(cDF_); last.size() >= 2 * kFileIdSize) {
        place.df = blob2short(last.slice(last.size() - 2 * kFileIdSize, kFileIdSize));
        place.firstEF = static_cast<uint16_t>(blob2short(LastFileId(last)) + 1);
        if (place.firstEF == kNoFileId) place.firstEF = 1;
    }

    const Blob df = short2blob(place.df);
    const Blob fileId = FindFreeFileId(df, place.firstEF);
    if (fileId.empty()) Fail("no free file id", "FindFreeFileId");
    return df + fileId;
}

Blob PKCS15Token::SelectParentOf(const Blob& path) {
    SelectPKCS15Application();
    if (path.size() > kFileIdSize) GetCardOS().SelectFile(SelectType::DF, path.slice(0, path.size() - kFileIdSize));
    return LastFileId(path);
}

void PKCS15Token::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    GetCardOS().CreateEF(fileId, size, isPrivate);
}

void PKCS15Token::CreateFileFor(const Blob& fileId, const FileImage& file) {
    CreateEF(fileId, FileSize(file.content.size()), file.isPrivate);
}

void PKCS15Token::WriteNewEF(const Blob& fileId, const FileImage& file) {
    CreateFileFor(fileId, file);
    UpdateEF(fileId, file.content);
}

void PKCS15Token::UpdateEF(const Blob& fileId, const Blob& content) {
    GetCardOS().UpdateBinary(fileId, content, 0);
}

void PKCS15Token::UpdateEFAt(const Blob& fileId, const Blob& content, uint16_t offset) {
    GetCardOS().UpdateBinary(fileId, content, offset);
}

void PKCS15Token::DeleteEF(const Blob& fileId) {
    GetCardOS().DeleteEF(fileId);
}

void PKCS15Token::ReplaceEF(const Blob& fileId, const FileImage& old, const FileImage& wanted) {
    FileSize(wanted.content.size());
    DeleteEFUnlessGone(fileId);  // A card that keeps no empty files may have had none.
    try {
        WriteNewEF(fileId, wanted);
    } catch (...) {
        // The old file comes back, and the caller hears why the new one did not.
        Tolerate([&] { DeleteEF(fileId); });
        WriteNewEF(fileId, old);
        throw;
    }
}

void PKCS15Token::RewriteEF(const Blob& fileId, const FileImage& old, const FileImage& wanted) {
    if (!old.CanTake(wanted)) return ReplaceEF(fileId, old, wanted);
    try {
        UpdateEF(fileId, wanted.content);
    } catch (...) {
        Tolerate([&] { UpdateEF(fileId, old.content); });  // The first pieces may have been written.
        throw;
    }
}

void PKCS15Token::RestoreEF(const Blob& fileId, const FileImage& old, const FileImage& written) {
    old.CanTake(written) ? UpdateEF(fileId, old.content) : ReplaceEF(fileId, written, old);
}

void PKCS15Token::EraseDirectory(DirectoryKind kind) {
    PKCS15BaseDF& directory = GetDirectory(kind);
    if (directory.IsBlank()) return directory.Clear();
    const Blob path = GetODFentryPath(kind);
    ResetDirectoryFile(path);
    directory.Clear();
    TakeBackLeftover(path);
}

void PKCS15Token::TakeBackLeftover(const Blob& path) {
    if (layout_.directoryWrites != PKCS15Layout::DirectoryWrites::Moved ||
        WithinApplication(path).size() != kFileIdSize)
        return;
    const Blob otherId = OtherDirectoryFileId(LastFileId(path));
    if (NamesValueIn(path.slice(0, path.size() - kFileIdSize) + otherId)) return;
    // It holds no object: a card that refuses its deletion keeps its room until the next move, a failing one is told.
    TolerateAnswers([&] {
        SelectPKCS15Application();
        DeleteEF(otherId);
    });
}

void PKCS15Token::RequireAllKnown() {
    // Objects that the token does not know of would stay behind.
    if (!readErrors_.empty()) RequireRead(readErrors_.begin()->first);
    RequireKeyDirectories();
    for (const auto kind : {DirectoryKind::PuKDF, DirectoryKind::CDF, DirectoryKind::DODF}) RequireUnchanged(kind);
}

void PKCS15Token::DeleteAll() {
    const Guard guard(*this);
    RequireAllKnown();

    using Refusal = PKCS15Layout::Refusal;
    const bool erasesBeforeEntries = !layout_.erasesKeysAfterEntries;
    const bool fromTheLast = layout_.erasureOrder == PKCS15Layout::ErasureOrder::KeysFromTheLast;
    // The first refusal that the deletion went on past; what it kept on the card keeps the deletion from succeeding.
    std::exception_ptr refused;
    const auto keepFirstRefusal = [&] {
        if (!refused) refused = std::current_exception();
    };
    // The token's key of an entry; it goes from the token's list only once its entry has gone from the card.
    const auto tokenKey = [&](DirectoryKind kind, const auto& object) -> const IKey* {
        if constexpr (std::is_base_of_v<PKCS15KeyObject, std::decay_t<decltype(object)>>) {
            if (kind != DirectoryKind::PuKDF) return FindKeyOfEntry(object);
        }
        return nullptr;
    };
    const auto forget = [&](DirectoryKind kind, const auto& object) {
        const IKey* key = tokenKey(kind, object);
        RemoveFromDirectory(kind, object);
        RemoveTokenKey(key);
        if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PKCS15CertificateObject>) {
            RelistCertificate(object, {});
        }
    };
    // Erases what `erase` can of each object, then the entries of those that have gone. One that stays on the card
    // keeps its entry: without it, nothing could ever find or erase it.
    const auto empty = [&](DirectoryKind kind, const auto& directory, Refusal refusal, const auto& erase) {
        auto objects = directory.GetObjects();
        if (fromTheLast) std::reverse(objects.begin(), objects.end());
        decltype(objects) gone;
        const auto forgetGone = [&] {
            for (const auto& object : gone) forget(kind, *object);
        };
        // Where the layout goes on past a refusal, a card that has gone still ends the deletion.
        const auto goesOnAfter = [&](const SmartcardException& error) {
            return refusal == Refusal::GoesOn && !IsReaderError(error);
        };
        try {
            for (const auto& object : objects) {
                try {
                    erase(*object);
                } catch (const SmartcardException& error) {
                    if (!goesOnAfter(error)) throw;
                    keepFirstRefusal();
                    continue;
                }
                // A certificate whose value has gone is no longer listed, even while its entry stays.
                if constexpr (std::is_same_v<std::decay_t<decltype(*object)>, PKCS15CertificateObject>) {
                    RelistCertificate(*object, {});
                }
                gone.push_back(object);
            }
        } catch (...) {
            // An entry that stays names what has gone already, which a later deletion passes over.
            Tolerate(forgetGone);
            throw;
        }
        if (gone.size() < objects.size()) return forgetGone();
        std::vector<const IKey*> keys;
        for (const auto& object : objects) keys.push_back(tokenKey(kind, *object));
        try {
            EraseDirectory(kind);
        } catch (...) {
            // Entries that went before the failure take their keys from the token's list; those that stay name what has
            // gone, and go one by one, if the card lets them.
            decltype(gone) staying;
            for (size_t index = 0; index < objects.size(); ++index) {
                if (directory.FindEntry(objects[index].get())) {
                    staying.push_back(objects[index]);
                } else {
                    RemoveTokenKey(keys[index]);
                }
            }
            gone = std::move(staying);
            Tolerate(forgetGone);
            throw;
        }
        for (const IKey* key : keys) RemoveTokenKey(key);
    };
    const auto eraseValue = [&](std::string_view shortPathPlace) {
        return [this, shortPathPlace](const auto& object) {
            if (layout_.valuePathSize.Contains(object.valuePath().size())) return EraseValue(object.valuePath());
            if (!shortPathPlace.empty()) Fail("Wrong path", shortPathPlace);
        };
    };
    const auto eraseKey = [&](const auto& key) { EraseKey(key); };
    const auto keepKey = [](const auto& /*key*/) {};

    const auto eraseValues = [&] {
        empty(DirectoryKind::CDF, cDF_, layout_.erasure.certificates, eraseValue(layout_.shortPaths.certificates));
        if (cDF_.GetObjectCount() == 0) {
            certificates_.clear();
            listedCertificates_.clear();
            certificateValues_.clear();
        }
        empty(DirectoryKind::DODF, dODF_, layout_.erasure.data, eraseValue(layout_.shortPaths.data));
    };
    const auto erasePublicKeys = [&] {
        if (layout_.publicKeyFiles) {
            empty(DirectoryKind::PuKDF, puKDF_, layout_.erasure.keys, eraseValue(layout_.shortPaths.publicKeys));
        } else {
            empty(DirectoryKind::PuKDF, puKDF_, layout_.erasure.keys, keepKey);
        }
    };
    const auto erasePrivateKeys = [&] {
        auto privateKeys = prKDF_.GetObjects();
        if (fromTheLast) std::reverse(privateKeys.begin(), privateKeys.end());
        if (erasesBeforeEntries) {
            empty(DirectoryKind::PrKDF, prKDF_, layout_.erasure.keys, eraseKey);
        } else {
            empty(DirectoryKind::PrKDF, prKDF_, layout_.erasure.keys, keepKey);
            // Their entries have gone: each key is erased that can be, and the first that can't is reported.
            try {
                ForEachReportingFirst(privateKeys, [&](const auto& key) { EraseKey(*key); });
            } catch (...) {
                keepFirstRefusal();
            }
        }
        if (layout_.erasesSecretKeys && HasSKDF()) empty(DirectoryKind::SKDF, sKDF_, layout_.erasure.keys, eraseKey);
    };

    if (fromTheLast) {
        erasePrivateKeys();
        erasePublicKeys();
        eraseValues();
    } else {
        eraseValues();
        erasePublicKeys();
        erasePrivateKeys();
    }
    if (prKDF_.GetObjectCount() == 0 && sKDF_.GetObjectCount() == 0) {
        std::move(keys_.begin(), keys_.end(), std::back_inserter(removedKeys_));
        keys_.clear();
    }
    if (refused) std::rethrow_exception(refused);
}

void PKCS15Token::ForgetObjects() {
    for (const auto kind :
         {DirectoryKind::PrKDF, DirectoryKind::PuKDF, DirectoryKind::SKDF, DirectoryKind::CDF, DirectoryKind::DODF}) {
        ForgetObjects(kind);
    }
}

void PKCS15Token::ForgetObjects(DirectoryKind kind) {
    GetDirectory(kind).Clear();
    readErrors_.erase(kind);
    if (kind == DirectoryKind::CDF) {
        certificates_.clear();
        listedCertificates_.clear();
        certificateValues_.clear();
    }
    if (kind == DirectoryKind::PrKDF) {
        std::move(keys_.begin(), keys_.end(), std::back_inserter(removedKeys_));
        keys_.clear();
    }
}

}  // namespace tul
