#pragma once

#include "pkcs11/objects/model/keys.h"
#include "pkcs11/objects/slot.h"

namespace PKCS11 {

/// One PKCS#11 session: its operation and its search. Who is logged in is the token's to know, so the state is worked
/// out each time. The methods are the PKCS#11 functions of the same names; they fail with a PKCS11Exception.
class Session {
public:
    /// It counts as closed until openSession.
    Session(Slot& slot, CK_SLOT_ID slotID, CK_FLAGS flags)
        : slot_(slot), slotID_(slotID), flags_(flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION)) {}

    Slot& getSlot() const { return slot_; }
    CK_SLOT_ID getSlotID() const { return slotID_; }
    bool isReadWrite() const { return flags_ & CKF_RW_SESSION; }
    bool isClosed() const { return closed_; }

    void openSession();
    /// Ends the operation. The slot's last open session logs the token out.
    void close() noexcept;
    /// Revives a closed session, or throws like Slot::getToken.
    void refreshState();
    void abortOperation() noexcept {
        operation_.reset();
        inPartsOf_ = Kind::None;
    }
    CK_SESSION_INFO getSessionInfo();

    // An empty PIN is one that is typed at the reader.
    void login(CK_USER_TYPE userType, const Blob& pin);
    void logout();
    void initPIN(const Blob& pin);
    void setPIN(const Blob& oldPin, const Blob& newPin);

    CK_OBJECT_HANDLE createObject(Template attributes);
    CK_OBJECT_HANDLE copyObject(CK_OBJECT_HANDLE hObject, Template attributes);
    void destroyObject(CK_OBJECT_HANDLE hObject);
    CK_ULONG getObjectSize(CK_OBJECT_HANDLE hObject);
    void getAttributeValue(CK_OBJECT_HANDLE hObject, std::span<CK_ATTRIBUTE> attributes);
    void setAttributeValue(CK_OBJECT_HANDLE hObject, Template attributes);

    void findObjectsInit(Template attributes);
    size_t findObjects(std::span<CK_OBJECT_HANDLE> found);
    void findObjectsFinal();

    // There is one operation at a time, of whatever kind. It outlasts a length query and a buffer that is too small.
    // It also outlasts a call of another kind, except sign, signFinal and verifyRecover. Any other failure ends it.
    // Once it has had an update, a single-part call of its own kind ends it with CKR_OPERATION_ACTIVE.

    void signInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey);
    void sign(ByteView data, Output signature);
    void signUpdate(ByteView part);
    void signFinal(Output signature);

    void verifyInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey);
    void verify(ByteView data, ByteView signature);
    void verifyUpdate(ByteView part);
    void verifyFinal(ByteView signature);
    void verifyRecoverInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey);
    void verifyRecover(ByteView signature, Output data);

    void encryptInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey);
    void encrypt(ByteView in, Output out);
    void encryptUpdate(ByteView in, Output out);
    void encryptFinal(Output out);

    void decryptInit(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hKey);
    void decrypt(ByteView in, Output out);
    void decryptUpdate(ByteView in, Output out);
    void decryptFinal(Output out);

    void digestInit(const CK_MECHANISM& mechanism);
    void digest(ByteView data, Output digest);
    void digestUpdate(ByteView part);
    void digestFinal(Output digest);

    // These need the session to have no operation, and leave none.

    CK_OBJECT_HANDLE generateKey(const CK_MECHANISM& mechanism, Template attributes);
    void generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate,
                         CK_OBJECT_HANDLE& hPublicKey, CK_OBJECT_HANDLE& hPrivateKey);
    CK_OBJECT_HANDLE deriveKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hBaseKey, Template attributes);
    void WrapKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey, Output wrapped);
    CK_OBJECT_HANDLE UnwrapKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hUnwrappingKey, ByteView wrapped,
                               Template attributes);

    void seedRandom(ByteView seed) { getToken().seedRandom(seed); }
    void generateRandom(std::span<uint8_t> buffer) { getToken().generateRandom(buffer); }

private:
    /// How one kind of operation begins, and one call on an operation.
    struct Purpose;
    struct Step;
    /// What an operation does, as far as the calls on it go.
    enum class Kind : uint8_t { None, Signing, Verifying, Encrypting, Decrypting, Digesting };
    static const Purpose kSigning, kVerifying, kRecovering, kEncrypting, kDecrypting;

    Token& getToken();
    CK_STATE getState();
    /// Whether private objects can be used. The SO's login does not count.
    bool isLoggedIn() { return getToken().arePrivateObjectsVisible(); }
    void requireReadWrite(const char* where) const;
    void requireLogin(const char* what, const char* where);
    void requireNoOperation(const char* where) const;
    CK_OBJECT_HANDLE addObject(std::unique_ptr<Storage> object);

    Key& getKey(CK_OBJECT_HANDLE hKey);
    std::unique_ptr<Mechanism> createOperation(const Purpose& purpose, const CK_MECHANISM& mechanism,
                                               CK_OBJECT_HANDLE hKey);
    template <class Work>
    void continueOperation(const Step& step, const Work& work);

    Slot& slot_;
    const CK_SLOT_ID slotID_;
    const CK_FLAGS flags_;
    bool closed_ = true;
    /// Null once it has ended, so that its keys and results are wiped.
    std::unique_ptr<Mechanism> operation_;
    Kind inPartsOf_ = Kind::None;  ///< The operation's kind once it has had an update.
    ObjectSearch search_;
};

}  // namespace PKCS11
