#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/core/blob.h"
#include "lib/core/cryptoki.h"

namespace test {

/// A template that owns its values: `Attributes{{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "note"}}`.
class Attributes {
public:
    struct Entry {
        Entry(CK_ATTRIBUTE_TYPE type, tul::Blob bytes) : type(type), bytes(std::move(bytes)) {}
        Entry(CK_ATTRIBUTE_TYPE type, std::string_view text) : Entry(type, tul::Blob(text)) {}
        Entry(CK_ATTRIBUTE_TYPE type, const char* text) : Entry(type, tul::Blob(text)) {}
        Entry(CK_ATTRIBUTE_TYPE type, bool on) : Entry(type, tul::Blob{on}) {}
        Entry(CK_ATTRIBUTE_TYPE type, CK_ULONG number);

        CK_ATTRIBUTE_TYPE type;
        tul::Blob bytes;
    };

    Attributes(std::initializer_list<Entry> entries) : entries_(entries) {}

    /// A copy without the attribute of that type, and with the entry in its place when one is given.
    Attributes Without(CK_ATTRIBUTE_TYPE type, std::optional<Entry> replacement = std::nullopt) const;

    /// Valid until the next call.
    CK_ATTRIBUTE* data();
    CK_ULONG size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    std::vector<CK_ATTRIBUTE> attributes_;
};

/// A PKCS#11 function that has not given CKR_OK.
struct Pkcs11Failure : std::runtime_error {
    explicit Pkcs11Failure(CK_RV code) : runtime_error("PKCS#11 error " + std::to_string(code)), code(code) {}

    CK_RV code;
};

inline void RequireOk(CK_RV result) {
    if (result != CKR_OK) throw Pkcs11Failure(result);
}

/// The code with which the action fails, or CKR_OK.
template <class Action>
CK_RV ResultOf(const Action& action) {
    try {
        action();
        return CKR_OK;
    } catch (const Pkcs11Failure& failure) {
        return failure.code;
    }
}

/// The functions do not write to their input, though their types would let them.
inline CK_BYTE* Input(tul::ByteView bytes) {
    return const_cast<CK_BYTE*>(bytes.data());
}
inline CK_BYTE* Input(std::string_view text) {
    return Input(tul::AsBytes(text));
}

/// The functions of the built module, which stays loaded.
CK_FUNCTION_LIST& LoadModule();

/// A session on the first slot that has a card, with the usual sequences of calls. Each throws Pkcs11Failure.
class Pkcs11Session {
public:
    explicit Pkcs11Session(CK_FUNCTION_LIST& module, CK_FLAGS flags = CKF_RW_SESSION);
    ~Pkcs11Session() { module_.C_CloseSession(handle_); }
    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    operator CK_SESSION_HANDLE() const { return handle_; }

    CK_STATE State() const;
    void Login(std::string_view pin, CK_USER_TYPE user = CKU_USER) const;

    std::vector<CK_OBJECT_HANDLE> FindAll(Attributes attributes) const;
    /// The first match; CKR_OBJECT_HANDLE_INVALID if there is none.
    CK_OBJECT_HANDLE Find(Attributes attributes) const;
    CK_OBJECT_HANDLE Create(Attributes attributes) const;
    tul::Blob Get(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

    // Each asks for the length first.
    tul::Blob Sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const;
    tul::Blob Encrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const;
    tul::Blob Decrypt(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data) const;

private:
    tul::Blob Process(CK_C_Sign function, tul::ByteView data) const;

    CK_FUNCTION_LIST& module_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

}  // namespace test
