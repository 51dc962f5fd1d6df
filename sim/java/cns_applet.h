#pragma once

#include "sim/cardos/data_objects.h"
#include "sim/java/applets.h"

namespace sim::java {

/// The Italian CNS applet as its maker delivers it on a Gemalto Java card, and the applet of the Tarn card, which keeps
/// the same layout under another AID. The applet holds a master file with nothing in it; the issuer writes the rest:
///
/// - CREATE FILE 00E0 takes an FCP 62 with 80 (an EF's size) or 81 (a DF's), 82 01 (transparent), 05 (records) or 38
///   (DF), 83, 85, 86 with nine access bytes and CB with the secure-messaging keys, which the card keeps and shows in
///   SELECT. SELECT answers that FCP with the size of the moment under both 80 and 81.
/// - An access byte is 00 (anyone), FF (no one) or the number of a PIN or of an authentication key that has been
///   presented or authenticated in this session, looked for in the file's DF and above; in a file's rule, 03 (the root
///   key) is also met by the holder's PIN 1D, so that a file created private is read after the PIN. The bytes stand for
///   0 read, 1 update, 2 append (of a DF: PUT DATA of objects), 3 deactivate, 4 activate, 5 delete (of a DF: DELETE
///   FILE of any file in it), 6 PUT DATA FCI, 7 create a file in it, 8 terminate.
/// - PUT DATA 00DA 016E puts an object (83 class and number, 85 control, 86 seven access bytes, CB, 8F value with one
///   length byte) into the current DF; replacing one needs its access byte 1 too. Of an object, byte 0 is its use
///   (presenting a PIN, using a key), byte 1 changing or generating it and byte 2 of a PIN the PIN that unblocks it.
///   Class 00 holds PINs (third control byte 87; the second is the retry counter; the value is 8 bytes filled with FF)
///   and TripleDES authentication keys; class 20 the modulus and 21 the private exponent of a private key, each as a
///   length byte, 00 and the number. 016D puts a security environment (83 number, 8F six bytes), 016F replaces the
///   current DF's 86 or CB.
/// - GET CHALLENGE takes Le 08; EXTERNAL AUTHENTICATE 0082 00 (key) wants that challenge under the key in TripleDES
///   ECB, and counts wrong answers. VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER take a PIN reference with bit
///   80 (the PIN in the current DF or above) and 8 bytes per value. RESET RETRY COUNTER gets 6985 while the PIN is not
///   blocked.
/// - GENERATE 0046 0000 with 20 kk 10 kk and four more bytes generates, under byte 1 of both objects, the key whose
///   objects 20kk and 21kk hold a placeholder of its length, and writes its public key into record file 10kk as CardOS
///   writes one: record 1 is 10, a length byte and the modulus as a key part, record 2 the same under 11 for the
///   exponent.
/// - DELETE FILE 00E4 0000 deletes a child of the current DF by its id; a DF that holds files gets 6985. 80E4 016E with
///   20 kk deletes the private key kk. The Tarn card takes DELETE FILE with class 80 too.
/// - MSE RESTORE 0022 F3 (environment) and SET 0022 F1 B6 or B8 with 83 01 (key) choose a key of the current DF;
///   PSO 002A 9E9A pads a DigestInfo by PKCS#1 v1.5 and signs it, 002A 8086 takes 00 and a cryptogram and gives its
///   message without the padding. The key is used under its access byte 0.
class CnsApplet : public Applet {
public:
    struct Variant {
        std::string_view aid;
        /// Whether DELETE FILE also comes with class 80.
        bool deletesWithClass80;
    };
    static constexpr Variant kGemalto{"a00000003080000000025e2002", false};
    static constexpr Variant kTarn{"112233445566", true};
    static constexpr std::string_view kGemaltoPackage = "a0000000308000000002";
    static constexpr std::string_view kTarnPackage = "1122334455";

    static constexpr uint16_t kSignatureDirectory = 0x1400;
    static constexpr uint8_t kRootKey = 0x03;
    static constexpr uint8_t kSignaturePin = 0x1D;
    static constexpr uint8_t kSignaturePuk = 0x1E;
    static constexpr uint8_t kKeyModulus = 0x20;
    static constexpr uint8_t kKeyExponent = 0x21;

    /// The objects and security environments of a DF.
    struct DirectoryData {
        std::map<uint16_t, cardos::Object> objects{};
        std::map<uint8_t, Bytes> environments{};

        void Persist(Archive& archive) { archive(objects, environments); }
    };

    CnsApplet(Host host, const Variant& variant);

    /// The data of each DF, by its path: for tests that look into the card.
    const std::map<Bytes, DirectoryData>& Directories() const { return directories_; }

    Answer OnSelect() override;
    void EndSession() override;
    Logins HeldLogins() const override { return verified_; }
    void Persist(Archive& archive) override;

protected:
    void DemandAccess(const File& file, Operation operation) override;
    Bytes Describe(const File& file) const override;
    File FileFrom(const TlvList& parameters) const override;

private:
    using Object = cardos::Object;

    struct Found {
        Object* object = nullptr;
        Bytes directory{};
    };

    Answer PutData(const Command& command);
    Answer DeleteFileById(const Command& command);
    Answer DeleteKey(const Command& command);
    Answer Challenge(const Command& command);
    Answer Authenticate(const Command& command);
    Answer VerifyPin(const Command& command);
    Answer ChangePin(const Command& command);
    Answer UnblockPin(const Command& command);
    Answer Generate(const Command& command);
    Answer SetEnvironment(const Command& command);
    Answer Compute(const Command& command);

    void PutObject(DirectoryData& here, const Bytes& path, ByteView data);
    void PutEnvironment(DirectoryData& here, ByteView data);
    void PutControl(File& directory, ByteView data);

    Bytes PathOf(const File& file) { return Files().PathOf(file); }
    DirectoryData& DataOf(const Bytes& path) { return directories_[path]; }
    /// The object of class 00 with this number in the DF or the nearest one above it.
    Found FindReference(Bytes directory, uint8_t number);
    /// The PIN that a reference with bit 80 names, from the current DF.
    Found FindPin(uint8_t reference);
    bool Satisfied(const Bytes& directory, uint8_t condition);
    /// Refuses with `sw::NotAuthorised` unless the byte of the file's access rule is met.
    void Demand(const File& file, size_t which);
    /// Counts a wrong value and refuses with 63Cx, or 6983 once no try is left.
    static void Count(Object& object, bool right);
    Bytes& Component(DirectoryData& here, uint8_t objectClass, uint8_t number);

    Variant variant_;
    std::map<Bytes, DirectoryData> directories_;

    /// PINs and keys presented or authenticated in this session, by their DF and number.
    Logins verified_{};
    Bytes challenge_{};
    /// The key that MSE SET chose for each template, by its DF and number.
    std::map<uint8_t, std::pair<Bytes, uint8_t>> chosen_{};
};

/// The Gemalto CNS card as it is delivered: the CNS applet installed and empty.
std::unique_ptr<Card> MakeBlankGemaltoCns();

}  // namespace sim::java
