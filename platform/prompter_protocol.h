#pragma once

/// What is said to the program `prompter` and what it answers. Its first argument names the window; the rest goes
/// through the Pipe, as UTF-8. It ends when the pipe is closed.
namespace platform::prompter {

inline constexpr char kProgram[] = "prompter";

/// Arguments: the prompt. Answer: kConfirmed and the PIN, kChangeRequested, or kCancelled.
inline constexpr char kAskPin[] = "pin";
/// Answer: kConfirmed, the old PIN and the new PIN; or kCancelled.
inline constexpr char kAskPinChange[] = "change-pin";
/// The same two with hexadecimal input offered; a PIN typed in it comes as the bytes that it spells.
inline constexpr char kAskHexPin[] = "pin-hex";
inline constexpr char kAskHexPinChange[] = "change-pin-hex";
/// Arguments: the text and the caption. Answer: kConfirmed.
inline constexpr char kInformation[] = "information";
inline constexpr char kError[] = "error";

inline constexpr char kConfirmed[] = "ok";
inline constexpr char kChangeRequested[] = "change";
inline constexpr char kCancelled[] = "cancel";

/// Takes any number of kShow (followed by title, text, seconds, x and y) and kClose, and answers nothing.
inline constexpr char kProgress[] = "progress";
inline constexpr char kShow[] = "show";
inline constexpr char kClose[] = "close";

}  // namespace platform::prompter
