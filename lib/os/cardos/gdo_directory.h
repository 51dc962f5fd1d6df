#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "lib/core/ber_coder.h"

namespace tul {

/// The attribute tags of a GDO directory.
namespace gdo {
inline constexpr uint8_t kAttributes = 0x20;  ///< A nested set with the four-byte PKCS#11 types of label and ID.
inline constexpr uint8_t kPublicKey = 0x21;   ///< A nested public-key object, whose ID is its record file.
inline constexpr uint8_t kId = 0x36;
inline constexpr uint8_t kMinLen = 0x37;
inline constexpr uint8_t kMaxLen = 0x38;
inline constexpr uint8_t kLabel = 0x39;
inline constexpr uint8_t kSize = 0x3A;
inline constexpr uint8_t kPath = 0x3B;
inline constexpr uint8_t kAlgorithm = 0x3C;
inline constexpr uint8_t kState = 0x3D;
inline constexpr uint8_t kType = 0x3E;
inline constexpr uint8_t kUsage = 0x3F;
inline constexpr uint8_t kAid = 0x41;
inline constexpr uint8_t kNumObj = 0x42;
inline constexpr uint8_t kTipologia = 0x44;
inline constexpr uint8_t kOffset = 0x46;

/// The nested types, written most significant byte first.
inline constexpr std::string_view kLabelType = "00000003";
inline constexpr std::string_view kIdType = "00000102";

// The sequence types.
inline constexpr uint8_t kPins = 0x10;
inline constexpr uint8_t kTokenObjects = 0x11;
inline constexpr uint8_t kRsaKeys = 0x12;
inline constexpr uint8_t kCertificates = 0x13;
inline constexpr uint8_t kData = 0x14;

// STATE bits.
inline constexpr uint8_t kNew = 0x01;
inline constexpr uint8_t kFilled = 0x02;
inline constexpr uint8_t kPrivateOnly = 0x04;
inline constexpr uint8_t kFreed = 0x08;
inline constexpr uint8_t kPublicOnly = 0x10;
}  // namespace gdo

/// What tells the kinds of object apart: the class name of the where-texts and the attributes that must not be empty.
struct GDOKind {
    std::string_view className;
    std::span<const uint8_t> mandatory;
};

/// One object of a GDO directory: a SET of pairs SEQUENCE { 06 tag, 04 value }, in the order in which they were first
/// set. Tags are one byte, or the four bytes of a PKCS#11 type inside the nested set of attribute 0x20.
class GDOBaseObject {
public:
    GDOBaseObject();
    /// Import.
    explicit GDOBaseObject(const Blob& encoded);
    virtual ~GDOBaseObject() = default;

    /// "bad GDOBaseObject value" unless the data start with a SET of pairs.
    void Import(const Blob& encoded);
    /// Throws the first mandatory attribute that is empty.
    virtual Blob Export() const;

    void SetAttributeHex(std::string_view tag, const Blob& value);
    /// Replaces the value of the first pair with this tag, or appends a pair.
    void SetAttributeTag(const Blob& tag, const Blob& value);
    void SetAttribute(uint8_t tag, const Blob& value);
    void SetAttributeByte(uint8_t tag, uint8_t value);
    Blob GetAttributeHex(std::string_view tag) const;
    /// A four-byte tag that no pair has is looked up in the nested set of 0x20, in both byte orders. Empty if none.
    Blob GetAttributeTag(const Blob& tag) const;
    Blob GetAttribute(uint8_t tag) const;
    virtual bool IsInUse() const { return true; }

    /// Takes the other's attributes.
    void Assign(const GDOBaseObject& other) { set_ = other.set_; }

    /// The first byte of STATE; 0 without one.
    uint8_t State() const;
    const GDOKind& Kind() const { return kind_; }

protected:
    explicit GDOBaseObject(const GDOKind& kind);
    /// Parses the data and checks them, in the name of the kind's constructor.
    GDOBaseObject(const GDOKind& kind, const Blob& encoded);
    void CheckMandatory(std::string_view method) const;
    /// The SET without the checks.
    Blob ExportSet() const;

private:
    Blob Find(const Blob& tag, size_t depth) const;

    const GDOKind& kind_;
    BERCoder set_;
};

class SecurityObject : public GDOBaseObject {
public:
    SecurityObject();
    explicit SecurityObject(const Blob& encoded);
};

class RSAObject : public GDOBaseObject {
public:
    /// 1024 bits, state 1, type 1, usage 3, algorithm 12, and public-key file 0001.
    RSAObject();
    explicit RSAObject(const Blob& encoded);
    /// It holds a key pair or a private key.
    bool IsInUse() const override;
};

class CertObject : public GDOBaseObject {
public:
    /// State 1, usage 3.
    CertObject();
    explicit CertObject(const Blob& encoded);
    bool IsInUse() const override;
};

class DataObject : public GDOBaseObject {
public:
    DataObject();
    explicit DataObject(const Blob& encoded);
};

class AttributeObject : public GDOBaseObject {
public:
    AttributeObject();
    explicit AttributeObject(const Blob& encoded);
};

class PublicKeyObject : public GDOBaseObject {
public:
    PublicKeyObject();
    explicit PublicKeyObject(const Blob& encoded);
};

/// The object that says where the objects of one kind keep their files: SEQUENCE { 06 type, 04 SET }.
class TokenObject : public GDOBaseObject {
public:
    TokenObject();
    /// The wrapped form.
    explicit TokenObject(const Blob& encoded);

    /// "unknown object type" for type 0.
    Blob Export() const override;
    uint8_t DescribedType() const { return type_; }

private:
    uint8_t type_ = 0;
};

/// The objects of one type; type 0 is an empty place, written 05 00.
class GDOObjectSequence {
public:
    explicit GDOObjectSequence(uint8_t type);
    explicit GDOObjectSequence(const Blob& encoded);

    size_t GetCount() const { return objects_.size(); }
    GDOBaseObject& GetGDOObject(size_t index) const;
    void AddObject(std::unique_ptr<GDOBaseObject> object);
    Blob Export() const;
    uint8_t Type() const { return type_; }

private:
    friend class CardOSM4_GDO;

    uint8_t type_ = 0;
    std::vector<std::unique_ptr<GDOBaseObject>> objects_;
};

/// The directory of file 0001: a SEQUENCE of sequences, which is read once and written back whole after each change.
class CardOSM4_GDO {
public:
    /// Bytes after the first element are ignored.
    explicit CardOSM4_GDO(const Blob& file);

    size_t GetCount() const { return sequences_.size(); }
    GDOObjectSequence& GetSequence(size_t index) const;
    void AddSequence(std::unique_ptr<GDOObjectSequence> sequence);
    /// The first sequence of that type, or null.
    GDOObjectSequence* FindSequence(uint8_t type) const;
    Blob Export() const;

    /// A new key object with the next key number, in the application and below the path of the key token object. It
    /// stays the directory's; nothing is written to the card.
    RSAObject& MakeNewRSAObject();
    /// A new object of type 18, 19 or 20, with the next file id.
    GDOBaseObject& MakeNewObject(uint8_t type);

    /// Goes back to an earlier state of itself, as exported then: what has been added since goes, and the objects that
    /// were there take their attributes again.
    void Restore(const Blob& earlier);

private:
    struct Place {
        Blob path;
        Blob aid;
        TokenObject* token = nullptr;
    };
    Place FindPlace(uint8_t type, std::string_view where) const;
    GDOObjectSequence& SequenceOf(uint8_t type);
    static void CountNewObject(TokenObject& token, std::string_view where);

    std::vector<std::unique_ptr<GDOObjectSequence>> sequences_;
};

}  // namespace tul
