// Reading the structure, and access to what was read.

#include "lib/pkcs15/pkcs15_token.h"

#include <algorithm>

#include "lib/cards/encoding/card_values.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

template <class Object>
std::shared_ptr<Object> ObjectAt(const PKCS15Directory<Object>& directory, size_t index, const char* where) {
    // The index is checked before At is called, and `where` names the public accessor, so the
    // error shows which call was given the bad index.
    if (index >= directory.GetObjectCount()) throw Exception("Position out of range", where);
    return directory.At(index);
}

template <class Directory>
void Load(Directory& directory, const Blob& body) {
    // The directory is blank before Import runs, so nothing of an earlier reading can mix with the
    // new content.
    directory = {};
    directory.Import(body);
}

}  // namespace

// The layout is copied, but its string_views, such as className, still point at the caller's
// characters, which have to outlive the token.
PKCS15Token::PKCS15Token(ISCardOS& cardOS, const PKCS15Layout& layout)
    : SCardToken(cardOS), layout_(layout), applicationId_(hex2blob(kApplicationId)) {}

void PKCS15Token::Fail(std::string_view what, std::string_view operation) const {
    throw SmartcardException(what, std::string(layout_.className).append("::").append(operation));
}

void PKCS15Token::SelectPKCS15Application() {
    GetCardOS().SelectFile(SelectType::Application, applicationId_);
}

void PKCS15Token::ReadPKCS15Structure() {
    const Lock lock(lock_);
    const Blob tokenInfo = ReadTokenInfoFile();
    // From here on GetTokenInfo is not null, even where ReadFile passed over an error and gave no
    // content.
    tokenInfo_.emplace().Import(tokenInfo);
    // The ODF has to be loaded before the directories below, since ReadDF and ReadAODFFile look up
    // their paths in oDF_.
    Load(oDF_, ReadODFFile());
    Load(cDF_, ReadCDFFile());
    Load(aODF_, ReadAODFFile());
    Load(prKDF_, ReadPrKDFFile());
    Load(puKDF_, ReadPuKDFFile());
    Load(sKDF_, ReadSKDFFile());
    Load(dODF_, ReadDODFFile());
    // The PINs are made from aODF_ and the keys from the key directories, so both steps come after
    // the loading.
    CreatePINs();
    CreateTokenKeys();
}

Blob PKCS15Token::ReadTokenInfoFile() {
    // This is a bare file id and not a full path: it is found because ReadFileOrThrow selects the
    // application first.
    return ReadFile(short2blob(kTokenInfoFile));
}

Blob PKCS15Token::ReadODFFile() {
    return ReadFile(short2blob(kODFFile));
}

Blob PKCS15Token::ReadAODFFile() {
    // GetAODFPath throws where the ODF has no path, so hasPath is asked first and such a token
    // simply gets no PINs. Since this goes through ReadFile and not ReadDF, an error passed over
    // here leaves nothing in readErrors_.
    return oDF_.GetEntry(DirectoryKind::AODF).hasPath ? ReadFile(GetAODFPath()) : Blob();
}

Blob PKCS15Token::ReadFile(const Blob& path, const ReadEnough& end) {
    const Guard guard(*this);
    // It is assigned only once the whole read has succeeded, so an error that is passed over
    // leaves it empty, not half filled.
    Blob content;
    // A file of the structure that the card does not give names nothing; one that the card fails to give is no answer.
    TolerateAnswers([&] { content = ReadFileOrThrow(path, end); });
    return content;
}

Blob PKCS15Token::ReadFileOrThrow(const Blob& path, const ReadEnough& end) {
    const Guard guard(*this);
    // The application is selected anew for each read, so the path does not depend on what an
    // earlier command left selected.
    SelectPKCS15Application();
    return GetCardOS().ReadBinaryUntil(path, end);
}

Blob PKCS15Token::ReadValueFileContent(const Blob& path, const ReadEnough& end) {
    if (path.empty()) return {};  // A value of no bytes has no file.
    try {
        return ReadFileOrThrow(path, end);
    } catch (const SmartcardException& error) {
        if (!HoldsNoReadableValue(error)) throw;  // Only a missing or closed file holds no value to give.
    }
    return {};
}

Blob PKCS15Token::ReadDF(DirectoryKind kind) {
    const Blob& path = oDF_.GetEntry(kind).path.efidOrPath;
    // A path too short to hold a file id counts as an empty directory, not as a failed read: no
    // error is kept, and RequireRead does not throw for it.
    if (path.size() < kFileIdSize) return {};
    const Guard guard(*this);
    // The order of the handlers matters: PartlyReadDirectory is itself an Exception, so behind the
    // last handler it would lose the entries that were read.
    try {
        return ReadDirectoryBody(path);
    } catch (const PartlyReadDirectory& partly) {
        ThrowDeviceFailure(partly.error);
        readErrors_[kind] = partly.error;
        return partly.body;
    } catch (const SmartcardException& error) {
        // What the card answered opens the token with what it gave; a write of that directory throws it first.
        if (IsDeviceFailure(error)) throw;
        if (!IsMissingFile(error)) readErrors_[kind] = std::current_exception();
    } catch (const Exception&) {
        // Not a failure of the card or reader, which are SmartcardExceptions: the token opens without it, as above.
        readErrors_[kind] = std::current_exception();
    }
    return {};
}

void PKCS15Token::RequireRead(DirectoryKind kind) const {
    // The error is not removed when it is thrown, so each later call for the same directory throws
    // it again, with its original type and content.
    if (const auto error = readErrors_.find(kind); error != readErrors_.end()) std::rethrow_exception(error->second);
}

void PKCS15Token::CreatePINs() {
    size_t index = 0;
    for (const auto& object : aODF_.GetObjects()) {
        const PKCS15PinAttributes* attributes = object->GetPinAttributes();
        // MakePIN dereferences the result of ReferenceByte without a check, so an object without a
        // reference has to be left out here.
        if (attributes && !attributes->pinReference.empty()) {
            if (auto pin = MakePIN(object->label, *attributes, index)) pins_.push_back(std::move(pin));
        }
        // Objects that gave no PIN are counted too, so the index fits GetPinAttributes: with a PIN
        // only at position 1 of the AODF, MakePIN gets 1, not 0.
        ++index;
    }
}

bool PKCS15Token::NamesSOPin(const Blob& label) {
    // The word may stand anywhere in the label, but only in capitals: "SO PIN" fits, "so pin" does
    // not.
    const auto holds = [&](std::string_view word) { return AsText(label).find(word) != std::string_view::npos; };
    return holds("SO") || holds("PUK");
}

std::unique_ptr<ITokenPIN> PKCS15Token::MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t /*index*/) {
    const PinKind kind = NamesSOPin(label) ? PinKind::SO : PinKind::User;
    return std::make_unique<SCardPIN>(*this, kind, pin_flag::All, *ReferenceByte(pin.pinReference));
}

PKCS15PinAttributes* PKCS15Token::GetPinAttributes(size_t index) const {
    // Unlike ObjectAt, an index past the end gives null instead of an exception. The pointer leads
    // into an object that aODF_ holds and must not be used after that object has gone.
    return index < aODF_.GetObjectCount() ? aODF_.At(index)->GetPinAttributes() : nullptr;
}

SizeRange PKCS15Token::GetPinLengths(size_t object) const {
    const PKCS15PinAttributes* pin = GetPinAttributes(object);
    if (!pin) return {};
    const auto firstByte = [](const Blob& length) -> size_t { return length.empty() ? 0 : length.front(); };
    // With a minLength of 04, no maxLength and a storedLength of 08, the range is 4 to 8.
    return {firstByte(pin->minLength), firstByte(pin->maxLength.empty() ? pin->storedLength : pin->maxLength)};
}

std::string PKCS15Token::GetProfileName() {
    const Lock lock(lock_);
    // The name is made once and then kept; an empty string means that it has not been made yet.
    if (profileName_.empty()) {
        const bool hasLabel = tokenInfo_ && !tokenInfo_->label.empty();
        profileName_ = hasLabel ? blob2string(tokenInfo_->label) : GetCardOS().GetName() + " PKCS15 profile";
        // Some installers end the label with a zero byte, which is no part of the name.
        profileName_.erase(std::find(profileName_.begin(), profileName_.end(), '\0'), profileName_.end());
    }
    return profileName_;
}

std::shared_ptr<const PKCS15PrivateKeyObject> PKCS15Token::GetPKCS15PrKeyObj(size_t index) const {
    return ObjectAt(prKDF_, index, "PKCS15Token::GetPKCS15PrKeyObj");
}

std::shared_ptr<const PKCS15PrivateKeyObject> PKCS15Token::GetPKCS15PuKeyObj(size_t index) const {
    // Public keys have the same class as private ones here, so only the directory an object comes
    // from tells which it is.
    return ObjectAt(puKDF_, index, "PKCS15Token::GetPKCS15PuKeyObj");
}

std::shared_ptr<const PKCS15SecretKeyObject> PKCS15Token::GetPKCS15SecretKeyObj(size_t index) const {
    return ObjectAt(sKDF_, index, "PKCS15Token::GetPKCS15SecretKeyObj");
}

std::shared_ptr<const PKCS15CertificateObject> PKCS15Token::GetPKCS15CertObj(size_t index) const {
    return ObjectAt(cDF_, index, "PKCS15Token::GetPKCS15CertObj");
}

std::shared_ptr<const PKCS15CertificateObject> PKCS15Token::GetPKCS15TrustedCertObj(size_t index) const {
    // A missing directory gives null, but an index past the end of one that is there still throws.
    return trustedCDF_ ? ObjectAt(*trustedCDF_, index, "PKCS15Token::GetPKCS15TrustedCertObj") : nullptr;
}

std::shared_ptr<const PKCS15DataObject> PKCS15Token::GetPKCS15DataObj(size_t index) const {
    return ObjectAt(dODF_, index, "PKCS15Token::GetPKCS15DataObj");
}

Blob PKCS15Token::GetODFentryPath(DirectoryKind kind) const {
    const PKCS15PathOrObjects& entry = oDF_.GetEntry(kind);
    // PKCS#15 lets an ODF entry hold the objects themselves instead of a path, and such an entry
    // has no EF to name.
    if (!entry.hasPath) throw Exception("No EF path in ODF", "PKCS15Token::GetODFentryPath");
    return entry.path.efidOrPath;
}

size_t PKCS15Token::GetValueSize(const PKCS15CommonObjectAttributes& object) const {
    constexpr size_t kMaxLengthBytes = 4;
    const auto* withValue = dynamic_cast<const PKCS15ValueObject*>(&object);
    // The second cast takes out keys, which may have a path as well but are not values in this
    // sense.
    const bool isValue = withValue && !dynamic_cast<const PKCS15KeyObject*>(&object);
    if (!layout_.sizesOnlyValues) return isValue ? blob2uint(withValue->path().length) : 0;
    if (!isValue) throw Exception("Wrong object", std::string(layout_.className).append("::GetValueSize"));
    const Blob& length = withValue->path().length;
    // The size is checked before the conversion: a length of four bytes is still read, while one
    // of five gives 0, the same as no recorded length.
    return length.size() <= kMaxLengthBytes ? blob2long(length) : 0;
}

SizeRange PKCS15Token::GetUserPinLengths() {
    // Only the position in the AODF counts here, not the label by which MakePIN tells the kinds
    // apart: object 0 is taken for the user's PIN and object 1, below, for the security officer's.
    return layout_.pinLengthsByPosition ? GetPinLengths(0) : SCardToken::GetUserPinLengths();
}

SizeRange PKCS15Token::GetSOPinLengths() {
    return layout_.pinLengthsByPosition ? GetPinLengths(1) : SCardToken::GetSOPinLengths();
}

}  // namespace tul
