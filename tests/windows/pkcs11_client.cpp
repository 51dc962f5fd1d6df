// A small PKCS#11 client, as a Windows application is one: it loads the module by its path, takes its function list,
// signs with the simulated card's key and writes the signature and the certificate, which OpenSSL checks on Linux.
// Then it has the card pulled and put back through files in FOLDER, which the script that runs it watches, and checks
// that the module has left no thread behind once it is finalised and unloaded.
//
//     pkcs11_client MODULE FOLDER

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#include <winscard.h>

#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string folder;
int failures = 0;

void Check(bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
    if (!condition) ++failures;
}

void Require(CK_RV result, const char* what) {
    Check(result == CKR_OK, what);
    if (result != CKR_OK) {
        std::printf("     result 0x%lx\n", static_cast<unsigned long>(result));
        std::exit(1);
    }
}

/// The threads of this process.
int CountThreads() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{.dwSize = sizeof entry};
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

void WriteFile(const std::string& name, const std::vector<CK_BYTE>& bytes) {
    std::ofstream(folder + "\\" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// Asks the script to pull or insert the card, and waits until it has.
void AskScript(const std::string& request) {
    WriteFile(request, {});
    const std::string done = folder + "\\" + request + ".done";
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
}

/// Waits until the stand-in reader has the card that cardsim serves.
bool AwaitCard() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
    const wchar_t reader[] = L"Simulated reader 0";
    SCARD_READERSTATEW state{.szReader = reader};
    bool present = false;
    // A minute at most: a machine busy with other work may keep cardsim and Wine a while.
    for (int tries = 0; tries < 1200 && !present; ++tries) {
        SCardGetStatusChangeW(context, 0, &state, 1);
        present = state.dwEventState & SCARD_STATE_PRESENT;
        if (!present) Sleep(50);
    }
    SCardReleaseContext(context);
    return present;
}

std::vector<CK_BYTE> Attribute(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    if (p11->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return {};
    std::vector<CK_BYTE> value(attribute.ulValueLen);
    attribute.pValue = value.data();
    p11->C_GetAttributeValue(session, object, &attribute, 1);
    return value;
}

CK_OBJECT_HANDLE FindOne(CK_FUNCTION_LIST* p11, CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass) {
    CK_ATTRIBUTE pattern{CKA_CLASS, &objectClass, sizeof objectClass};
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    CK_ULONG found = 0;
    p11->C_FindObjectsInit(session, &pattern, 1);
    p11->C_FindObjects(session, &object, 1, &found);
    p11->C_FindObjectsFinal(session);
    return found == 1 ? object : CK_INVALID_HANDLE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pkcs11_client MODULE FOLDER\n");
        return 2;
    }
    folder = argv[2];
    Check(AwaitCard(), "the reader has the card");
    const int threadsBefore = CountThreads();

    const HMODULE module = LoadLibraryA(argv[1]);
    Check(module != nullptr, "LoadLibrary loads the module");
    if (!module) return 1;
    const auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(GetProcAddress(module, "C_GetFunctionList")));
    Check(getFunctionList != nullptr, "the module exports C_GetFunctionList");
    CK_FUNCTION_LIST* p11 = nullptr;
    Require(getFunctionList(&p11), "C_GetFunctionList");
    Check(sizeof(CK_ULONG) == 4, "CK_ULONG has 4 bytes");
    Require(p11->C_Initialize(nullptr), "C_Initialize");
    Check(CountThreads() > threadsBefore, "the module watches the reader on threads of its own");

    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    Require(p11->C_GetSlotList(CK_TRUE, slots, &count), "C_GetSlotList");
    Check(count == 1, "one slot has a token");
    CK_TOKEN_INFO token{};
    Require(p11->C_GetTokenInfo(slots[0], &token), "C_GetTokenInfo");
    std::printf("     token \"%.32s\", model \"%.16s\"\n", token.label, token.model);
    // The label that prepare-card gives the pkcs15 card, padded with blanks.
    const std::string label(reinterpret_cast<const char*>(token.label), sizeof token.label);
    Check(label == std::string("Demo card").append(sizeof token.label - 9, ' '), "the token is the prepared card");

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    Require(p11->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
            "C_OpenSession");
    CK_UTF8CHAR pin[] = "123456";
    Require(p11->C_Login(session, CKU_USER, pin, 6), "C_Login with 123456");
    const CK_OBJECT_HANDLE key = FindOne(p11, session, CKO_PRIVATE_KEY);
    const CK_OBJECT_HANDLE certificate = FindOne(p11, session, CKO_CERTIFICATE);
    Check(key != CK_INVALID_HANDLE && certificate != CK_INVALID_HANDLE, "the token has a key and its certificate");

    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = "signed under Wine";
    Require(p11->C_SignInit(session, &mechanism, key), "C_SignInit");
    std::vector<CK_BYTE> signature(512);
    CK_ULONG length = static_cast<CK_ULONG>(signature.size());
    Require(p11->C_Sign(session, data, sizeof data - 1, signature.data(), &length), "C_Sign");
    signature.resize(length);
    WriteFile("signature", signature);
    WriteFile("certificate.der", Attribute(p11, session, certificate, CKA_VALUE));
    WriteFile("data", std::vector<CK_BYTE>(data, data + sizeof data - 1));

    // As on Linux: an operation that the card's removal interrupted is gone, and the session outlives the card
    // without its login.
    Require(p11->C_SignInit(session, &mechanism, key), "C_SignInit before the card is pulled");
    AskScript("pull");
    CK_SLOT_ID changed = 99;
    Require(p11->C_WaitForSlotEvent(0, &changed, nullptr), "C_WaitForSlotEvent sees the removal");
    Check(changed == slots[0], "the event names the slot");
    CK_SLOT_INFO slot{};
    Require(p11->C_GetSlotInfo(slots[0], &slot), "C_GetSlotInfo");
    Check(!(slot.flags & CKF_TOKEN_PRESENT), "the slot has no token");
    Check(p11->C_GetTokenInfo(slots[0], &token) == CKR_TOKEN_NOT_PRESENT, "C_GetTokenInfo: CKR_TOKEN_NOT_PRESENT");

    AskScript("insert");
    Require(p11->C_WaitForSlotEvent(0, &changed, nullptr), "C_WaitForSlotEvent sees the insertion");
    Require(p11->C_GetSlotInfo(slots[0], &slot), "C_GetSlotInfo");
    Check(slot.flags & CKF_TOKEN_PRESENT, "the token is back");
    length = static_cast<CK_ULONG>(signature.size());
    Check(p11->C_Sign(session, data, sizeof data - 1, signature.data(), &length) == CKR_DEVICE_REMOVED,
          "the interrupted signature: CKR_DEVICE_REMOVED");
    CK_SESSION_INFO info{};
    Require(p11->C_GetSessionInfo(session, &info), "C_GetSessionInfo");
    Check(info.state == CKS_RW_PUBLIC_SESSION, "the session is back, logged out");

    Require(p11->C_Finalize(nullptr), "C_Finalize");
    Check(FreeLibrary(module), "FreeLibrary");
    Check(CountThreads() == threadsBefore, "no thread of the module is left");
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
