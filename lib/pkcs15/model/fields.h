#pragma once

#include <exception>
#include <initializer_list>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/ber_coder.h"
#include "lib/core/exceptions.h"

// How the PKCS#15 structures are coded. A field holds the contents octets of its element and is present when it is not
// empty. Import reads the first element of its input, skips what it does not know and clears nothing beforehand.
//
// The encodings differ from ISO 7816-15 in places, and cards in the field hold them, so they stay as they are.

namespace tul {

namespace pkcs15 {

/// The element, or no bytes if the value is absent.
Blob Optional(uint8_t tag, ByteView value);

inline Blob Sequence(ByteView elements) {
    return MakeTLV(tag::Sequence, elements);
}

/// [number] EXPLICIT
inline Blob Explicit(uint8_t number, ByteView element) {
    return MakeTLV(tag::ContextConstructed(number), element);
}

inline uint8_t TagOf(const BERCoder& element) {
    return element.getTag().FirstOctet();
}

inline bool IsSequence(const BERCoder& element) {
    return TagOf(element) == tag::Sequence;
}

inline bool IsExplicit(uint8_t number, const BERCoder& element) {
    return TagOf(element) == tag::ContextConstructed(number);
}

/// Whether the element is an alternative of a CHOICE between a SEQUENCE and [0] to [last].
bool IsAlternative(const BERCoder& element, uint8_t last);

/// Where the value of an element with that tag goes.
struct Field {
    uint8_t tag;
    Blob& value;
};

/// Stores the element in the field of its tag. Fields that share a tag are filled in order, each once; a field that has
/// its tag to itself takes the last value.
void ReadField(const BERCoder& element, std::initializer_list<Field> fields);

/// ReadField for each component.
void ReadFields(const BERCoder& parent, std::initializer_list<Field> fields);

/// Throws the ASN1Exception of a structure that is not what it should be.
void Expect(bool condition, const char* error);

/// Runs steps whose faults are not reported: what they have read until then stays. False if there was a fault.
template <class Steps>
bool Tolerate(Steps steps) {
    try {
        steps();
        return true;
    } catch (const LogicalException&) {
    } catch (const BadException&) {
    }
    return false;
}

/// Runs the step for each item, also after a fault; then throws the first fault, if there was one.
template <class Items, class Step>
void ForEachReportingFirst(const Items& items, Step step) {
    std::exception_ptr first;
    for (const auto& item : items) {
        try {
            step(item);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// The masks of flags apply to the first eight bits of a BIT STRING. The count of unused bits is never touched.

bool HasFlags(const Blob& bitString, uint8_t mask);
void SetFlags(Blob& bitString, uint8_t mask, bool on);

}  // namespace pkcs15
}  // namespace tul
