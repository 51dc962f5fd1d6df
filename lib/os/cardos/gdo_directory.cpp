#include "lib/os/cardos/gdo_directory.h"

#include <algorithm>

#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr uint8_t kSecurityMandatory[] = {gdo::kId, gdo::kMinLen, gdo::kMaxLen, gdo::kLabel};
constexpr uint8_t kRsaMandatory[] = {gdo::kId,   gdo::kSize,  gdo::kAlgorithm, gdo::kState,
                                     gdo::kType, gdo::kUsage, gdo::kPublicKey};
constexpr uint8_t kCertMandatory[] = {gdo::kId, gdo::kState, gdo::kUsage};
constexpr uint8_t kDataMandatory[] = {gdo::kId, gdo::kPath, gdo::kAid, gdo::kTipologia};
constexpr uint8_t kPublicKeyMandatory[] = {gdo::kId};
constexpr uint8_t kTokenMandatory[] = {gdo::kNumObj, gdo::kOffset};

constexpr GDOKind kBase{"GDOBaseObject", {}};
constexpr GDOKind kSecurity{"SecurityObject", kSecurityMandatory};
constexpr GDOKind kRsa{"RSAObject", kRsaMandatory};
constexpr GDOKind kCert{"CertObject", kCertMandatory};
constexpr GDOKind kData{"DataObject", kDataMandatory};
constexpr GDOKind kAttribute{"AttributeObject", {}};
constexpr GDOKind kPublicKeyKind{"PublicKeyObject", kPublicKeyMandatory};
constexpr GDOKind kToken{"TokenObject", kTokenMandatory};

/// A nested set of attribute 0x20 may hold another, but lookups descend only so far into hostile data.
constexpr size_t kMaxNesting = 8;
constexpr size_t kTypeSize = 4;
constexpr uint8_t kMaxByte = 0xFF;
constexpr uint16_t kMaxFileId = 0xFFFF;

std::string_view NameOf(uint8_t tag) {
    switch (tag) {
        case gdo::kPublicKey:
            return "idobjectPublicKey";
        case gdo::kId:
            return "idobjectID";
        case gdo::kMinLen:
            return "idobjectMinLen";
        case gdo::kMaxLen:
            return "idobjectMaxLen";
        case gdo::kLabel:
            return "idobjectLabel";
        case gdo::kSize:
            return "idobjectSIZE";
        case gdo::kPath:
            return "idobjectPATH";
        case gdo::kAlgorithm:
            return "idobjectALGO";
        case gdo::kState:
            return "idobjectSTATE";
        case gdo::kType:
            return "idobjectTYPE";
        case gdo::kUsage:
            return "idobjectUSAGE";
        case gdo::kAid:
            return "idobjectAID";
        case gdo::kNumObj:
            return "idobjectNumObj";
        case gdo::kTipologia:
            return "idobjectTipologia";
        case gdo::kOffset:
            return "idobjectgdoOffset";
        default:
            return "idobject";
    }
}

/// The first element of the data; any fault of its encoding is `what`.
BERCoder DecodeOrThrow(ByteView data, std::string_view what, std::string_view where) {
    try {
        return BERCoder::Decode(data);
    } catch (const Exception&) {
        throw SmartcardException(what, where);
    }
}

/// The value of an OCTET STRING, also of one encoded as constructed.
Blob ValueOf(const BERCoder& element) {
    if (!element.isConstructed()) return element.getValue();
    Blob content;
    for (const BERCoder& component : element) content += component.Export();
    return content;
}

BERCoder Pair(const Blob& tag, const Blob& value) {
    return ber::Sequence(BERCoder(tag::Oid, tag), ber::OctetString(value));
}

/// SEQUENCE { 06 type, 04 set }: a sequence of the directory, and a token object.
Blob Typed(uint8_t type, const Blob& set) {
    return ber::Sequence(BERCoder(tag::Oid, Blob{type}), ber::OctetString(set)).Export();
}

/// Byte strings as unsigned bytes, where a proper prefix is the smaller.
bool Less(const Blob& a, const Blob& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::unique_ptr<GDOBaseObject> MakeObject(uint8_t type, const Blob& encoded) {
    switch (type) {
        case gdo::kPins:
            return tulnew<SecurityObject>(encoded);
        case gdo::kTokenObjects:
            return tulnew<TokenObject>(encoded);
        case gdo::kRsaKeys:
            return tulnew<RSAObject>(encoded);
        case gdo::kCertificates:
            return tulnew<CertObject>(encoded);
        case gdo::kData:
            return tulnew<DataObject>(encoded);
        default:
            throw SmartcardException("bad GDOObjectSequence value", "GDOObjectSequence::GDOObjectSequence");
    }
}

}  // namespace

GDOBaseObject::GDOBaseObject() : GDOBaseObject(kBase) {}

GDOBaseObject::GDOBaseObject(const GDOKind& kind) : kind_(kind), set_(tag::Set) {}

GDOBaseObject::GDOBaseObject(const Blob& encoded) : GDOBaseObject(kBase) {
    Import(encoded);
}

GDOBaseObject::GDOBaseObject(const GDOKind& kind, const Blob& encoded) : GDOBaseObject(kind) {
    Import(encoded);
    CheckMandatory(kind.className);
}

void GDOBaseObject::Import(const Blob& encoded) {
    constexpr auto kBad = "bad GDOBaseObject value";
    constexpr auto kWhere = "GDOBaseObject::Import";
    BERCoder set = DecodeOrThrow(encoded, kBad, kWhere);
    if (!(set.getTag() == tag::Set)) throw SmartcardException(kBad, kWhere);
    for (const BERCoder& pair : set) {
        if (!(pair.getTag() == tag::Sequence) || pair.getSize() == 0 || !(pair[0].getTag() == tag::Oid)) {
            throw SmartcardException(kBad, kWhere);
        }
    }
    set_ = std::move(set);
}

void GDOBaseObject::CheckMandatory(std::string_view method) const {
    for (const uint8_t tag : kind_.mandatory) {
        if (GetAttribute(tag).empty()) {
            throw SmartcardException(std::string(NameOf(tag)) + " is mandatory",
                                     std::string(kind_.className) + "::" + std::string(method));
        }
    }
}

Blob GDOBaseObject::ExportSet() const {
    return set_.Export();
}

Blob GDOBaseObject::Export() const {
    CheckMandatory("Export");
    return ExportSet();
}

void GDOBaseObject::SetAttributeTag(const Blob& tag, const Blob& value) {
    for (size_t i = 0; i < set_.getSize(); ++i) {
        BERCoder& pair = set_[i];
        if (pair[0].getValue() != tag) continue;
        if (pair.getSize() < 2 || pair[1].isConstructed()) {
            pair = Pair(tag, value);
        } else {
            pair[1].setValue(value);
        }
        return;
    }
    set_.append(Pair(tag, value));
}

void GDOBaseObject::SetAttribute(uint8_t tag, const Blob& value) {
    SetAttributeTag(Blob{tag}, value);
}

void GDOBaseObject::SetAttributeHex(std::string_view tag, const Blob& value) {
    SetAttributeTag(hex2blob(tag), value);
}

void GDOBaseObject::SetAttributeByte(uint8_t tag, uint8_t value) {
    SetAttribute(tag, Blob{value});
}

Blob GDOBaseObject::Find(const Blob& tag, size_t depth) const {
    for (const BERCoder& pair : set_) {
        if (pair[0].getValue() == tag) return ValueOf(pair[1]);
    }
    if (tag.size() != kTypeSize || depth >= kMaxNesting) return {};
    const Blob nestedValue = GetAttribute(gdo::kAttributes);
    bool hasNested = false;
    for (const BERCoder& pair : set_) hasNested = hasNested || pair[0].getValue() == Blob{gdo::kAttributes};
    if (!hasNested) return {};
    const GDOBaseObject nested(nestedValue);
    Blob found = nested.Find(tag, depth + 1);
    Blob reversed = tag;
    std::reverse(reversed.begin(), reversed.end());
    return found.empty() ? nested.Find(reversed, depth + 1) : found;
}

Blob GDOBaseObject::GetAttributeTag(const Blob& tag) const {
    return Find(tag, 0);
}

Blob GDOBaseObject::GetAttributeHex(std::string_view tag) const {
    return GetAttributeTag(hex2blob(tag));
}

Blob GDOBaseObject::GetAttribute(uint8_t tag) const {
    for (const BERCoder& pair : set_) {
        if (pair[0].getValue() == Blob{tag}) return ValueOf(pair[1]);
    }
    return {};
}

uint8_t GDOBaseObject::State() const {
    const Blob state = GetAttribute(gdo::kState);
    return state.empty() ? 0 : state[0];
}

SecurityObject::SecurityObject() : GDOBaseObject(kSecurity) {}
SecurityObject::SecurityObject(const Blob& encoded) : GDOBaseObject(kSecurity, encoded) {}

RSAObject::RSAObject() : GDOBaseObject(kRsa) {
    constexpr uint8_t kAlgorithmCode = 12;
    constexpr uint8_t kKeyType = 1;
    constexpr uint8_t kSignAndDecipher = 3;
    SetAttribute(gdo::kSize, hex2blob("0400"));
    SetAttributeByte(gdo::kState, gdo::kNew);
    SetAttributeByte(gdo::kType, kKeyType);
    SetAttributeByte(gdo::kUsage, kSignAndDecipher);
    SetAttributeByte(gdo::kAlgorithm, kAlgorithmCode);
    PublicKeyObject publicKey;
    publicKey.SetAttribute(gdo::kId, hex2blob("0001"));
    SetAttribute(gdo::kPublicKey, publicKey.Export());
}

RSAObject::RSAObject(const Blob& encoded) : GDOBaseObject(kRsa, encoded) {}

bool RSAObject::IsInUse() const {
    return State() & (gdo::kFilled | gdo::kPrivateOnly);
}

CertObject::CertObject() : GDOBaseObject(kCert) {
    constexpr uint8_t kSignAndDecipher = 3;
    SetAttributeByte(gdo::kState, gdo::kNew);
    SetAttributeByte(gdo::kUsage, kSignAndDecipher);
}

CertObject::CertObject(const Blob& encoded) : GDOBaseObject(kCert, encoded) {}

bool CertObject::IsInUse() const {
    return State() & gdo::kFilled;
}

DataObject::DataObject() : GDOBaseObject(kData) {}
DataObject::DataObject(const Blob& encoded) : GDOBaseObject(kData, encoded) {}
AttributeObject::AttributeObject() : GDOBaseObject(kAttribute) {}
AttributeObject::AttributeObject(const Blob& encoded) : GDOBaseObject(kAttribute, encoded) {}
PublicKeyObject::PublicKeyObject() : GDOBaseObject(kPublicKeyKind) {}
PublicKeyObject::PublicKeyObject(const Blob& encoded) : GDOBaseObject(kPublicKeyKind, encoded) {}

TokenObject::TokenObject() : GDOBaseObject(kToken) {}

TokenObject::TokenObject(const Blob& encoded) : GDOBaseObject(kToken) {
    constexpr auto kBad = "bad TokenObject value";
    constexpr auto kWhere = "TokenObject::TokenObject";
    const BERCoder wrapped = DecodeOrThrow(encoded, kBad, kWhere);
    if (!(wrapped.getTag() == tag::Sequence) || wrapped.getSize() < 2 || !(wrapped[0].getTag() == tag::Oid) ||
        !(wrapped[1].getTag() == tag::OctetString) || wrapped[0].getValue().empty()) {
        throw SmartcardException(kBad, kWhere);
    }
    const uint8_t type = wrapped[0].getValue()[0];
    if (type != gdo::kPins && type != gdo::kRsaKeys && type != gdo::kCertificates && type != gdo::kData) {
        throw SmartcardException(kBad, kWhere);
    }
    type_ = type;
    Import(wrapped[1].getValue());
    CheckMandatory("TokenObject");
}

Blob TokenObject::Export() const {
    CheckMandatory("Export");
    if (type_ == 0) throw SmartcardException("unknown object type", "TokenObject::Export");
    return Typed(type_, ExportSet());
}

GDOObjectSequence::GDOObjectSequence(uint8_t type) : type_(type) {}

GDOObjectSequence::GDOObjectSequence(const Blob& encoded) {
    constexpr auto kBad = "bad GDOObjectSequence value";
    constexpr auto kWhere = "GDOObjectSequence::GDOObjectSequence";
    if (!encoded.empty() && encoded[0] == tag::Null) return;
    const BERCoder sequence = DecodeOrThrow(encoded, kBad, kWhere);
    if (!(sequence.getTag() == tag::Sequence) || sequence.getSize() != 2 || !(sequence[0].getTag() == tag::Oid) ||
        sequence[0].getValue().empty() || !(sequence[1].getTag() == tag::OctetString) || sequence[1].isConstructed()) {
        throw SmartcardException(kBad, kWhere);
    }
    const BERCoder set = DecodeOrThrow(sequence[1].getValue(), kBad, kWhere);
    if (!(set.getTag() == tag::Set)) throw SmartcardException(kBad, kWhere);
    type_ = sequence[0].getValue()[0];
    for (const BERCoder& object : set) objects_.push_back(MakeObject(type_, object.Export()));
}

GDOBaseObject& GDOObjectSequence::GetGDOObject(size_t index) const {
    if (index >= objects_.size()) throw SmartcardException("bad index", "GDOObjectSequence::GetGDOObject");
    return *objects_[index];
}

void GDOObjectSequence::AddObject(std::unique_ptr<GDOBaseObject> object) {
    objects_.push_back(std::move(object));
}

Blob GDOObjectSequence::Export() const {
    if (type_ == 0) return {tag::Null, 0x00};
    BERCoder set(tag::Set);
    for (const auto& object : objects_) set.append(BERCoder::Decode(object->Export()));
    return Typed(type_, set.Export());
}

CardOSM4_GDO::CardOSM4_GDO(const Blob& file) {
    const BERCoder directory = DecodeOrThrow(file, "bad GDOObjectSequence value", "CardOSM4_GDO::CardOSM4_GDO");
    if (!directory.isConstructed()) {
        throw SmartcardException("bad GDOObjectSequence value", "GDOObjectSequence::GDOObjectSequence");
    }
    for (const BERCoder& sequence : directory) sequences_.push_back(tulnew<GDOObjectSequence>(sequence.Export()));
}

GDOObjectSequence& CardOSM4_GDO::GetSequence(size_t index) const {
    if (index >= sequences_.size()) throw SmartcardException("bad index", "CardOSM4_GDO::GetSequence");
    return *sequences_[index];
}

void CardOSM4_GDO::AddSequence(std::unique_ptr<GDOObjectSequence> sequence) {
    sequences_.push_back(std::move(sequence));
}

GDOObjectSequence* CardOSM4_GDO::FindSequence(uint8_t type) const {
    for (const auto& sequence : sequences_) {
        if (sequence->Type() == type) return sequence.get();
    }
    return nullptr;
}

Blob CardOSM4_GDO::Export() const {
    BERCoder directory(tag::Sequence);
    for (const auto& sequence : sequences_) directory.append(BERCoder::Decode(sequence->Export()));
    return directory.Export();
}

void CardOSM4_GDO::Restore(const Blob& earlier) {
    const CardOSM4_GDO old(earlier);
    sequences_.resize(std::min(sequences_.size(), old.sequences_.size()));
    for (size_t s = 0; s < sequences_.size(); ++s) {
        auto& objects = sequences_[s]->objects_;
        const auto& oldObjects = old.sequences_[s]->objects_;
        objects.resize(std::min(objects.size(), oldObjects.size()));
        for (size_t o = 0; o < objects.size(); ++o) objects[o]->Assign(*oldObjects[o]);
    }
}

CardOSM4_GDO::Place CardOSM4_GDO::FindPlace(uint8_t type, std::string_view where) const {
    const GDOObjectSequence* tokens = FindSequence(gdo::kTokenObjects);
    if (!tokens) throw SmartcardException("no TokenObjects", where);
    for (size_t i = 0; i < tokens->GetCount(); ++i) {
        auto* token = dynamic_cast<TokenObject*>(&tokens->GetGDOObject(i));
        if (!token) throw SmartcardException("bad object", where);
        if (token->DescribedType() == type) {
            return {token->GetAttribute(gdo::kPath), token->GetAttribute(gdo::kAid), token};
        }
    }
    return {};
}

GDOObjectSequence& CardOSM4_GDO::SequenceOf(uint8_t type) {
    if (GDOObjectSequence* sequence = FindSequence(type)) return *sequence;
    AddSequence(tulnew<GDOObjectSequence>(type));
    return *sequences_.back();
}

void CardOSM4_GDO::CountNewObject(TokenObject& token, std::string_view where) {
    Blob count = token.GetAttribute(gdo::kNumObj);
    if (count.empty()) count = Blob{0};
    if (count[0] == kMaxByte) throw SmartcardException("no free object id (idobjectNumObj)", where);
    ++count[0];
    token.SetAttribute(gdo::kNumObj, count);
}

RSAObject& CardOSM4_GDO::MakeNewRSAObject() {
    constexpr auto kWhere = "CardOSM4_GDO::MakeNewRSAObject";
    const Place place = FindPlace(gdo::kRsaKeys, kWhere);
    if (!place.token || place.path.empty() || place.aid.empty()) throw SmartcardException("bad TokenObjects", kWhere);
    GDOObjectSequence& keys = SequenceOf(gdo::kRsaKeys);
    uint8_t highest = 0;
    for (size_t i = 0; i < keys.GetCount(); ++i) {
        const GDOBaseObject& key = keys.GetGDOObject(i);
        if (key.GetAttribute(gdo::kAid) != place.aid) throw SmartcardException("bad aid or path", kWhere);
        const Blob id = key.GetAttribute(gdo::kId);
        if (!id.empty()) highest = std::max(highest, id[0]);
    }
    if (highest == kMaxByte) throw SmartcardException("no free object id (idobjectID)", kWhere);
    const auto number = static_cast<uint8_t>(highest + 1);
    auto created = tulnew<RSAObject>();
    RSAObject& key = *created;
    key.SetAttribute(gdo::kId, Blob{number});
    key.SetAttribute(gdo::kAid, place.aid);
    key.SetAttribute(gdo::kPath, place.path + Blob{0x00, number});
    keys.AddObject(std::move(created));
    CountNewObject(*place.token, kWhere);
    return key;
}

GDOBaseObject& CardOSM4_GDO::MakeNewObject(uint8_t type) {
    if (type == gdo::kRsaKeys) return MakeNewRSAObject();
    constexpr auto kWhere = "CardOSM4_GDO::MakeNewObject";
    const Place place = FindPlace(type, kWhere);
    if (type != gdo::kPins && (place.path.empty() || place.aid.empty())) {
        throw SmartcardException("bad TokenObjects", kWhere);
    }
    GDOObjectSequence& sequence = SequenceOf(type);
    Blob largest{0x00, 0x00};
    for (size_t i = 0; i < sequence.GetCount(); ++i) {
        const GDOBaseObject& object = sequence.GetGDOObject(i);
        if (object.GetAttribute(gdo::kAid) != place.aid || object.GetAttribute(gdo::kPath) != place.path) {
            throw SmartcardException("bad aid or path", kWhere);
        }
        const Blob id = object.GetAttribute(gdo::kId);
        if (Less(largest, id)) largest = id;
    }
    const uint16_t highest = blob2short(largest);
    if (highest == kMaxFileId) throw SmartcardException("no free object id (idobjectID)", kWhere);
    std::unique_ptr<GDOBaseObject> created;
    if (type == gdo::kCertificates) {
        created = tulnew<CertObject>();
    } else if (type == gdo::kData) {
        created = tulnew<DataObject>();
    } else {
        throw SmartcardException("object type not supported", kWhere);
    }
    GDOBaseObject& object = *created;
    object.SetAttribute(gdo::kId, short2blob(static_cast<uint16_t>(highest + 1)));
    if (!place.aid.empty()) object.SetAttribute(gdo::kAid, place.aid);
    if (!place.path.empty()) object.SetAttribute(gdo::kPath, place.path);
    sequence.AddObject(std::move(created));
    CountNewObject(*place.token, kWhere);
    return object;
}

}  // namespace tul
