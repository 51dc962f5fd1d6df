#pragma once

#include <string_view>

#include "lib/cards/os/card_os.h"
#include "lib/cards/pin/pin_status.h"

namespace tul {

/// What CheckPinLength makes of an empty value.
enum class EmptyPin { Throws, Passes, Fails };

/// The form in which a value goes to the card.
struct PinFormat {
    enum class Encoding { AsTyped, Filled, Format2Block };

    Encoding encoding = Encoding::AsTyped;
    uint8_t fill = 0x00;
    size_t padTo = 0;  ///< The size of a filled field; 0 for the PIN's greatest length.
};

/// What is selected before a command.
enum class PinSelection {
    ApplicationOrMasterFile,  ///< The path as an AID; without a path, the MF.
    Application,              ///< The path as an AID; without a path, nothing.
    DirectoryOfMasterFile,    ///< The MF, and then the path as a DF.
    FileId,                   ///< The path as a file id, whatever the card answers but a failure of its own.
    None,
};

enum class PinChannel {
    Token,       ///< SCardToken::SendSecureCmd
    CardAccess,  ///< Past any secure channel.
};

struct PinCommand {
    std::string_view header;  ///< CLA, INS and P1 in hexadecimal. P2 is the PIN's reference.
    PinStatusRules status;
    std::string_view where;
    PinSelection selection = PinSelection::ApplicationOrMasterFile;
    PinChannel channel = PinChannel::Token;
    /// The data field, in hexadecimal, that the PIN pad fills in where values go as typed. Other formats give it the
    /// fields of empty values.
    std::string_view pinPadData;
};

/// Which empty values send a change to the reader's PIN pad, which then asks for both.
enum class PinPadChange { BothEmpty, EitherEmpty };

enum class PinChangeMethod {
    SetValueElseOneCommand,  ///< SetValue and, if that fails for another reason than the old value, OneCommand.
    SetValue,                ///< SetPINValue on the PIN's own authority.
    OneCommand,              ///< The change command with both values.
};

/// All that tells most cards' PINs apart. The defaults are those of ISO 7816-4.
struct PinScheme {
    SizeRange limits{4, SIZE_MAX};
    EmptyPin emptyPin = EmptyPin::Throws;
    std::string_view emptyPinWhere = "SCardPIN::CheckPinLength";

    PinFormat format;
    /// Where a wrong length is reported; if empty, where the command's other errors are.
    std::string_view wrongLengthWhere;

    PinCommand verify{.header = "002000",
                      .status = {.failure = kVerifyStatus.failure, .unusableMeansLocked = true},
                      .where = "SCardPIN::VerifyPin",
                      .pinPadData = "ffffffffffffffff"};
    PinCommand change{.header = "002400", .status = kChangeStatus, .where = "SCardPIN::ChangePin"};
    PinCommand setValue{.header = "002401", .status = kChangeStatus, .where = "SCardPIN::SetPINValue"};

    PinChangeMethod changeMethod = PinChangeMethod::SetValueElseOneCommand;
    PinPadChange pinPadChange = PinPadChange::BothEmpty;
    /// Whether UnlockPin asks the authorising PIN for pin_flag::Unblocks.
    bool unlockNeedsFlag = true;
};

/// A PIN field of exactly `size` bytes: the value filled up with `fill`, or cut. Callers that must refuse a longer
/// value check its length first.
Blob FilledPin(Blob pin, size_t size, uint8_t fill);

/// The format-2 block of ISO 9564-1. Anything but up to 14 digits is a PinLenRangeException.
Blob Format2PinBlock(const Blob& pin);

}  // namespace tul
