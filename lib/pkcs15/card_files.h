#pragma once

#include <algorithm>
#include <exception>
#include <string_view>

#include "lib/cards/device_failure.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/model/path.h"

namespace tul::pkcs15 {

/// The application's name, the RID and "PKCS-15", the id of its DF where our installers make one, and the ids of its
/// ODF and TokenInfo.
inline constexpr std::string_view kApplicationId = "A000000063504B43532D3135";
inline constexpr uint16_t kApplicationDF = 0x5015;
inline constexpr uint16_t kODFFile = 0x5031;
inline constexpr uint16_t kTokenInfoFile = 0x5032;

inline constexpr size_t kFileIdSize = 2;
inline constexpr uint16_t kNoFileId = 0xFFFF;

/// The most that one command writes on any of our card OSes: a change of no more bytes is all or nothing.
inline constexpr size_t kOneCommandWrite = 0x7F;

/// A directory's other file, which it moves to when it can't be changed in place, and back: the id with bit 7 flipped.
inline Blob OtherDirectoryFileId(const Blob& fileId) {
    constexpr uint16_t kOtherFileBit = 0x0080;
    return short2blob(static_cast<uint16_t>(blob2short(fileId) ^ kOtherFileBit));
}

inline Blob LastFileId(const Blob& path) {
    return path.size() > kFileIdSize ? path.slice(path.size() - kFileIdSize) : path;
}

/// The first of two ids in a directory's path is that of the application, which is selected already.
inline Blob WithinApplication(const Blob& path) {
    return path.size() == 2 * kFileIdSize ? LastFileId(path) : path;
}

/// The size as files and paths have it. Throws for one that 16 bits can't hold.
inline uint16_t FileSize(size_t size) {
    if (size > UINT16_MAX) throw SmartcardException("not enough memory.", "SCardOS::CreateEF", sw::NotEnoughMemory);
    return static_cast<uint16_t>(size);
}

/// The path of a value that fills its file from offset 0, whose index has `indexSize` bytes.
inline PKCS15Path WholeFile(const Blob& path, const Blob& value, size_t indexSize = 1) {
    return {.efidOrPath = path, .index = Blob(indexSize, 0x00), .length = short2blob(FileSize(value.size()))};
}

inline bool IsMissingFile(StatusWord status) {
    return status == sw::FileNotFound || status == sw::ReferenceNotFound;
}

inline bool IsMissingFile(const SmartcardException& error) {
    return error.code() == sw::FileNotFound || error.code() == sw::ReferenceNotFound;
}

/// Whether a value's read fails only because there is no value to give: its file is missing, or it is private and the
/// card keeps it to itself before the PIN. Every other error is the read's own failure.
inline bool HoldsNoReadableValue(const SmartcardException& error) {
    return IsMissingFile(error) || error.code() == sw::SecurityNotSatisfied;
}

using tul::IsCardFailure;
using tul::IsDeviceFailure;
using tul::IsReaderError;
using tul::TolerateAnswers;

/// Throws the error if it is a failure of the card or reader.
inline void ThrowDeviceFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        if (IsDeviceFailure(caught)) throw;
    } catch (...) {
    }
}

/// What an interrupted deletion has already removed must not keep its entry from being deleted.
template <class Remove>
void UnlessGone(Remove remove) {
    try {
        remove();
    } catch (const SmartcardException& error) {
        if (!IsMissingFile(error)) throw;
    }
}

/// The same for a card whose only word for a missing file is 6A82: any other refusal leaves the file where it was.
template <class Remove>
void UnlessNotFound(Remove remove) {
    try {
        remove();
    } catch (const SmartcardException& error) {
        if (error.code() != sw::FileNotFound) throw;
    }
}

/// Runs `create`. Where the card has that file already, which a write cut short by a pulled card leaves behind with no
/// entry naming it, runs `leftover` in its place.
template <class Create, class Leftover>
void OverLeftover(Create create, Leftover leftover) {
    try {
        create();
    } catch (const SmartcardException& error) {
        if (error.code() != sw::FileExists) throw;
        leftover();
    }
}

/// Runs `write` with the content, which goes over a file or record from its start. The card takes it in pieces, and one
/// that it fails after the first would leave the file part new and part old: then `write` runs again with what the
/// content covered of `old`, the file as it was, and the card's error is thrown, whether or not it takes that.
template <class Write>
void OverwriteOrRestore(const Blob& old, const Blob& content, Write write) {
    try {
        write(content);
    } catch (const Exception&) {
        const Blob covered = old.slice(0, std::min(old.size(), content.size()));
        if (!covered.empty()) Tolerate([&] { write(covered); });
        throw;
    }
}

/// Whether a selection fails because there is no such file. Any other refusal counts as a file that is there; a card
/// that has gone is thrown on, for then nothing can be found.
template <class Select>
bool FindsNoFile(Select select) {
    try {
        select();
        return false;
    } catch (const SmartcardException& error) {
        if (IsReaderError(error)) throw;
        return IsMissingFile(error);
    }
}

}  // namespace tul::pkcs15
