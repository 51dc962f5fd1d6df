#pragma once

#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/model/odf.h"

namespace tul {

/// The layout that an applet is told to create.
enum class AppletLayout : uint8_t { Zr = 1, Pkcs15 = 2, FinEID = 4, Piv = 5 };

/// The card PIN as applets hold it: cut, or filled with zeros, to 10 bytes.
Blob FullCardPin(Blob cardPin);

/// A PIN in the data of a personalisation.
Blob PinBlock(SizeRange lengths, uint16_t retries, const Blob& pin);
Blob CardPinBlock(const Blob& cardPin);

/// The steps that all installations share. It holds the card OS's lock and a transaction for as long as it lives.
class AppletInstaller {
public:
    /// By how much a size that the card has refused is lowered.
    static constexpr size_t kSizeStep = 2048;

    /// Throws unless the image's files are in order. It sends nothing. Refusals are thrown in the name of `where`.
    AppletInstaller(JavaCardOS& os, const AppletImage& image, std::string_view where);

    /// Selects the card manager and opens the secure channel.
    void Authenticate();
    /// `given`, or else the chip's as hexadecimal text. Only the card manager tells that, so ask before Load.
    Blob SerialNumber(const Blob& given);
    /// Loads and installs the applet, and selects it.
    void Load();
    /// Deletes the applet and its package, unless that has just been done.
    void Remove();

    /// What can be asked for, of a size in bytes.
    static size_t UsableSize(size_t size);
    /// One attempt.
    StatusWord Personalize(AppletLayout layout, size_t size, const Blob& pinBlocks);
    /// Tries ever smaller sizes down to 4096, and returns the last status.
    StatusWord PersonalizeWithFallingSize(AppletLayout layout, size_t size, const Blob& pinBlocks);
    /// Ends an installation whose personalisation was refused.
    [[noreturn]] void RemoveAndFail(StatusWord status);
    [[noreturn]] void Fail(StatusWord status) const;

    void VerifyPin(uint8_t reference, const Blob& pin, std::string_view what);
    /// Selects the MF first.
    void VerifyUserPin(const Blob& pin);

    /// Replaces a file of the current DF by one that fits the content exactly. If the card refuses to delete it, the
    /// file stays as the applet made it and that is no error; a card that fails the deletion, or has gone, is thrown
    /// on, and so are failures once the file is gone.
    void ReplaceFile(uint16_t fileId, const Blob& content);
    /// Replaces a directory of the current DF, a PKCS#15 application's, that its ODF names: the content goes whole into
    /// the directory's other file, then the ODF's entry names that file, in one command, and the old file is deleted
    /// last. Cut short anywhere, the card holds the old directory or the new one, each whole, beside a file that no
    /// entry names; the card's erasure takes it. A card that refuses a step keeps the directory as the applet made it,
    /// or the old file beside the new one, which is no error; one that fails (65xx, 6Fxx), or has gone, is thrown on.
    void MoveDirectory(DirectoryKind kind, const Blob& content);

private:
    JavaCardOS& os_;
    const JavaCardOS::Guard guard_;
    const AppletImage& image_;
    const std::string_view where_;
    bool removed_ = false;
};

}  // namespace tul
