#pragma once

#include <cstring>
#include <type_traits>

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

class Object;

/// One attribute that a class of objects has. Reading, writing and searching are each one loop over such rows.
struct AttributeRow {
    enum class Kind { Bytes, Bool, Ulong, Date };
    enum class Rule {
        None,
        Secret,      ///< Neither read nor matched unless the object reveals its secrets.
        StaysTrue,   ///< Once the object exists, it can only be switched on.
        StaysFalse,  ///< Likewise, off.
    };

    CK_ATTRIBUTE_TYPE type;
    Kind kind;
    // Values are in the caller's form.
    Blob (*read)(Object&);
    void (*write)(Object&, ByteView);  ///< Null where a template's value is ignored.
    Rule rule = Rule::None;
    /// Set where only some objects of the class have the attribute.
    bool (*isPresent)(Object&) = nullptr;

    constexpr AttributeRow onlyIf(bool (*condition)(Object&)) const {
        AttributeRow row = *this;
        row.isPresent = condition;
        return row;
    }
};

namespace detail {

template <class Getter>
struct Accessors;

template <class Class, class Value>
struct Accessors<Value (Class::*)()> {
    static constexpr AttributeRow::Kind kKind = std::is_same_v<Value, Blob>      ? AttributeRow::Kind::Bytes
                                                : std::is_same_v<Value, bool>    ? AttributeRow::Kind::Bool
                                                : std::is_same_v<Value, CK_DATE> ? AttributeRow::Kind::Date
                                                                                 : AttributeRow::Kind::Ulong;

    template <auto Get>
    static Blob read(Object& object) {
        Value value = (static_cast<Class&>(object).*Get)();
        if constexpr (kKind == AttributeRow::Kind::Bytes) {
            return value;
        } else {
            return Blob(ByteView(reinterpret_cast<const uint8_t*>(&value), sizeof value));
        }
    }

    template <auto Set>
    static void write(Object& object, ByteView bytes) {
        Value value{};
        if constexpr (kKind == AttributeRow::Kind::Bytes) {
            value.assign(bytes);
        } else if constexpr (kKind == AttributeRow::Kind::Bool) {
            value = bytes.front() == CK_TRUE;
        } else {
            std::memcpy(&value, bytes.data(), sizeof value);
        }
        (static_cast<Class&>(object).*Set)(value);
    }
};

}  // namespace detail

/// The row for a getter and, if the attribute can be written, its setter.
template <auto Get, auto Set = nullptr>
constexpr AttributeRow Attribute(CK_ATTRIBUTE_TYPE type, AttributeRow::Rule rule = AttributeRow::Rule::None) {
    using Accessors = detail::Accessors<decltype(Get)>;
    AttributeRow row{type, Accessors::kKind, Accessors::template read<Get>, nullptr, rule};
    if constexpr (!std::is_null_pointer_v<decltype(Set)>) row.write = Accessors::template write<Set>;
    return row;
}

}  // namespace PKCS11
