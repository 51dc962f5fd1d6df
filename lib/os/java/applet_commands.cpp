// JavaCardOS: long commands, private-key operations and the small commands of our applets.

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/free_memory.h"
#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kPutPiece = "80AA0000";
constexpr auto kPutLastPiece = "80AA8000";
constexpr auto kGetPiece = "80AB0000";
constexpr auto kGetVersion = "80a7000100";
constexpr auto kResetState = "22903451";
constexpr auto kRetryCounterProbe = "002c000100";
constexpr auto kSetHistoricalBytes = "80AD0000";

constexpr size_t kMaxShortData = 249;
constexpr size_t kPieceSize = 112;
/// Far more than any answer takes.
constexpr size_t kMaxAnswerPieces = 1024;

constexpr uint16_t kAtrFile = 0x2F01;

constexpr auto kSendXWhere = "JavaCardOS::SendX";

}  // namespace

Blob JavaCardOS::Send(const Blob& header, const Blob& data) {
    if (data.size() > kMaxShortData) return SendX(header, data);
    Require(GetCardAccess().SendAPDU(header, data), "send error", "JavaCardOS::Send");
    return GetCardAccess().GetResponse();
}

Blob JavaCardOS::SendX(const Blob& header, const Blob& data) {
    constexpr auto kWhat = "send extended APDU failed";
    if (data.size() > UINT16_MAX) throw SmartcardException(kWhat, kSendXWhere);

    const Blob extendedCommand = header + Blob{0x00} + short2blob(static_cast<uint16_t>(data.size())) + data;
    Require(SendInPieces(GetCardAccess(), hex2blob(kPutPiece), hex2blob(kPutLastPiece), extendedCommand, kPieceSize),
            kWhat, kSendXWhere);
    return GetResponseX();
}

Blob JavaCardOS::GetResponseX() {
    constexpr auto kWhat = "return the extended response failed";
    Blob answer;
    for (size_t piece = 0; piece < kMaxAnswerPieces; ++piece) {
        const StatusWord status = GetCardAccess().SendAPDU(kGetPiece);
        if (status == sw::EndOfFile) return answer;
        Require(status, kWhat, kSendXWhere);
        answer += GetCardAccess().GetResponse();
    }
    throw SmartcardException(kWhat, kSendXWhere);
}

Blob JavaCardOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    return ComputeDigitalSignature(ReadFullLengthBlock(encoder));
}

Blob JavaCardOS::ComputeDigitalSignature(const Blob& block) {
    return Send(hex2blob(iso7816::kComputeSignature), block);
}

Blob JavaCardOS::ComputeECDigitalSignature(const Blob& data) {
    const Blob header = hex2blob(iso7816::kComputeSignature);
    Require(SendInPieces(GetCardAccess(), ChainedHeader(header), header, data, kMaxShortData),
            data.size() > kMaxShortData ? "PSO-CDS error" : "Sign error", "JavaCardOS::ComputeECDigitalSignature");
    return GetCardAccess().GetResponse();
}

Blob JavaCardOS::Decipher(const Blob& cryptogram) {
    return Send(hex2blob(iso7816::kDecipher), cryptogram);
}

Blob JavaCardOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("Not implemented", "JavaCardOS::AgreeKey");
}

Blob JavaCardOS::GetAppletVersion() {
    Require(GetCardAccess().SendAPDU(kGetVersion), "wrong applet", "JavaCardOS::GetAppletVersion()");
    return GetCardAccess().GetResponse();
}

int32_t JavaCardOS::GetFreeMemory() {
    return GetAppletFreeMemory(GetCardAccess());
}

void JavaCardOS::SetFreeMemory(const Blob& command) {
    Require(GetCardAccess().SendAPDU(command), "SetFreeMemory error", "");
}

void JavaCardOS::ResetAppletState(const Blob& data) {
    GetCardAccess().SendAPDU(hex2blob(kResetState), data);
}

int32_t JavaCardOS::GetPinRetryCounter(uint8_t reference) {
    Blob probe = hex2blob(kRetryCounterProbe);
    probe[apdu::kP2] = reference;
    const StatusWord status = GetCardAccess().SendAPDU(probe);
    ThrowCardFailure(status, "error verify", "JavaCardOS::GetPinRetryCounter");
    return sw::TriesLeft(status);
}

StatusWord JavaCardOS::SetHistoricalBytes(const Blob& historicalBytes) {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(hex2blob(kSetHistoricalBytes), historicalBytes);
    if (!sw::IsSuccess(status)) return status;
    card.ResetCard();
    card.GetSlot().GetHistoricalBytes();  // So that the slot has seen the new ATR.
    SelectCardManager();
    return status;
}

void JavaCardOS::WriteATRFile(const Blob& historicalBytes) {
    // A card that refuses the file keeps FinEID's historical bytes when it is erased.
    TolerateAnswers([&] { SaveHistoricalBytes(historicalBytes); });
}

void JavaCardOS::SaveHistoricalBytes(const Blob& historicalBytes) {
    if (historicalBytes == hex2blob(kFinEIDHistoricalBytes)) return;
    CreateEF(kAtrFile, static_cast<uint16_t>(historicalBytes.size()), false);
    UpdateBinary(kAtrFile, historicalBytes, 0);
}

Blob JavaCardOS::ReadATRFile() {
    try {
        return ReadSavedHistoricalBytes();
    } catch (const SmartcardException& error) {
        // No copy that can be read is none; a card that failed, or has gone, may hold one.
        if (IsDeviceFailure(error)) throw;
        return {};
    }
}

Blob JavaCardOS::ReadSavedHistoricalBytes() {
    Blob saved;
    try {
        SelectApp(hex2blob(applet::FinEID.instance));
        SelectMasterFile();
        saved = ReadBinary(kAtrFile);
    } catch (const SmartcardException& error) {
        // The installer keeps no file where the card had FinEID's own bytes, where the card refused it one, or before
        // the applet has its file system: the card then answers that the applet, the MF or the file is not there as
        // asked. One that failed the command, or a reader that lost the card, says nothing of the bytes.
        const bool answered = error.code() != 0 && !pkcs15::IsReaderError(error) && !pkcs15::IsCardFailure(error);
        if (answered) return {};
        throw;
    }
    // Only zeros: the file was made, but a pull came before the bytes.
    if (std::all_of(saved.begin(), saved.end(), [](uint8_t byte) { return byte == 0; })) return {};
    return saved;
}

}  // namespace tul
