#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// Owns what callers know by a handle. Handles count from 1, and the lowest free one is given out next.
template <class Element, class Owner = std::unique_ptr<Element>>
class Table {
public:
    CK_ULONG add(Owner element) {
        auto entry = std::find(entries_.begin() + static_cast<std::ptrdiff_t>(retired_), entries_.end(), nullptr);
        if (entry == entries_.end()) entry = entries_.emplace(entry);
        *entry = std::move(element);
        return static_cast<CK_ULONG>(entry - entries_.begin()) + 1;
    }

    /// Under that handle, which must be free; the handles below it that were never issued stay free.
    void put(CK_ULONG handle, Owner element) {
        if (handle > highest()) entries_.resize(handle);
        entries_[handle - 1] = std::move(element);
    }

    /// Null unless the handle is in use.
    Element* at(CK_ULONG handle) const { return wasIssued(handle) ? entries_[handle - 1].get() : nullptr; }

    /// CKR_OBJECT_HANDLE_INVALID unless the handle is in use.
    Element& get(CK_ULONG handle) const {
        if (Element* element = at(handle)) return *element;
        throw PKCS11Exception(CKR_OBJECT_HANDLE_INVALID);
    }

    /// Frees the handle and hands its element over; null if it was not in use.
    Owner take(CK_ULONG handle) { return wasIssued(handle) ? std::move(entries_[handle - 1]) : nullptr; }

    /// The same for the handle of this element.
    Owner removeItem(const Element* element) {
        for (Owner& entry : entries_) {
            if (entry.get() == element) return std::move(entry);
        }
        return nullptr;
    }

    /// Gives none of the handles issued until now out again: callers may hold them for elements that have another
    /// handle now.
    void retireIssued() { retired_ = highest(); }

    /// The highest handle that was ever issued.
    CK_ULONG highest() const { return static_cast<CK_ULONG>(entries_.size()); }

    /// The handles in use, in ascending order. The table may change while they are walked.
    std::vector<CK_ULONG> handles() const {
        std::vector<CK_ULONG> used;
        for (CK_ULONG handle = 1; handle <= highest(); ++handle) {
            if (at(handle)) used.push_back(handle);
        }
        return used;
    }

    /// Starts afresh.
    void clear() {
        entries_.clear();
        retired_ = 0;
    }

private:
    bool wasIssued(CK_ULONG handle) const { return handle >= 1 && handle <= highest(); }

    std::vector<Owner> entries_;
    size_t retired_ = 0;  ///< Handles up to this one are not given out again.
};

}  // namespace PKCS11
