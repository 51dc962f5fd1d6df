#pragma once

#include <memory>
#include <vector>

#include "lib/pkcs15/model/authentication_object.h"
#include "lib/pkcs15/model/certificate_object.h"
#include "lib/pkcs15/model/data_object.h"
#include "lib/pkcs15/model/key_objects.h"

namespace tul {

/// The objects of one directory file, in the file's order. Bytes that can't be read as an object are not listed, but
/// Export gives them back, so that rewriting the file loses nothing but padding.
///
/// Objects are shared: one that is removed lives on for whoever still holds it, and a copy of a directory lists the
/// same objects.
class PKCS15BaseDF {
public:
    /// Adds the objects of a file's body. Never throws for bad data.
    void Import(const Blob& body);
    Blob Export() const;

    /// Adds the object of that encoding at the end. Never throws for bad data.
    void AddObject(const Blob& der);
    /// Ignores an object that is not listed.
    void RemoveObject(const PKCS15CommonObjectAttributes* object);
    /// Forgets the unread bytes too.
    void Clear();
    /// Moves the last object, or unread element, to that place among the elements: for a file that put it there.
    void MoveLastTo(size_t position);

    size_t GetObjectCount() const { return objects_.size(); }
    /// The index is below GetObjectCount().
    const PKCS15CommonObjectAttributes& ObjectAt(size_t index) const { return *objects_.at(index); }
    /// Whether there is nothing to write, not even unread bytes.
    bool IsBlank() const { return entries_.empty() && damagedEnd_.empty(); }

    /// A file's body with one more object, placed where Import will find it: before any padding or damaged end.
    static Blob WithObject(const Blob& body, const Blob& der);

protected:
    using ObjectPointer = std::shared_ptr<PKCS15CommonObjectAttributes>;

    explicit PKCS15BaseDF(ObjectPointer (*newObject)()) : newObject_(newObject) {}

    std::vector<ObjectPointer> objects_;  // Those of `entries_`, for access by index.

private:
    /// Without an object, it stands for an element that could not be read.
    struct Entry {
        ObjectPointer object;
        Blob unread;
    };

    std::vector<Entry> entries_;
    ObjectPointer (*newObject_)();
    Blob damagedEnd_;  // From the first byte at which no element begins.
};

template <class Object>
class PKCS15Directory : public PKCS15BaseDF {
public:
    PKCS15Directory() : PKCS15BaseDF([]() -> ObjectPointer { return std::make_shared<Object>(); }) {}

    /// A list of its own, which later changes of the directory leave alone.
    std::vector<std::shared_ptr<Object>> GetObjects() const {
        std::vector<std::shared_ptr<Object>> objects;
        objects.reserve(objects_.size());
        for (const ObjectPointer& object : objects_) objects.push_back(std::static_pointer_cast<Object>(object));
        return objects;
    }

    /// The index is below GetObjectCount().
    std::shared_ptr<Object> At(size_t index) const { return std::static_pointer_cast<Object>(objects_.at(index)); }

    // Each finds the first object that fits, or null.

    template <class Predicate>
    std::shared_ptr<Object> Find(Predicate fits) const {
        for (const ObjectPointer& object : objects_) {
            if (fits(static_cast<Object&>(*object))) return std::static_pointer_cast<Object>(object);
        }
        return nullptr;
    }
    /// Null for an object that is not listed here.
    std::shared_ptr<Object> FindEntry(const Object* entry) const {
        return Find([&](const Object& object) { return &object == entry; });
    }
    std::shared_ptr<Object> FindByID(const Blob& iD) const {
        return Find([&](const Object& object) { return object.iD == iD; });
    }
    std::shared_ptr<Object> FindByPath(const Blob& path) const {
        return Find([&](const Object& object) { return object.valuePath() == path; });
    }
};

using PKCS15PrKDF = PKCS15Directory<PKCS15PrivateKeyObject>;
using PKCS15PuKDF = PKCS15Directory<PKCS15PrivateKeyObject>;
using PKCS15SKDF = PKCS15Directory<PKCS15SecretKeyObject>;
using PKCS15CertDF = PKCS15Directory<PKCS15CertificateObject>;
using PKCS15DODF = PKCS15Directory<PKCS15DataObject>;
using PKCS15AuthODF = PKCS15Directory<PKCS15AuthenticationObject>;

}  // namespace tul
