#pragma once

#include <utility>
#include <vector>

#include "lib/core/blob.h"
#include "lib/pkcs15/model/path.h"

namespace tul {

class BERCoder;

/// A distinguished name as pairs of attribute type and value, both as contents octets.
using PKCS15Name = std::vector<std::pair<Blob, Blob>>;

struct PKCS15SecurityCondition {
    /// The tag of the alternative.
    enum class Kind : uint8_t { None = 0, AuthId = 0x04, Not = 0xA0, And = 0xA1, Or = 0xA2 };

    Blob authId;
    Kind kind = Kind::None;
    std::vector<PKCS15SecurityCondition> children;  ///< The operands of Not, And and Or.
};

struct PKCS15AccessControlRule {
    Blob accessMode;
    PKCS15SecurityCondition securityCondition;
};

/// The base of every object in a directory. Fields are contents octets (see fields.h).
struct PKCS15CommonObjectAttributes {
    Blob label;
    Blob flags;
    Blob authId;  ///< Names the authentication object that protects this one.
    Blob userConsent;
    std::vector<PKCS15AccessControlRule> accessControlRules;

    virtual ~PKCS15CommonObjectAttributes() = default;

    /// Throws if the object can't be told from the input. Each class has a point after which it keeps what it has read
    /// instead, and that decides which damaged objects a user still sees.
    virtual void Import(const Blob& der);
    virtual Blob Export() const;

    bool IsPrivate() const;
    bool IsModifiable() const;

    /// Makes the object modifiable, and private under the PIN that `pinId` names.
    void MarkPrivate(uint8_t pinId);
    /// Makes the object modifiable and open to everyone.
    void MarkPublic();

    /// Writes every value as an IA5String.
    static Blob ExportName(const PKCS15Name& name);
    /// Appends the pairs up to the first fault. Never throws.
    static void ImportName(const BERCoder& element, PKCS15Name& name);

    static Blob ExportSecurityCondition(const PKCS15SecurityCondition& condition);
    /// After an error the condition holds the operands that were whole.
    static void ImportSecurityCondition(const Blob& der, PKCS15SecurityCondition& condition);
};

/// An object whose value lies elsewhere on the card: a key, a certificate or data.
struct PKCS15ValueObject : PKCS15CommonObjectAttributes {
    PKCS15ObjectValue value;

    PKCS15Path& path() { return value.referencedValue.path; }
    const PKCS15Path& path() const { return value.referencedValue.path; }
    const Blob& valuePath() const { return path().efidOrPath; }
};

}  // namespace tul
