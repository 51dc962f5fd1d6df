/*
 * Drives a PKCS#11 module through its C function table and turns every result other than CKR_OK
 * into a Pkcs11Failure. LoadModule fetches the table without calling C_Initialize, which the
 * caller has to do before opening a session. Templates travel as Attributes, which own the bytes
 * that the CK_ATTRIBUTE array points to. Sign, Encrypt and Decrypt each start an operation that
 * Process completes.
 */
#include "tests/support/pkcs11_client.h"

#include "platform/libraries.h"
#include "tests/support/locations.h"

namespace test {

// The value is kept as the raw memory of a CK_ULONG, in the byte order and width of the platform,
// as PKCS#11 expects of numeric attributes.
Attributes::Entry::Entry(CK_ATTRIBUTE_TYPE type, CK_ULONG number)
    : Entry(type, tul::Blob(tul::ByteView(reinterpret_cast<const uint8_t*>(&number), sizeof number))) {}

Attributes Attributes::Without(CK_ATTRIBUTE_TYPE type, std::optional<Entry> replacement) const {
    Attributes copy{};
    for (const Entry& entry : entries_) {
        if (entry.type != type) copy.entries_.push_back(entry);
    }
    // The replacement goes to the end, and is added even if no entry had that type.
    if (replacement) copy.entries_.push_back(*replacement);
    return copy;
}

CK_ATTRIBUTE* Attributes::data() {
    // Rebuilt at each call because the pointers lead into entries_: in a copied object, the copied
    // array would still point into the original's bytes.
    attributes_.clear();
    for (Entry& entry : entries_) attributes_.push_back({entry.type, entry.bytes.data(), entry.bytes.size()});
    return attributes_.data();
}

CK_FUNCTION_LIST& LoadModule() {
    // Loaded once per process. A failed load is remembered too, so later calls throw again without
    // another attempt.
    static const auto library = platform::Libraries::Get().Load(BuildPath("lib/qvP1164.so"));
    if (!library) throw std::runtime_error("the module can't be loaded");
    CK_FUNCTION_LIST* functions = nullptr;
    RequireOk(library->Find<decltype(C_GetFunctionList)>("C_GetFunctionList")(&functions));
    return *functions;
}

Pkcs11Session::Pkcs11Session(CK_FUNCTION_LIST& module, CK_FLAGS flags) : module_(module) {
    CK_SLOT_ID slots[8];
    // Holds the capacity on the way in and the number of slots on the way out. With more than
    // eight slots the call gives CKR_BUFFER_TOO_SMALL, which throws.
    CK_ULONG count = std::size(slots);
    RequireOk(module_.C_GetSlotList(CK_TRUE, slots, &count));
    if (count == 0) throw Pkcs11Failure(CKR_TOKEN_NOT_PRESENT);
    RequireOk(module_.C_OpenSession(slots[0], CKF_SERIAL_SESSION | flags, nullptr, nullptr, &handle_));
}

CK_STATE Pkcs11Session::State() const {
    CK_SESSION_INFO info;
    RequireOk(module_.C_GetSessionInfo(handle_, &info));
    return info.state;
}

void Pkcs11Session::Login(std::string_view pin, CK_USER_TYPE user) const {
    RequireOk(module_.C_Login(handle_, user, Input(pin), pin.size()));
}

std::vector<CK_OBJECT_HANDLE> Pkcs11Session::FindAll(Attributes attributes) const {
    RequireOk(module_.C_FindObjectsInit(handle_, attributes.data(), attributes.size()));
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE batch[16];
    // A full batch means there may be more. With 20 matches the calls give 16 and 4; with exactly
    // 16, a second call giving 0 ends the loop.
    for (CK_ULONG count = std::size(batch); count == std::size(batch);) {
        RequireOk(module_.C_FindObjects(handle_, batch, std::size(batch), &count));
        found.insert(found.end(), batch, batch + count);
    }
    // A session can have only one active search, so the next FindAll would fail without this.
    RequireOk(module_.C_FindObjectsFinal(handle_));
    return found;
}

CK_OBJECT_HANDLE Pkcs11Session::Find(Attributes attributes) const {
    const auto found = FindAll(std::move(attributes));
    if (found.empty()) throw Pkcs11Failure(CKR_OBJECT_HANDLE_INVALID);
    return found.front();
}

CK_OBJECT_HANDLE Pkcs11Session::Create(Attributes attributes) const {
    CK_OBJECT_HANDLE object;
    RequireOk(module_.C_CreateObject(handle_, attributes.data(), attributes.size(), &object));
    return object;
}

tul::Blob Pkcs11Session::Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    RequireOk(module_.C_GetAttributeValue(handle_, object, &attribute, 1));
    tul::Blob bytes(attribute.ulValueLen);
    attribute.pValue = bytes.data();
    RequireOk(module_.C_GetAttributeValue(handle_, object, &attribute, 1));
    return bytes;
}

tul::Blob Pkcs11Session::Sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const {
    RequireOk(module_.C_SignInit(handle_, &mechanism, key));
    return Process(module_.C_Sign, data);
}

tul::Blob Pkcs11Session::Encrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const {
    RequireOk(module_.C_EncryptInit(handle_, &mechanism, key));
    return Process(module_.C_Encrypt, data);
}

tul::Blob Pkcs11Session::Decrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const {
    RequireOk(module_.C_DecryptInit(handle_, &mechanism, key));
    return Process(module_.C_Decrypt, data);
}

tul::Blob Pkcs11Session::Process(CK_C_Sign function, tul::ByteView data) const {
    CK_BYTE none = 0;  // Empty data and empty output still need a pointer.
    CK_BYTE* in = data.empty() ? &none : Input(data);
    CK_ULONG length = 0;
    // A null output only asks for the length and leaves the operation active for the second call.
    RequireOk(function(handle_, in, data.size(), nullptr, &length));
    tul::Blob out(length);
    // A null pointer here would be another length query, and the operation would stay open.
    RequireOk(function(handle_, in, data.size(), out.empty() ? &none : out.data(), &length));
    // The first length may be an upper bound: RSA decryption with a 2048-bit key can announce 256
    // bytes and then deliver 5.
    out.resize(length);
    return out;
}

}  // namespace test
