#include "pkcs11/objects/object_list.h"

namespace PKCS11 {
namespace {

/// An object may learn only from the card that it is private. One that knows it already leaves the card alone.
bool IsVisible(Storage& object, bool privateVisible) {
    if (!privateVisible && object.isPrivate()) return false;
    object.ensureAttributes();
    return privateVisible || !object.isPrivate();
}

}  // namespace

Storage& ObjectList::getObject(CK_OBJECT_HANDLE handle, bool privateVisible) const {
    Storage& object = get(handle);
    if (!IsVisible(object, privateVisible)) {
        throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN", "ObjectList::getObject");
    }
    return object;
}

void ObjectList::dropLost() {
    for (const CK_OBJECT_HANDLE handle : handles()) {
        if (!at(handle)->isOnToken()) take(handle);
    }
}

void ObjectSearch::findInit(Template attributes) {
    std::vector<Blob> values;
    std::vector<CK_ATTRIBUTE> copy;
    for (const CK_ATTRIBUTE& attribute : attributes) {
        Blob& value = values.emplace_back(AttributeBytes(attribute));
        copy.push_back({attribute.type, value.data(), attribute.ulValueLen});
    }
    values_ = std::move(values);
    template_ = std::move(copy);
    cursor_ = 1;
    active_ = true;
}

void ObjectSearch::findFinal() {
    findInit({});
    active_ = false;
}

size_t ObjectSearch::findObjects(const ObjectList& objects, std::span<CK_OBJECT_HANDLE> found, bool privateVisible) {
    if (!active_) throw PKCS11Exception(CKR_OPERATION_NOT_INITIALIZED, nullptr, "ObjectSearch::findObjects");
    size_t count = 0;
    for (CK_OBJECT_HANDLE handle = cursor_; handle <= objects.highest() && count < found.size(); ++handle) {
        Storage* object = objects.at(handle);
        if (!object || !IsVisible(*object, privateVisible) || !object->match(template_)) continue;
        found[count++] = handle;
        cursor_ = handle + 1;
    }
    return count;
}

}  // namespace PKCS11
