#pragma once

#include <vector>

#include "lib/core/attribute_list.h"
#include "pkcs11/objects/model/attribute_row.h"
#include "pkcs11/objects/template.h"

namespace PKCS11 {

/// The root of all that a token shows. Even a getter may have to read the card, so none is const.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    virtual CK_OBJECT_CLASS getClass() = 0;

    /// Answers every entry that it can and marks the others unavailable. Then it throws the first that applies of
    /// CKR_ATTRIBUTE_SENSITIVE, CKR_ATTRIBUTE_TYPE_INVALID and CKR_BUFFER_TOO_SMALL.
    virtual void getAttributeValue(std::span<CK_ATTRIBUTE> attributes);
    /// A type that the object does not have (CKR_ATTRIBUTE_TYPE_INVALID), one that can't be changed and a change that
    /// would expose a key (both CKR_ATTRIBUTE_READ_ONLY), and a malformed value, are refused before anything is stored.
    virtual void setAttributeValue(Template attributes);
    /// Gives a new object its attributes, which may be any.
    void initialize(Template attributes);
    /// Whether the object has every entry's type and value. What it withholds never matches.
    bool match(Template attributes);

    /// Removes what stands for the object on the token. The caller deletes the object afterwards, and also after a
    /// failure once the object is no longer on the token.
    virtual void destroy() {}
    /// Whether the token still holds what stands for the object. A deletion that the card cut short may have taken
    /// the object off the card before it failed, and one that succeeded may have taken others with it. Asked of every
    /// object after each deletion, also of a card that has gone, it answers from what the token holds in memory.
    virtual bool isOnToken() { return true; }
    /// Whether a reading of the card makes the object, rather than a caller's template in memory.
    virtual bool isReadFromCard() { return false; }
    virtual CK_ULONG getSize() { NotSupported(); }

    /// Runs loadAttributes unless that has succeeded before. The template operations begin with it.
    void ensureAttributes();

protected:
    using Rows = std::vector<std::span<const AttributeRow>>;

    /// Each class adds its own rows and then those of its base. They are written in that order and matched in reverse.
    virtual void listAttributes(Rows& rows) const;
    /// For a family that has to read attributes from the card.
    virtual void loadAttributes() {}
    /// Runs before each read and each comparison, for an object that a login completes.
    virtual void refreshAttributes() {}
    virtual bool revealsSecrets() { return false; }

    /// The attributes as a card keeps them: without key material and other values that have a place of their own.
    tul::AttributeList exportAttributes() const;

    // An absent value reads as false, or as empty.
    bool getBool(uint32_t type) const { return attributes_.GetBoolAttribute(type); }
    void setBool(uint32_t type, bool value) { attributes_.SetBoolAttribute(type, value); }
    void setBools(std::initializer_list<uint32_t> types, bool value);
    Blob getBytes(uint32_t type) const { return attributes_.GetAttribute(type); }
    void setBytes(uint32_t type, const Blob& value) { attributes_.SetAttribute(type, value); }

    tul::AttributeList attributes_;

private:
    /// A row, and the template's first entry of its type.
    struct Entry {
        const AttributeRow& row;
        size_t index;
    };

    std::vector<Entry> entriesOf(Template attributes);
    bool has(const AttributeRow& row);
    bool withholds(const AttributeRow& row);
    void write(Template attributes, bool isNew);

    bool attributesLoaded_ = false;
};

class Storage : public Object {
public:
    Storage();

    Blob getLabel() { return getBytes(CKA_LABEL); }
    void setLabel(const Blob& label) { setBytes(CKA_LABEL, label); }
    bool isToken() { return token_; }
    void setToken(bool on) { token_ = on; }
    bool isPrivate() { return getBool(CKA_PRIVATE); }
    void setPrivate(bool on) { setBool(CKA_PRIVATE, on); }
    virtual bool isModifiable() { return getBool(CKA_MODIFIABLE); }
    void setModifiable(bool on) { setBool(CKA_MODIFIABLE, on); }

protected:
    void listAttributes(Rows& rows) const override;

private:
    bool token_ = false;
};

}  // namespace PKCS11
