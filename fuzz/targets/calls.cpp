// Sequences of PKCS#11 calls on an honest card.
//
// The first byte picks the family. Each call is then the number of a row of kCalls, followed by its arguments. Every
// buffer is allocated with exactly the size that the module is told, so the sanitizer sees one byte too many.

#include <deque>

#include "fuzz/prepared_card.h"
#include "fuzz/target.h"
#include "lib/core/byte_reader.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"

namespace fuzz {
namespace {

using sim::Bytes;
constexpr CK_SLOT_ID kSlot = PreparedCard::kSlot;

/// Takes the arguments from the input, whose end throws, and remembers the handles that the module gave out.
class Client {
public:
    struct Template {
        CK_ATTRIBUTE* attributes;
        CK_ULONG count;
    };

    explicit Client(tul::ByteView input) : in(input) {}

    /// A length of one byte, and that many bytes.
    Bytes& Data() {
        const tul::ByteView bytes = in.View(in.U8());
        return buffers_.emplace_back(bytes.begin(), bytes.end());
    }
    /// A size of two bytes. For 0 there is no buffer, which asks for the length.
    Bytes& Room() { return buffers_.emplace_back(in.U16()); }

    /// One byte counts back from the handle that came last.
    CK_OBJECT_HANDLE Object() {
        const size_t age = in.U8();
        return age < objects.size() ? objects[objects.size() - 1 - age] : age;
    }
    CK_OBJECT_HANDLE* NewObject() { return &objects.emplace_back(); }

    CK_MECHANISM* Mechanism() {
        mechanism_.mechanism = in.U16();
        Bytes& parameter = Data();
        mechanism_.pParameter = parameter.data();
        mechanism_.ulParameterLen = parameter.size();
        return &mechanism_;
    }

    /// A count of one byte, then for each attribute a type of two bytes and its value.
    Template Attributes() {
        std::vector<CK_ATTRIBUTE>& attributes = templates_.emplace_back(in.U8());
        for (CK_ATTRIBUTE& attribute : attributes) {
            const CK_ATTRIBUTE_TYPE type = in.U16();
            Bytes& value = Data();
            // A large key takes long to make, and that is no hang.
            if ((type == CKA_MODULUS_BITS || type == CKA_PRIME_BITS) && value.size() > 1) value[1] %= 5;
            attribute = {type, value.data(), value.size()};
        }
        return {attributes.data(), attributes.size()};
    }

    tul::ByteReader in;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::deque<CK_OBJECT_HANDLE> objects;

private:
    std::deque<Bytes> buffers_;
    std::deque<std::vector<CK_ATTRIBUTE>> templates_;
    CK_MECHANISM mechanism_{};
};

// The shapes that several functions share.

template <auto Function>
CK_RV Plain(Client& c) {
    return Function(c.session);
}

template <auto Function>
CK_RV Begin(Client& c) {
    CK_MECHANISM* mechanism = c.Mechanism();
    return Function(c.session, mechanism, c.Object());
}

template <auto Function>
CK_RV Feed(Client& c) {
    Bytes& data = c.Data();
    return Function(c.session, data.data(), data.size());
}

template <auto Function>
CK_RV FeedTwo(Client& c) {
    Bytes& first = c.Data();
    Bytes& second = c.Data();
    return Function(c.session, first.data(), first.size(), second.data(), second.size());
}

template <auto Function>
CK_RV Convert(Client& c) {
    Bytes& data = c.Data();
    Bytes& out = c.Room();
    CK_ULONG size = out.size();
    return Function(c.session, data.data(), data.size(), out.data(), &size);
}

template <auto Function>
CK_RV Finish(Client& c) {
    Bytes& out = c.Room();
    CK_ULONG size = out.size();
    return Function(c.session, out.data(), &size);
}

template <auto Function>
CK_RV Access(Client& c) {
    const CK_OBJECT_HANDLE object = c.Object();
    const auto [attributes, count] = c.Attributes();
    return Function(c.session, object, attributes, count);
}

CK_RV Open(Client& c) {
    return C_OpenSession(kSlot, c.in.U8(), nullptr, nullptr, &c.session);
}

CK_RV Login(Client& c) {
    const CK_USER_TYPE user = c.in.U8();
    Bytes& pin = c.Data();
    return C_Login(c.session, user, pin.data(), pin.size());
}

CK_RV Find(Client& c) {
    const auto [attributes, count] = c.Attributes();
    C_FindObjectsInit(c.session, attributes, count);
    std::vector<CK_OBJECT_HANDLE> found(c.in.U8());
    CK_ULONG number = 0;
    C_FindObjects(c.session, found.data(), found.size(), &number);
    for (CK_ULONG i = 0; i < number; ++i) c.objects.push_back(found.at(i));
    return C_FindObjectsFinal(c.session);
}

CK_RV Create(Client& c) {
    const auto [attributes, count] = c.Attributes();
    return C_CreateObject(c.session, attributes, count, c.NewObject());
}

CK_RV Copy(Client& c) {
    const CK_OBJECT_HANDLE object = c.Object();
    const auto [attributes, count] = c.Attributes();
    return C_CopyObject(c.session, object, attributes, count, c.NewObject());
}

CK_RV Generate(Client& c) {
    CK_MECHANISM* mechanism = c.Mechanism();
    const auto [attributes, count] = c.Attributes();
    return C_GenerateKey(c.session, mechanism, attributes, count, c.NewObject());
}

CK_RV GeneratePair(Client& c) {
    CK_MECHANISM* mechanism = c.Mechanism();
    const auto [publicKey, publicCount] = c.Attributes();
    const auto [privateKey, privateCount] = c.Attributes();
    CK_OBJECT_HANDLE* first = c.NewObject();
    return C_GenerateKeyPair(c.session, mechanism, publicKey, publicCount, privateKey, privateCount, first,
                             c.NewObject());
}

CK_RV Wrap(Client& c) {
    CK_MECHANISM* mechanism = c.Mechanism();
    const CK_OBJECT_HANDLE wrapping = c.Object();
    const CK_OBJECT_HANDLE key = c.Object();
    Bytes& out = c.Room();
    CK_ULONG size = out.size();
    return C_WrapKey(c.session, mechanism, wrapping, key, out.data(), &size);
}

CK_RV Unwrap(Client& c) {
    CK_MECHANISM* mechanism = c.Mechanism();
    const CK_OBJECT_HANDLE key = c.Object();
    Bytes& wrapped = c.Data();
    const auto [attributes, count] = c.Attributes();
    return C_UnwrapKey(c.session, mechanism, key, wrapped.data(), wrapped.size(), attributes, count, c.NewObject());
}

CK_RV InitToken(Client& c) {
    Bytes& pin = c.Data();
    Bytes label(sizeof CK_TOKEN_INFO::label, ' ');
    return C_InitToken(kSlot, pin.data(), pin.size(), label.data());
}

CK_RV Describe(Client& c) {
    CK_SESSION_INFO session;
    C_GetSessionInfo(c.session, &session);
    CK_TOKEN_INFO token;
    C_GetTokenInfo(kSlot, &token);
    Bytes& out = c.Room();
    auto size = static_cast<uint32_t>(out.size());
    GetSerialNumber(kSlot, out.data(), &size);
    size = static_cast<uint32_t>(out.size());
    return QVGetXMLCardDescription(kSlot, reinterpret_cast<char*>(out.data()), &size);
}

using Call = CK_RV (*)(Client&);

/// New rows go to the end: stored inputs name them by number.
constexpr Call kCalls[] = {
    Open,
    Plain<C_CloseSession>,
    Login,
    Plain<C_Logout>,
    Feed<C_InitPIN>,
    FeedTwo<C_SetPIN>,
    InitToken,
    Describe,
    Find,
    Create,
    Copy,
    Access<C_GetAttributeValue>,
    Access<C_SetAttributeValue>,
    Generate,
    GeneratePair,
    Wrap,
    Unwrap,
    Begin<C_EncryptInit>,
    Convert<C_Encrypt>,
    Convert<C_EncryptUpdate>,
    Finish<C_EncryptFinal>,
    Begin<C_DecryptInit>,
    Convert<C_Decrypt>,
    Convert<C_DecryptUpdate>,
    Finish<C_DecryptFinal>,
    Begin<C_SignInit>,
    Convert<C_Sign>,
    Feed<C_SignUpdate>,
    Finish<C_SignFinal>,
    Begin<C_VerifyInit>,
    FeedTwo<C_Verify>,
    Feed<C_VerifyUpdate>,
    Feed<C_VerifyFinal>,
    Begin<C_SignRecoverInit>,
    Convert<C_SignRecover>,
    Begin<C_VerifyRecoverInit>,
    Convert<C_VerifyRecover>,
    Convert<C_Digest>,
    Feed<C_DigestUpdate>,
    Finish<C_DigestFinal>,
    Feed<C_SeedRandom>,
    Feed<C_GenerateRandom>,
    [](Client& c) { return C_DigestInit(c.session, c.Mechanism()); },
    [](Client& c) { return C_DigestKey(c.session, c.Object()); },
    [](Client& c) { return C_DestroyObject(c.session, c.Object()); },
    [](Client&) { return C_CloseAllSessions(kSlot); },
    [](Client&) { return C_Finalize(nullptr); },
    [](Client&) { return C_Initialize(nullptr); },
};

void Run(const tul::Blob& input) {
    Client client(input);
    const PreparedCard card(kFamilies[client.in.U8() % std::size(kFamilies)]);
    C_Initialize(nullptr);
    while (!client.in.AtEnd()) kCalls[client.in.U8() % std::size(kCalls)](client);
}

// The seeds, in the form that Client reads.

Bytes Counted(const Bytes& bytes) {
    return sim::Join({Bytes{static_cast<uint8_t>(bytes.size())}, bytes});
}

/// An attribute or a mechanism.
Bytes Typed(CK_ULONG type, const Bytes& value = {}) {
    return sim::Join({sim::BigEndian16(type), Counted(value)});
}

Bytes Number(CK_ATTRIBUTE_TYPE type, CK_ULONG number) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&number);
    return Typed(type, {bytes, bytes + sizeof number});
}

Bytes List(std::initializer_list<Bytes> attributes) {
    Bytes list{static_cast<uint8_t>(attributes.size())};
    for (const Bytes& attribute : attributes) sim::Append(list, attribute);
    return list;
}

Bytes Do(Call call, std::initializer_list<sim::ByteView> arguments = {}) {
    const auto row = static_cast<uint8_t>(std::find(std::begin(kCalls), std::end(kCalls), call) - kCalls);
    return sim::Join({Bytes{row}, sim::Join(arguments)});
}

/// What clients do after they have logged in.
std::vector<Bytes> Errands(const Bytes& pin) {
    const Bytes last{0};
    const Bytes previous{1};
    const Bytes room = sim::BigEndian16(512);
    const Bytes data = Counted(Bytes(32, 7));
    const Bytes rsa = Typed(CKM_RSA_PKCS);
    const Bytes aes = Typed(CKM_AES_CBC_PAD, Bytes(16));
    const Bytes label = Typed(CKA_LABEL, sim::Ascii("label"));
    const Bytes value = Typed(CKA_VALUE, Bytes(16, 1));
    const Bytes onToken = Typed(CKA_TOKEN, {CK_TRUE});
    const Bytes findKey = Do(Find, {List({Number(CKA_CLASS, CKO_PRIVATE_KEY)}), Bytes{1}});
    const Bytes secretKey =
        List({Number(CKA_CLASS, CKO_SECRET_KEY), Number(CKA_KEY_TYPE, CKK_AES), value, Typed(CKA_ENCRYPT, {CK_TRUE}),
              Typed(CKA_DECRYPT, {CK_TRUE}), Typed(CKA_WRAP, {CK_TRUE}), Typed(CKA_EXTRACTABLE, {CK_TRUE})});
    const auto pair = [&](const Bytes& place) {
        return Do(GeneratePair, {Typed(CKM_RSA_PKCS_KEY_PAIR_GEN),
                                 List({place, Number(CKA_MODULUS_BITS, 1024), Typed(CKA_PUBLIC_EXPONENT, {1, 0, 1})}),
                                 List({place, Typed(CKA_ID, {2}), Typed(CKA_SIGN, {CK_TRUE})})});
    };
    return {
        sim::Join({findKey, Do(Begin<C_SignInit>, {rsa, last}), Do(Convert<C_Sign>, {data, room}),
                   Do(Begin<C_DecryptInit>, {rsa, last}), Do(Convert<C_Decrypt>, {data, room})}),
        sim::Join({findKey, Do(Begin<C_SignInit>, {Typed(CKM_SHA1_RSA_PKCS), last}), Do(Feed<C_SignUpdate>, {data}),
                   Do(Finish<C_SignFinal>, {room}), Do(Unwrap, {rsa, last, data, secretKey})}),
        sim::Join({Do(Find, {List({}), Bytes{9}}), Do(Access<C_GetAttributeValue>, {last, List({label, value})}),
                   Do(Access<C_SetAttributeValue>, {previous, List({label})}), Do(Copy, {last, List({label})})}),
        sim::Join({Do(Create, {List({Number(CKA_CLASS, CKO_DATA), onToken, label, value})}),
                   Do(Access<C_SetAttributeValue>, {last, List({value})}), Do(Describe, {room})}),
        sim::Join({Do(Create, {secretKey}), Do(Begin<C_EncryptInit>, {aes, last}),
                   Do(Convert<C_EncryptUpdate>, {data, room}), Do(Finish<C_EncryptFinal>, {room}),
                   Do(Begin<C_DecryptInit>, {aes, last}), Do(Convert<C_Decrypt>, {data, room}),
                   Do(Wrap, {aes, last, last, room})}),
        sim::Join({Do(Generate, {Typed(CKM_DES3_KEY_GEN), List({onToken, label})}),
                   Do(Begin<C_EncryptInit>, {Typed(CKM_DES3_ECB), last}), Do(Convert<C_Encrypt>, {data, room})}),
        sim::Join({pair(onToken), Do(Begin<C_VerifyInit>, {rsa, previous}), Do(FeedTwo<C_Verify>, {data, data})}),
        sim::Join({Do(FeedTwo<C_SetPIN>, {pin, pin}), Do(Plain<C_Logout>),
                   Do(Login, {Bytes{CKU_SO}, Counted(sim::Ascii(test::kSoPin))}), Do(Feed<C_InitPIN>, {pin})}),
    };
}

Seeds MakeSeeds() {
    Seeds seeds;
    for (uint8_t family = 0; family < std::size(kFamilies); ++family) {
        const Bytes pin = Counted(sim::Ascii(test::UserPinOf(kFamilies[family])));
        const Bytes start =
            sim::Join({Do(Open, {Bytes{CKF_SERIAL_SESSION | CKF_RW_SESSION}}), Do(Login, {Bytes{CKU_USER}, pin})});
        for (const Bytes& errand : Errands(pin)) seeds.emplace_back(sim::Join({Bytes{family}, start, errand}));
    }
    return seeds;
}

}  // namespace

Target CallTarget() {
    return {"calls", Run, MakeSeeds};
}

}  // namespace fuzz
