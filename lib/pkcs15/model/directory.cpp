#include "lib/pkcs15/model/directory.h"

#include <algorithm>

#include "lib/pkcs15/model/fields.h"

namespace tul {
namespace {

/// The bytes of a directory file, cut up and without padding.
struct Body {
    std::vector<Blob> elements;
    Blob damagedEnd;
};

bool IsPadding(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
}

Body Split(const Blob& bytes) {
    Body body;
    ByteView rest = bytes;
    while (!IsPadding(rest)) {
        size_t size = 0;
        if (!pkcs15::Tolerate([&] { size = BERCoder().Import(rest); })) {
            body.damagedEnd = Blob(rest);
            break;
        }
        if (!IsPadding(rest.first(size))) body.elements.emplace_back(rest.first(size));
        rest = rest.subspan(size);
    }
    return body;
}

}  // namespace

void PKCS15BaseDF::Import(const Blob& body) {
    const Body parts = Split(body);
    for (const Blob& element : parts.elements) AddObject(element);
    damagedEnd_ += parts.damagedEnd;
}

Blob PKCS15BaseDF::Export() const {
    Blob body;
    for (const Entry& entry : entries_) body += entry.object ? entry.object->Export() : entry.unread;
    return body + damagedEnd_;
}

void PKCS15BaseDF::AddObject(const Blob& der) {
    ObjectPointer object = newObject_();
    if (pkcs15::Tolerate([&] { object->Import(der); })) {
        entries_.push_back({object, {}});
        objects_.push_back(std::move(object));
    } else if (!IsPadding(der)) {
        entries_.push_back({nullptr, der});
    }
}

void PKCS15BaseDF::RemoveObject(const PKCS15CommonObjectAttributes* object) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.object && entry.object.get() == object; });
    std::erase_if(objects_, [&](const ObjectPointer& listed) { return listed.get() == object; });
}

void PKCS15BaseDF::MoveLastTo(size_t position) {
    if (position >= entries_.size()) return;
    std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(position), entries_.end() - 1, entries_.end());
    objects_.clear();
    for (const Entry& entry : entries_) {
        if (entry.object) objects_.push_back(entry.object);
    }
}

void PKCS15BaseDF::Clear() {
    entries_.clear();
    objects_.clear();
    damagedEnd_.clear();
}

Blob PKCS15BaseDF::WithObject(const Blob& body, const Blob& der) {
    const Body parts = Split(body);
    Blob result;
    for (const Blob& element : parts.elements) result += element;
    return result + der + parts.damagedEnd;
}

}  // namespace tul
