/*
 * Carries out the login, PIN, object and search calls of a session on the token that the slot
 * holds at that moment. The methods get the token through getToken, directly or by way of
 * getState, and that call also reopens a session which a change of card had closed. The session
 * state is derived from the read-write flag and the token's logins, and the access checks run
 * before the work starts. Creating, destroying and changing objects goes through the token's
 * writeToCard, and a new object gets its handle in addObject.
 */
#include "pkcs11/front/session.h"

#include "pkcs11/objects/code_names.h"

namespace PKCS11 {
namespace {

/// A refusal whose what-text is the name of its code.
[[noreturn]] void Refuse(CK_RV value, const char* where) {
    throw PKCS11Exception(value, ReturnValueNameOf(value).c_str(), where);
}

bool IsPublic(CK_STATE state) {
    return state == CKS_RO_PUBLIC_SESSION || state == CKS_RW_PUBLIC_SESSION;
}

}  // namespace

Token& Session::getToken() {
    // The flag may be cleared only after this call. The call itself can close this session when it
    // finds another card, and if it throws, closed_ has to keep its value.
    Token& token = slot_.getToken();
    // A change of card closes every session of the slot, and this one goes on with the new token.
    closed_ = false;
    return token;
}

CK_STATE Session::getState() {
    const Token& token = getToken();
    // PKCS#11 has no read-only state for the SO. With the SO logged in, a read-write session gives
    // CKS_RW_SO_FUNCTIONS and a read-only one CKS_RO_PUBLIC_SESSION.
    if (!isReadWrite()) return token.isUserLoggedIn() ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
    if (token.isUserLoggedIn()) return CKS_RW_USER_FUNCTIONS;
    return token.isSOLoggedIn() ? CKS_RW_SO_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
}

void Session::requireReadWrite(const char* where) const {
    if (!isReadWrite()) Refuse(CKR_SESSION_READ_ONLY, where);
}

void Session::requireLogin(const char* what, const char* where) {
    if (!isLoggedIn()) throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN, what, where);
}

void Session::openSession() {
    if (!(flags_ & CKF_SERIAL_SESSION)) {
        throw PKCS11Exception(CKR_SESSION_PARALLEL_NOT_SUPPORTED, "flags not CKF_SERIAL_SESSION",
                              "Session::openSession");
    }
    // The token itself is not needed here. The call fails if there is none, and otherwise clears
    // closed_, which is what makes the session count as open.
    getToken();
}

void Session::close() noexcept {
    // A second close does nothing, so the slot hears of each closing once.
    if (closed_) return;
    abortOperation();
    // The slot is told while closed_ is still false, so a SessionList::count taken during this
    // call has this session among the open ones.
    slot_.onSessionClosed();
    closed_ = true;
}

void Session::refreshState() {
    // An open session does not ask the slot here; a change of card shows at the next getToken.
    if (closed_) getToken();
}

CK_SESSION_INFO Session::getSessionInfo() {
    return {.slotID = slotID_, .state = getState(), .flags = flags_, .ulDeviceError = 0};
}

void Session::login(CK_USER_TYPE userType, const Blob& pin) {
    constexpr auto kWhere = "Session::login";
    const CK_STATE state = getState();
    const Token& token = getToken();
    if (userType == CKU_SO && !isReadWrite()) Refuse(CKR_SESSION_READ_ONLY_EXISTS, kWhere);
    // The token's logins, not this session's state: a read-only session is public while the SO is logged in.
    if ((userType == CKU_SO && token.isUserLoggedIn()) || (userType == CKU_USER && token.isSOLoggedIn())) {
        Refuse(CKR_USER_ANOTHER_ALREADY_LOGGED_IN, kWhere);
    }
    // What is left for this check is a repeated login of the same role, such as CKU_SO in a
    // read-write session while the SO is logged in.
    if (!IsPublic(state)) Refuse(CKR_USER_ALREADY_LOGGED_IN, kWhere);

    if (userType == CKU_SO) return getToken().loginSO(pin);
    if (userType == CKU_USER) return getToken().login(pin);
    // An unknown user type gets this far only in a public session. While the user is logged in, it
    // hears CKR_USER_ALREADY_LOGGED_IN instead.
    throw PKCS11Exception(CKR_USER_TYPE_INVALID, nullptr, kWhere);
}

void Session::logout() {
    if (IsPublic(getState())) Refuse(CKR_USER_NOT_LOGGED_IN, "Session::logout");
    getToken().logout();
}

void Session::initPIN(const Blob& pin) {
    constexpr auto kWhere = "Session::initPIN";
    // Checked before the state, so a read-only session hears CKR_SESSION_READ_ONLY and not that
    // nobody is logged in.
    requireReadWrite(kWhere);
    if (getState() != CKS_RW_SO_FUNCTIONS) Refuse(CKR_USER_NOT_LOGGED_IN, kWhere);
    getToken().initPIN(pin);
}

void Session::setPIN(const Blob& oldPin, const Blob& newPin) {
    requireReadWrite("Session::setPIN");
    Token& token = getToken();
    // Only the SO's own session changes the SO PIN. A read-write session that is public or the
    // user's changes the user PIN, and no login is asked for here.
    getState() == CKS_RW_SO_FUNCTIONS ? token.setSOPIN(oldPin, newPin) : token.setPIN(oldPin, newPin);
}

// Takes ownership of a new object and returns its handle in the token's list. Creating, copying,
// generating and deriving all end here, and a null object is refused before the token is asked.
CK_OBJECT_HANDLE Session::addObject(std::unique_ptr<Storage> object) {
    if (!object) throw PKCS11Exception(CKR_OBJECT_HANDLE_INVALID);
    Token& token = getToken();
    const CK_OBJECT_HANDLE handle = token.getObjectList().add(std::move(object));
    token.syncObjects();
    return handle;
}

CK_OBJECT_HANDLE Session::createObject(Template attributes) {
    constexpr auto kWhere = "Session::createObject";
    if (!TemplateFind(CKA_CLASS, attributes)) Refuse(CKR_TEMPLATE_INCOMPLETE, kWhere);
    Token& token = getToken();
    // Only an object meant for the card needs a read-write session. UnwrapKey passes its completed
    // template through here, so the same rule holds for unwrapped keys.
    if (TemplateIsTrue(CKA_TOKEN, attributes)) requireReadWrite(kWhere);
    return addObject(token.writeToCard([&] { return token.createObject(attributes); }));
}

CK_OBJECT_HANDLE Session::copyObject(CK_OBJECT_HANDLE hObject, Template attributes) {
    constexpr auto kWhere = "Session::copyObject";
    Token& token = getToken();
    requireReadWrite(kWhere);
    requireLogin("CKR_USER_NOT_LOGGED_IN", kWhere);

    auto copy = token.copyObject(token.getObject(hObject), attributes);
    if (!copy) {
        throw PKCS11Exception(CKR_VENDOR_DEFINED, "token->copyObject(...) did not create an object",
                              "Session::copyObject(...)");
    }
    // Done before the copy gets a handle: if an attribute is refused, the copy is freed and the
    // object list has no entry for it.
    if (!attributes.empty()) copy->setAttributeValue(attributes);
    return addObject(std::move(copy));
}

void Session::destroyObject(CK_OBJECT_HANDLE hObject) {
    constexpr auto kWhere = "Session::destroyObject";
    Token& token = getToken();
    Storage& object = token.getObject(hObject);
    // A session object can be destroyed in a read-only session, but the login below is required
    // for both sorts.
    if (object.isToken()) requireReadWrite(kWhere);
    requireLogin("CKR_USER_NOT_LOGGED_IN", kWhere);
    // The session shows what a new reading of the card shows: an object that the card has lost goes, even where the
    // caller hears of a failure, and so do those that the card deleted with it, as a public key with its private key.
    try {
        token.writeToCard([&] { object.destroy(); });
    } catch (...) {
        token.getObjectList().dropLost();
        throw;
    }
    token.getObjectList().take(hObject);
    token.getObjectList().dropLost();
}

CK_ULONG Session::getObjectSize(CK_OBJECT_HANDLE hObject) {
    return getToken().getObject(hObject).getSize();
}

void Session::getAttributeValue(CK_OBJECT_HANDLE hObject, std::span<CK_ATTRIBUTE> attributes) {
    getToken().getObject(hObject).getAttributeValue(attributes);
}

void Session::setAttributeValue(CK_OBJECT_HANDLE hObject, Template attributes) {
    constexpr auto kWhere = "Session::setAttributeValue";
    Token& token = getToken();
    Storage& object = token.getObject(hObject);
    // The object decides: attributes of a session object can be changed in a read-only session
    // too.
    if (object.isToken()) requireReadWrite(kWhere);
    if (!object.isModifiable()) Refuse(CKR_ATTRIBUTE_READ_ONLY, kWhere);
    token.writeToCard([&] { object.setAttributeValue(attributes); });
}

void Session::findObjectsInit(Template attributes) {
    getToken();  // As every call: it revives a session that a change of card closed.
    // The object list is brought up to date before the search is set up, and findObjects then
    // reads from that list.
    slot_.getListingToken().syncObjects();
    search_.findInit(attributes);
}

size_t Session::findObjects(std::span<CK_OBJECT_HANDLE> found) {
    // The login is looked up at each call and not kept from findObjectsInit, so a logout between
    // two calls counts from the next one.
    return search_.findObjects(getToken().getObjectList(), found, isLoggedIn());
}

void Session::findObjectsFinal() {
    getToken();
    search_.findFinal();
}

}  // namespace PKCS11
