#include "lib/pkcs15/model/object.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

using ConditionKind = PKCS15SecurityCondition::Kind;

constexpr uint8_t kPrivate = 0x80;
constexpr uint8_t kModifiable = 0x40;
constexpr uint8_t kUnusedFlagBits = 6;

void ReadCondition(const BERCoder& element, PKCS15SecurityCondition& condition) {
    const auto kind = static_cast<ConditionKind>(TagOf(element));
    if (kind == ConditionKind::AuthId) {
        condition.kind = kind;
        condition.authId = element.getValue();
        return;
    }
    Expect(kind >= ConditionKind::Not && kind <= ConditionKind::Or, "Invalid tag in SecurityCondition");
    condition.kind = kind;
    for (const BERCoder& operand : element) {
        PKCS15SecurityCondition child;
        ReadCondition(operand, child);  // No deeper than the coder's own limit.
        condition.children.push_back(std::move(child));
    }
}

PKCS15AccessControlRule ReadRule(const BERCoder& sequence) {
    PKCS15AccessControlRule rule;
    for (const BERCoder& element : sequence) {
        if (TagOf(element) == tag::BitString) {
            rule.accessMode = element.getValue();
        } else {
            Tolerate([&] { ReadCondition(element, rule.securityCondition); });
        }
    }
    if (sequence.getSize() == 1) rule.securityCondition.kind = ConditionKind::None;
    return rule;
}

}  // namespace

void PKCS15CommonObjectAttributes::Import(const Blob& der) {
    const BERCoder attributes = BERCoder::Decode(der);
    Expect(IsSequence(attributes), "PKCS15CommonObjectAttributes::Import: coding error");
    ReadFields(
        attributes,
        {{tag::Utf8String, label}, {tag::BitString, flags}, {tag::OctetString, authId}, {tag::Integer, userConsent}});
    for (const BERCoder& rules : attributes) {
        if (!IsSequence(rules)) continue;
        for (const BERCoder& rule : rules) {
            if (IsSequence(rule)) accessControlRules.push_back(ReadRule(rule));
        }
    }
}

Blob PKCS15CommonObjectAttributes::Export() const {
    Blob rules;
    for (const PKCS15AccessControlRule& rule : accessControlRules) {
        rules += Sequence(MakeTLV(tag::BitString, rule.accessMode) + ExportSecurityCondition(rule.securityCondition));
    }
    return Sequence(Optional(tag::Utf8String, label) + Optional(tag::BitString, flags) +
                    Optional(tag::OctetString, authId) + Optional(tag::Integer, userConsent) +
                    Optional(tag::Sequence, rules));
}

bool PKCS15CommonObjectAttributes::IsPrivate() const {
    return HasFlags(flags, kPrivate);
}

bool PKCS15CommonObjectAttributes::IsModifiable() const {
    return HasFlags(flags, kModifiable);
}

void PKCS15CommonObjectAttributes::MarkPrivate(uint8_t pinId) {
    flags = {kUnusedFlagBits, kPrivate | kModifiable};
    authId = {pinId};
}

void PKCS15CommonObjectAttributes::MarkPublic() {
    flags = {kUnusedFlagBits, kModifiable};
    authId.clear();
}

Blob PKCS15CommonObjectAttributes::ExportName(const PKCS15Name& name) {
    Blob parts;
    for (const auto& [type, text] : name) {
        parts += MakeTLV(tag::Set, Sequence(MakeTLV(tag::Oid, type) + MakeTLV(tag::IA5String, text)));
    }
    return Sequence(parts);
}

void PKCS15CommonObjectAttributes::ImportName(const BERCoder& element, PKCS15Name& name) {
    Tolerate([&] {
        for (const BERCoder& part : element) {
            if (TagOf(part) != tag::Set) return;
            for (const BERCoder& pair : part) {
                if (!IsSequence(pair)) break;
                if (pair.getSize() == 2) name.emplace_back(pair[0].getValue(), pair[1].getValue());
            }
        }
    });
}

Blob PKCS15CommonObjectAttributes::ExportSecurityCondition(const PKCS15SecurityCondition& condition) {
    if (condition.kind == ConditionKind::None) return {};
    if (condition.kind == ConditionKind::AuthId) return MakeTLV(tag::OctetString, condition.authId);
    Blob operands;
    for (const PKCS15SecurityCondition& child : condition.children) operands += ExportSecurityCondition(child);
    return MakeTLV(static_cast<uint8_t>(condition.kind), operands);
}

void PKCS15CommonObjectAttributes::ImportSecurityCondition(const Blob& der, PKCS15SecurityCondition& condition) {
    if (der.empty()) {
        condition.kind = ConditionKind::None;
    } else {
        ReadCondition(BERCoder::Decode(der), condition);
    }
}

}  // namespace tul
