#pragma once

#include <chrono>

#include "pkcs11/objects/model/mechanism.h"
#include "pkcs11/objects/model/mechanism_list.h"
#include "pkcs11/objects/object_list.h"

namespace PKCS11 {

/// Blank texts, no flags, and the limits that hold unless a token knows better.
CK_TOKEN_INFO BlankTokenInfo();

/// What is in a slot: its information, its objects, and who is logged in. All sessions of the slot share it, one call
/// at a time. It has to outlive the mechanisms that it and its keys have made.
class Token {
public:
    Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    virtual ~Token() = default;

    /// False for a token that could not read its card, and that the slot must not offer.
    virtual bool isLoaded() { return true; }
    /// May ask the card.
    virtual CK_TOKEN_INFO getTokenInfo() = 0;
    void setSessionCounts(CK_ULONG all, CK_ULONG readWrite);
    /// For a reader with a PIN pad, before the token is used.
    virtual void setProtectedAuthenticationPath() { tokenInfo_.flags = CKF_PROTECTED_AUTHENTICATION_PATH; }
    virtual const MechanismList& getMechanismList() = 0;

    // Login. An empty PIN is one that is typed at the reader. A failure changes nothing.

    virtual void login(const Blob& pin);
    virtual void loginSO(const Blob& pin);
    /// Does forgetLogin, also if it then fails to tell the card.
    virtual void logout() { forgetLogin(); }
    /// Ends both logins and wipes their PINs, without the card.
    void forgetLogin();
    bool isUserLoggedIn() const { return userLoggedIn_; }
    bool isSOLoggedIn() const { return soLoggedIn_; }
    /// Whether the user is logged in or does not have to be. It does not ask for the whole token information.
    bool arePrivateObjectsVisible() { return userLoggedIn_ || !isLoginRequired(); }

    /// Gives the card the user's PIN again, in case it has forgotten it. CKR_USER_NOT_LOGGED_IN without a login or
    /// after USER_PIN_TIMEOUT_SECONDS. A PIN that the card refuses ends the login, so that it costs one try at most.
    virtual void ensureUserLogin();
    /// Ends a login that USER_PIN_TIMEOUT_SECONDS have run out, as ensureUserLogin would, asking the card nothing. A
    /// write that can be refused in the login's name for want of something else, such as a key from the settings, runs
    /// this first, so that a caller told to log in can.
    void endLoginThatHasRunOut();
    /// Empty without a login, and after one at the reader.
    const Blob& getUserPin() const { return userPin_; }

    virtual void initPIN(const Blob& pin) = 0;
    virtual void setPIN(const Blob& oldPin, const Blob& newPin) = 0;
    virtual void setSOPIN(const Blob& oldPin, const Blob& newPin) = 0;
    virtual void changeSignaturePIN(const Blob& /*oldPin*/, const Blob& /*newPin*/) {}
    virtual void closeProfile(const Blob& /*data*/) {}

    // Objects. The caller lists those that it is given; null means that none was made.

    ObjectList& getObjectList() { return objects_; }
    /// Runs a write of objects to the card. Where the card or the reader fails on the way, which says nothing of what
    /// the card kept, the caller hears CKR_DEVICE_ERROR (or what the write made of it), and the list is no longer taken
    /// for what the card holds: the slot reads the card anew before it lists objects again (`isViewCut`).
    template <class Write>
    auto writeToCard(Write write) -> decltype(write()) {
        try {
            return write();
        } catch (...) {
            rethrowFailedWrite();
        }
    }
    /// Whether a write that the card or reader failed may have left the card holding other objects than the list.
    bool isViewCut() const { return viewCut_; }
    /// For a new reading of the card that a failed write had left this token's predecessor cut short: it takes over
    /// that token's login, the objects that callers made in memory under their handles, and the handle of each object
    /// that both readings show alike (by class, CKA_ID and CKA_LABEL, where one object of each has them). What only
    /// this reading shows gets a handle that was never given out, and no handle given out before is given out again, so
    /// no handle comes to name another object.
    void takeOver(Token& earlier);
    /// Brings the list up to date, on tokens whose objects can change behind it.
    virtual void syncObjects() {}
    Storage& getObject(CK_OBJECT_HANDLE handle) { return objects_.getObject(handle, arePrivateObjectsVisible()); }
    std::unique_ptr<Storage> createObject(Template attributes);
    virtual std::unique_ptr<Storage> copyObject(Storage& /*object*/, Template /*attributes*/) { NotSupported(); }

    virtual std::unique_ptr<Mechanism> createDigestMechanism(const CK_MECHANISM& mechanism) = 0;
    virtual std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) = 0;
    virtual std::unique_ptr<MechanismKeygen> createKeyGenerator(const CK_MECHANISM& mechanism) = 0;

    virtual void seedRandom(ByteView seed) = 0;
    /// Fills all of the buffer, or throws.
    virtual void generateRandom(std::span<uint8_t> buffer) = 0;

protected:
    virtual bool isLoginRequired() = 0;
    virtual void loginUserOnCard(const Blob& pin) = 0;
    /// Presents the cached user PIN again before a use of the card. Only the card's refusal of the PIN is a wrong PIN.
    virtual void renewUserLoginOnCard(const Blob& pin) { loginUserOnCard(pin); }
    virtual void loginSOOnCard(const Blob& pin) = 0;

    virtual std::unique_ptr<Storage> createPublicKey(Template attributes) = 0;
    virtual std::unique_ptr<Storage> createPrivateKey(Template attributes) = 0;
    virtual std::unique_ptr<Storage> createCertificate(Template attributes) = 0;
    virtual std::unique_ptr<Storage> createData(Template attributes) = 0;
    virtual std::unique_ptr<Storage> createSecretKey(Template attributes) = 0;

    CK_TOKEN_INFO tokenInfo_{};
    Blob userPin_;
    Blob soPin_;
    ObjectList objects_;

private:
    bool hasLoginExpired() const;
    /// Inside a catch: a library error of a card or reader that failed becomes CKR_DEVICE_ERROR, and that, however it
    /// came, leaves the view cut; any other error passes as it is.
    [[noreturn]] void rethrowFailedWrite();

    bool userLoggedIn_ = false;
    bool soLoggedIn_ = false;
    std::chrono::steady_clock::time_point loginTime_;
    std::chrono::seconds pinTimeout_;  // 0 for none.
    bool viewCut_ = false;
};

}  // namespace PKCS11
