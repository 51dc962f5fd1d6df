// The plusID device's files and data objects.

#include "lib/os/plusid/plusid60_os.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/card_files.h"
#include "platform/clock.h"

namespace tul {
namespace {

constexpr auto kSelectMF = iso7816::kSelectFileNoResponse;
constexpr auto kSelectDF = iso7816::kSelectChildDfNoResponse;
// The root and an EF share one header; the difference is the data field, which SelectMF leaves out
// and SelectEF fills with a file id.
constexpr auto kSelectEF = iso7816::kSelectFileNoResponse;
constexpr auto kCurrentEFInformation = "80A8FFFF";
// The two FF bytes are the offset, which UpdateBinaryPart overwrites.
constexpr auto kUpdateBinary = "00d6ffff";
using iso7816::kActivateFile;
using iso7816::kCreateFile;
using iso7816::kDeleteFile;
constexpr auto kGetData = "00cb0000";
constexpr auto kPutData = "00db0000";
// Differs from kPutData in the class byte alone: 10 says that more pieces of the same object
// follow, 00 closes the chain.
constexpr auto kPutDataChained = "10db0000";
constexpr uint8_t kTagList = 0x5C;
constexpr uint8_t kSizeTag = 0x80;
constexpr size_t kMaxSizeBytes = 4;
constexpr size_t kReadPiece = 256;
constexpr size_t kUpdatePiece = 127;
constexpr size_t kDataPiece = 255;
constexpr auto kRetryPause = std::chrono::milliseconds(1000);
/// Identifiers from C000 on are the device's own.
constexpr uint8_t kSpecialFiles = 0xC0;

// The FCPs of DFs: the file id goes at bytes 12 and 13 of the command.
constexpr auto kCreateDFWithRules =
    "00e000003562338201388302ffff8a0101ab278001109000800106a008a406830101950108800141a010a406830100950108a40683010195"
    "0108";
constexpr auto kCreateDFWithoutRules = "00e000000c620a8201388302ffff8a0101";
constexpr auto kCreateProfileDF =
    "00e00000426240820138830220008a0101ab348001109000800106a008a406830101950108800140a008a406830100950108800101a010a4"
    "06830100950108a406830101950108";
// One index serves the three templates because they are laid out alike up to the file id; a
// template with another element ahead of tag 83 would need its own.
constexpr size_t kDFIdAt = 12;

// Cuts a path down to its last file id. Selecting and creating by path therefore works in the
// current DF, and the directories on the way have to be selected beforehand, as SelectDFPath does.
Blob LastTwo(const Blob& fileId) {
    return pkcs15::LastFileId(fileId);
}

Blob WithId(std::string_view command, const Blob& fileId) {
    Blob apdu = hex2blob(command);
    const Blob id = LastTwo(fileId);
    apdu[kDFIdAt] = id[0];
    apdu[kDFIdAt + 1] = id[1];
    return apdu;
}

void Pause() {
    platform::Clock::Get().Sleep(kRetryPause);
}

/// TLV of a tag of one or more bytes and a value of up to 127 bytes.
Blob Element(const Blob& tag, const Blob& value) {
    // The length is a single byte, and from 128 on BER would read it as the start of a longer
    // length field. Tag 5C with the value 7F 49 gives 5C 02 7F 49.
    return tag + Blob{static_cast<uint8_t>(value.size())} + value;
}

/// An expanded rule: the commands of an 8C entry, and its condition.
BERCoder Rule(uint8_t listTag, std::string_view commands) {
    return BERCoder(listTag, hex2blob(commands));
}

// Builds an A0 template, in which fulfilling one of the listed conditions is enough. The
// references 00 and 01 give A0 10 { A4 06 { 83 01 00, 95 01 08 }, A4 06 { 83 01 01, 95 01 08 } },
// the form that also ends the DF templates above.
BERCoder PinCondition(std::initializer_list<uint8_t> references) {
    BERCoder any(0xA0);
    for (const uint8_t reference : references) {
        any.append(ber::Constructed(0xA4, BERCoder(0x83, Blob{reference}), BERCoder(0x95, Blob{0x08})));
    }
    return any;
}

}  // namespace

std::unique_ptr<ISCardOS> CreatePlusID60OS(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<PlusID60OS>(std::move(access));
}

PlusID60OS::PlusID60OS(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

Blob PlusID60OS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("Not implemented", "PlusID60OS::AgreeKey");
}

// Sends a command and gathers an answer that comes in several pieces. A refusal of the command
// itself is handed back in status, so callers have to test it; trouble while fetching further
// pieces throws.
Blob PlusID60OS::SendDevice(const Blob& apdu, StatusWord& status) {
    ISCardAccess& card = GetCardAccess();
    Blob collected;
    status = card.SendCard(apdu, collected);
    // Under T=0 a device asks for the Le that it wants.
    if (sw::IsWrongLe(status) && (apdu.size() == 4 || apdu.size() == 5)) {
        // Status 6C 20 to 80A8FFFF leads to 80A8FFFF20. This is limited to commands of 4 or 5
        // bytes because in a longer one the fifth byte is the length of its data and can't be
        // replaced.
        Blob again = apdu.slice(0, 4) + Blob{sw::SW2(status)};
        status = card.SendCard(again, collected);
    }
    while (sw::HasMoreData(status)) {
        const Blob command = hex2blob(iso7816::kGetResponse) + Blob{sw::SW2(status)};
        // An SW2 of 00 stands for 256 bytes, not for none.
        const size_t expected = sw::SW2(status) == 0 ? kReadPiece : sw::SW2(status);
        Blob piece;
        status = card.SendCard(command, piece);
        // A device that fails the command gives no piece, which says nothing of the answer's length.
        ThrowCardFailure(status, "response from card failed", "PlusID60OS::Send");
        // A piece of another length would leave a gap in the collected answer, which the parsers
        // of the callers could take for a whole one.
        if (piece.size() != expected) throw LogicalException("response from card incomplete", "PlusID60OS::Send");
        collected += piece;
    }
    return collected;
}

void PlusID60OS::SelectMF() {
    Require(GetCardAccess().SendAPDU(hex2blob(kSelectMF)), "selecting root directory failed", "PlusID60OS::SelectMF");
}

// Repeats a refused selection up to the given number of attempts, with a second between them, and
// reports the last status. Exceptions from the card access are not caught, so they end the
// attempts at once.
void PlusID60OS::Select(std::string_view header, const Blob& fileId, int attempts, std::string_view what,
                        std::string_view where) {
    StatusWord status = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) Pause();
        status = GetCardAccess().SendAPDU(hex2blob(header), LastTwo(fileId));
        if (sw::IsSuccess(status)) return;
    }
    throw SmartcardException(what, where, status);
}

void PlusID60OS::SelectDF(const Blob& fileId, int attempts) {
    Select(kSelectDF, fileId, attempts, "change directory failed", "PlusID60OS::SelectDF");
}

void PlusID60OS::SelectDF(uint16_t fileId, int attempts) {
    SelectDF(short2blob(fileId), attempts);
}

void PlusID60OS::SelectEF(const Blob& fileId, int attempts) {
    Select(kSelectEF, fileId, attempts, "select EF failed", "PlusID60OS::SelectEF");
}

void PlusID60OS::SelectEF(uint16_t fileId, int attempts) {
    SelectEF(short2blob(fileId), attempts);
}

void PlusID60OS::SelectDFPath(const Blob& path) {
    constexpr size_t kStep = pkcs15::kFileIdSize;
    if (path.size() < 2 * kStep) return;
    // Selects each directory from the one before it and stops ahead of the last id, which is the
    // file itself: a path of three ids makes two selections and leaves the third for SelectEF. A
    // path of a single id returns above without a command.
    for (size_t at = 0; at + kStep < path.size(); at += kStep) SelectDF(path.slice(at, kStep), 1);
}

// Asks about whichever file is selected, so SelectEF has to come directly before it. The first
// primitive element with tag 80 decides: a value of 02 00 means 512 bytes. Without such an element
// the size is 0, and ReadBinary returns an empty content.
size_t PlusID60OS::GetCurrentEFSize() {
    StatusWord status = 0;
    const Blob answer = SendDevice(hex2blob(kCurrentEFInformation), status);
    if (!sw::IsSuccess(status))
        throw SmartcardException("current EF info failed", "PlusID60OS::GetEFInformation", status);
    const BERCoder information = BERCoder::Decode(answer);
    for (const BERCoder& element : information[0]) {
        if (element.isConstructed() || element.getTag().FirstOctet() != kSizeTag) continue;
        const Blob& size = element.getValue();
        if (size.size() > kMaxSizeBytes) {
            throw SmartcardException("file size too large (more than 4 bytes in a length variable)",
                                     "PlusID60OS::ReadPublicKeyObj");
        }
        return blob2long(size);
    }
    return 0;
}

Blob PlusID60OS::ReadBinary(uint16_t fileId) {
    return ReadBinary(short2blob(fileId));
}

// Reads by the size the device reports, using the length of the content so far as the next offset.
// A file of 600 bytes takes reads of 256, 256 and 88.
Blob PlusID60OS::ReadBinary(const Blob& path) {
    SelectEF(path, 1);
    size_t remaining = GetCurrentEFSize();
    Blob content;
    const auto read = [&](size_t length, std::string_view what) {
        // A length byte of 00 asks for 256 bytes. The loop below passes 0 for that, and a tail of
        // exactly 256 turns into 0 in the cast, so both come out right.
        const Blob command = iso7816::ReadBinary(static_cast<uint16_t>(content.size()), static_cast<uint8_t>(length));
        StatusWord status = 0;
        const Blob piece = SendDevice(command, status);
        // A device that answers success without data would be asked for ever.
        if (!sw::IsSuccess(status) || piece.empty() || piece.size() > remaining) {
            throw SmartcardException(what, "PlusID60OS::ReadBinary", status);
        }
        content += piece;
        // Can't wrap below zero, since a piece longer than the rest has thrown above.
        remaining -= piece.size();
    };
    while (remaining > kReadPiece) read(0, "reading binary body part failed");
    if (remaining > 0) read(remaining, "reading binary tail part failed");
    return content;
}

// Writes to the file that is already selected. The offset goes in high byte first: 0x017F becomes
// 01 7F.
void PlusID60OS::UpdateBinaryPart(const Blob& data, uint16_t offset) {
    Blob header = hex2blob(kUpdateBinary);
    header[2] = static_cast<uint8_t>(offset >> 8);
    header[3] = static_cast<uint8_t>(offset);
    const StatusWord status = GetCardAccess().SendAPDU(header, data);
    if (!sw::IsSuccess(status)) throw SmartcardException("write file error", "PlusID60OS::UpdateBinaryPart", status);
}

void PlusID60OS::UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) {
    UpdateBinary(short2blob(fileId), data, offset);
}

void PlusID60OS::UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) {
    // Empty data returns before the selection, so such a call neither checks that the file exists
    // nor changes what is selected.
    if (data.empty()) return;
    SelectEF(path, 1);
    // 300 bytes at offset 0 go out as 127, 127 and 46 bytes at offsets 0, 127 and 254. A failure
    // part way leaves the earlier pieces written.
    for (size_t done = 0; done < data.size(); done += kUpdatePiece) {
        UpdateBinaryPart(data.slice(done, std::min(kUpdatePiece, data.size() - done)),
                         static_cast<uint16_t>(offset + done));
    }
}

void PlusID60OS::WriteEF(const Blob& fileId, const Blob& data, bool isPrivate) {
    try {
        DeleteEF(fileId);
    } catch (const Exception&) {
        // A file that is not there needs no deleting; one that stays makes the CREATE FILE after it fail.
    }
    // The file is made anew, so nothing of a longer old content stays behind. CreateEF fills it
    // with zeros, and an interruption before the next line leaves it that way.
    CreateEF(fileId, pkcs15::FileSize(data.size()), isPrivate);
    UpdateBinary(fileId, data, 0);
}

void PlusID60OS::WriteEF(uint16_t fileId, const Blob& data, bool isPrivate) {
    WriteEF(short2blob(fileId), data, isPrivate);
}

void PlusID60OS::CreateDF(uint16_t fileId, bool withAccessRules, bool activate) {
    const Blob command = WithId(withAccessRules ? kCreateDFWithRules : kCreateDFWithoutRules, short2blob(fileId));
    const StatusWord status = GetCardAccess().SendAPDU(command);
    if (!sw::IsSuccess(status)) throw SmartcardException("Create DF error", "plusIDOS::CreateDF", status);
    // Without activation the DF stays as CREATE FILE left it. If the activation below fails, the
    // DF already exists although the call throws.
    if (!activate) return;
    const StatusWord activated = GetCardAccess().SendAPDU(hex2blob(kActivateFile));
    if (!sw::IsSuccess(activated)) throw SmartcardException("Activate DF error", "plusIDOS::CreateDF", activated);
}

void PlusID60OS::CreateProfileDF(uint16_t fileId) {
    const StatusWord status = GetCardAccess().SendAPDU(WithId(kCreateProfileDF, short2blob(fileId)));
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Create profile DF failed", "plusIDOS::CreateProfileDF", status);
    }
}

void PlusID60OS::CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) {
    CreateEF(short2blob(fileId), size, isPrivate);
}

void PlusID60OS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    // The low byte is the read level and the high byte the write level: 0x0100 is free to read and
    // needs a PIN to write, 0x0101 needs it for both. The cast picks the overload with access
    // levels; a plain int would fit bool and uint16_t equally well and not compile.
    CreateEF(fileId, size, static_cast<uint16_t>(isPrivate ? 0x0101 : 0x0100));
    ActivateFile();
}

// Turns the two access levels into the file's expanded rules, creates the file and fills it with
// zeros. It doesn't activate the file; the overload taking isPrivate does that afterwards.
void PlusID60OS::CreateEF(const Blob& path, uint16_t size, uint16_t access) {
    const Blob fileId = LastTwo(path);
    // The test holds when the two top bits are set, so C040 is refused and 5031 passes. Key files
    // lie in the refused range and are created from their own templates.
    if ((fileId[0] & kSpecialFiles) == kSpecialFiles) {
        throw LogicalException("CreateEF does not support creation of special files", "PlusID60OS::CreateEF");
    }
    const uint8_t read = access & 0xFF;
    const uint8_t write = access >> 8;

    BERCoder rules(0xAB);
    // Each command in a rule is a pair of class and instruction bytes. Selecting and asking for
    // file information are open at every level; level 0 adds reading, or updating and deleting, to
    // the same list, and the empty element 90 after it means always.
    std::string always = "00a480a8";
    if (read == 0) always += "00b000b1";
    if (write == 0) always += "00d600e4";
    rules.append(Rule(0x8C, always));
    rules.append(BERCoder(0x90));
    // For 0x0101 this rule lists 00B0, 00B1 and 00D6 under reference 01; for 0x0100 it lists 00D6
    // alone, because reading is already open.
    if (read == 1 || write == 1) {
        rules.append(Rule(0x8C, std::string(read == 1 ? "00b000b1" : "") + (write == 1 ? "00d6" : "")));
        rules.append(PinCondition({0x01}));
    }
    // Deleting has its own rule because it also accepts reference 00. Write level 2 leaves
    // deleting to 00 alone and puts updating in no rule.
    if (write == 1 || write == 2) {
        rules.append(Rule(0x8C, "00e4"));
        rules.append(write == 1 ? PinCondition({0x00, 0x01}) : PinCondition({0x00}));
    }
    BERCoder fcp(0x62);
    // A size of 0 leaves out the size element, and the filling at the end is skipped as well.
    if (size != 0) fcp.append(BERCoder(0xC0, short2blob(size)));
    fcp.append(BERCoder(0x82, Blob{0x01}));
    fcp.append(BERCoder(0x83, fileId));
    fcp.append(BERCoder(0x8A, Blob{0x01}));
    fcp.append(std::move(rules));

    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kCreateFile), fcp.Export());
    if (!sw::IsSuccess(status)) throw SmartcardException("Create EF error", "plusIDOS::CreateEF", status);
    // GetTokenProfileType relies on these zeros to tell a file that was created from one that was
    // written. UpdateBinary also selects the new file, which is thus the current one when
    // ActivateFile follows.
    if (size != 0) UpdateBinary(path, Blob(size, 0x00), 0);
}

// Carries no file id: it acts on the current file, so it has to follow the creation or selection
// of that file.
void PlusID60OS::ActivateFile() {
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kActivateFile));
    if (!sw::IsSuccess(status)) throw SmartcardException("Activate EF error", "plusIDOS::CreateEF", status);
}

void PlusID60OS::DeleteEF(uint16_t fileId) {
    DeleteEF(short2blob(fileId));
}

void PlusID60OS::DeleteEF(const Blob& fileId) {
    // DELETE FILE names no file either. A failed selection throws here, which keeps the command
    // from reaching whatever was selected before.
    SelectEF(fileId, 1);
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kDeleteFile));
    if (!sw::IsSuccess(status)) throw SmartcardException("Delete EF error", "PlusID60OS::DeleteEF", status);
}

void PlusID60OS::DeleteDF(uint16_t fileId) {
    // The DF is looked up as a child of the current one, so the caller has to select its parent
    // first.
    SelectDF(fileId, 1);
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kDeleteFile));
    if (!sw::IsSuccess(status)) throw SmartcardException("Delete DF error", "PlusID60OS::DeleteDF", status);
}

// The attempts count separately for the selection and for the reading: 3 allows up to three of
// each. For the tag 7F49 the command is 00CB0000 04 5C 02 7F 49.
Blob PlusID60OS::ReadData(uint16_t fileId, std::string_view hexTag, int attempts) {
    SelectEF(fileId, attempts);
    const Blob tags = hex2blob(hexTag);
    const Blob list = Element(Blob{kTagList}, tags);
    const Blob command = hex2blob(kGetData) + Blob{static_cast<uint8_t>(list.size())} + list;
    StatusWord status = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) Pause();
        Blob answer = SendDevice(command, status);
        if (sw::IsSuccess(status)) return answer;
    }
    throw SmartcardException("reading data from device failed", "PlusID60OS::ReadData", status);
}

void PlusID60OS::WriteData(uint16_t fileId, std::string_view hexTag, const Blob& value) {
    SelectEF(fileId, 1);
    // The object has to fit one command, with a value of at most 127 bytes; longer objects go
    // through SetData, which takes them already encoded.
    const Blob object = Element(hex2blob(hexTag), value);
    StatusWord status = 0;
    SendDevice(hex2blob(kPutData) + Blob{static_cast<uint8_t>(object.size())} + object, status);
    if (!sw::IsSuccess(status))
        throw SmartcardException("error writing data to the device", "PlusID60OS::WriteData", status);
}

// A refused piece may leave the device waiting for the rest of the chain. An unchained SELECT ends
// it, so the next command isn't taken as a continuation. It also makes the root the current
// directory, and its own status is dropped.
void PlusID60OS::EndRefusedChain() {
    StatusWord ignored = 0;
    try {
        SendDevice(hex2blob(kSelectMF), ignored);
    } catch (const LogicalException&) {
        // A device that has gone is found by the next command; the refusal is what the caller hears of.
    }
}

void PlusID60OS::SetData(uint16_t fileId, const Blob& object) {
    SelectEF(fileId, 1);
    size_t done = 0;
    StatusWord status = 0;
    // An object of 600 bytes goes out as chained pieces of 255 and 255 and a last one of 90; one
    // of up to 255 bytes skips the loop. The subtraction can't wrap, as done grows only while more
    // than a piece is left.
    for (; object.size() - done > kDataPiece; done += kDataPiece) {
        SendDevice(hex2blob(kPutDataChained) + Blob{static_cast<uint8_t>(kDataPiece)} + object.slice(done, kDataPiece),
                   status);
        if (!sw::IsSuccess(status)) {
            // With done still 0 the refused piece was the first, so no chain had been accepted and
            // none needs ending.
            if (done > 0) EndRefusedChain();
            throw SmartcardException("error setting data head on the device", "PlusID60OS::SetData", status);
        }
    }
    const Blob rest = object.slice(done);
    SendDevice(hex2blob(kPutData) + Blob{static_cast<uint8_t>(rest.size())} + rest, status);
    if (!sw::IsSuccess(status)) {
        if (done > 0) EndRefusedChain();
        throw SmartcardException("error setting data on the device", "PlusID60OS::SetData", status);
    }
}

// Looks for the zr profile first, then for PKCS#15, and remembers the DF found. A miss is not
// remembered, so the next call searches again. A new find leaves the DF selected, a remembered one
// or a miss the root, so callers should start from the root themselves.
uint16_t PlusID60OS::FindProfileDF() {
    if (profileDF_ == 0) {
        for (const uint16_t profile : {kZrProfileDF, kPKCS15DF}) {
            try {
                SelectMF();
                SelectDF(profile, 1);
                profileDF_ = profile;
                return profileDF_;
            } catch (const Exception& error) {
                // A device without that profile refuses its DF; one that fails, or has gone, has not said so.
                if (IsDeviceFailure(error)) throw;
            }
        }
    }
    SelectMF();
    return profileDF_;
}

TokenProfileType PlusID60OS::GetTokenProfileType() {
    const uint16_t profile = FindProfileDF();
    if (profile != kZrProfileDF && profile != kPKCS15DF) return TokenProfileType::Unknown;
    // Each installer creates the profile's token information filled with zeros and then writes it, the zr installer
    // last but for the activation and the PINs: a profile DF without it written holds an installation cut short, which
    // the next one erases. A card that fails the read, or goes, may hold it.
    bool written = false;
    // If a step in here ends early, written stays false and the profile counts as Unknown.
    TolerateAnswers([&] {
        SelectMF();
        SelectDF(profile, 1);
        // The zr token information lies one directory deeper than the PKCS#15 one.
        if (profile == kZrProfileDF) SelectDF(kObjectDF, 1);
        const Blob info = ReadBinary(profile == kZrProfileDF ? kTokenInfoRecord : pkcs15::kTokenInfoFile);
        // One byte other than zero is enough; an empty file counts as not written.
        written = std::any_of(info.begin(), info.end(), [](uint8_t byte) { return byte != 0; });
    });
    SelectMF();
    if (!written) return TokenProfileType::Unknown;
    return profile == kZrProfileDF ? TokenProfileType::Corporate : TokenProfileType::PKCS15;
}

// Asks just whether a profile DF can be selected, without the remembered DF or the look into the
// token information. A half-installed profile is thus reported by its type here, while
// GetTokenProfileType says Unknown.
TokenProfileType PlusID60OS::GetTokenProfileTypeStrictly() {
    for (const auto& [profile, type] :
         {std::pair{kZrProfileDF, TokenProfileType::Corporate}, std::pair{kPKCS15DF, TokenProfileType::PKCS15}}) {
        SelectMF();
        try {
            SelectDF(profile, 1);
            SelectMF();
            return type;
        } catch (const SmartcardException& error) {
            // Only the answer that the file doesn't exist moves on to the next profile; any other
            // refusal goes to the caller, since it doesn't show that the profile is absent.
            if (!pkcs15::IsMissingFile(error)) throw;
        }
    }
    SelectMF();
    return TokenProfileType::Unknown;
}

std::vector<TokenProfileType> PlusID60OS::GetSupportedProfileTypes() {
    return {TokenProfileType::PKCS15, TokenProfileType::Corporate};
}

}  // namespace tul
