/*
 * Fills the program's name registries from constant tables, each row pairing a name with the
 * function that creates the object. Keys later use the tables in both directions: setting a
 * cipher, mode or padding by name finds the creator, and exporting a key turns a creator back into
 * its name. The names are therefore part of the exported key format, and renaming a row makes keys
 * exported under the old name fail to import. Components that were never set also depend on rows
 * here, since their defaults are given by name.
 */
#include "lib/crypto/register_algorithms.h"

#include <mutex>

#include "lib/crypto/block/blowfish.h"
#include "lib/crypto/block/cast128.h"
#include "lib/crypto/block/des.h"
#include "lib/crypto/block/mars.h"
#include "lib/crypto/block/rc2.h"
#include "lib/crypto/block/rijndael.h"
#include "lib/crypto/block/serpent.h"
#include "lib/crypto/block/twofish.h"
#include "lib/crypto/emsa/dummy_hash.h"
#include "lib/crypto/emsa/emsa1.h"
#include "lib/crypto/emsa/pkcs1_pss_emsa.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"
#include "lib/crypto/emsa/raw_emsa.h"
#include "lib/crypto/emsa/tls_emsa.h"
#include "lib/crypto/hash/md2.h"
#include "lib/crypto/hash/md4_md5.h"
#include "lib/crypto/hash/ripemd.h"
#include "lib/crypto/hash/sha1.h"
#include "lib/crypto/hash/sha2.h"
#include "lib/crypto/kdf/kdf1.h"
#include "lib/crypto/mac/cbc_mac_key.h"
#include "lib/crypto/mac/hash_mac_key.h"
#include "lib/crypto/mac/secret_key_mac_key.h"
#include "lib/crypto/mode/modes.h"
#include "lib/crypto/padding/block_paddings.h"
#include "lib/crypto/padding/rsa_paddings.h"
#include "lib/crypto/pk/dl/dh_key.h"
#include "lib/crypto/pk/dl/dsa_key.h"
#include "lib/crypto/pk/ec/ecdh_key.h"
#include "lib/crypto/pk/ec/ecdsa_key.h"
#include "lib/crypto/pk/ies/ies_key.h"
#include "lib/crypto/pk/rsa/rsa_key.h"
#include "lib/crypto/random/shared_generator.h"
#include "lib/crypto/secret/block_cipher_key.h"
#include "lib/crypto/secret/stream_cipher_key.h"
#include "lib/crypto/stream/arc4.h"

namespace tul {
namespace {

// clang-format off
constexpr KeyReg::Row kKeys[] = {
    {"BlockCipher", CreateBlockCipherKey},
    {"StreamCipher", CreateStreamCipherKey},
    {"IES", CreateIESKey},
    {"DSA", CreateDSAKey},
    {"RSA", CreateRSAKey},
    {"ECDSA", CreateECDSAKey},
    {"ECGDSA", CreateECGDSAKey},
    {"DH", CreateDHKey},
    {"ECDH", CreateECDHKey},
    {"HashMAC", CreateHashMACKey},
    {"CBCMAC", CreateCBCMACKey},
    {"SecretKeyMAC", CreateSecretKeyMACKey},
    {"RetailCFBMAC", CreateRetailCFBMACKey},
};

// AES and Rijndael share one creator, so the pointer alone cannot tell which of the two names was
// asked for. BlockCipherKey reports and exports the name found from that pointer.
constexpr BlockCipherReg::Row kBlockCiphers[] = {
    {"AES", bc::CreateRijndael},
    {"DES", bc::CreateDES},
    {"TripleDES", bc::CreateTripleDES},
    {"CAST128", bc::CreateCAST128},
    {"BlowFish", bc::CreateBlowFish},
    {"Mars", bc::CreateMars},
    {"Serpent", bc::CreateSerpent},
    {"Rijndael", bc::CreateRijndael},
    {"TwoFish", bc::CreateTwoFish},
    {"RC2", bc::CreateRC2},
};

// A mode's GetCreatePointer has to return the same pointer as its row, because BlockCipherKey
// finds the mode's name for export through it.
constexpr BlockCipherModeReg::Row kModes[] = {
    {"ECB", Create<IBlockCipherMode, ECBMode>},
    {"CBC", Create<IBlockCipherMode, CBCMode>},
    {"CFB", Create<IBlockCipherMode, CFBMode>},
    {"OFB", Create<IBlockCipherMode, OFBMode>},
    {"CTR", Create<IBlockCipherMode, CTRMode>},
};

// StreamCipherKey falls back on ARC4 when no cipher is set, so this row has to stay.
constexpr StreamCipherReg::Row kStreamCiphers[] = {
    {"ARC4", CreateARC4},
};

constexpr HashReg::Row kHashes[] = {
    {"MD2", md::CreateMD2},
    {"MD4", md::CreateMD4},
    {"MD5", md::CreateMD5},
    {"RIPEMD128", md::CreateRIPEMD128},
    {"RIPEMD160", md::CreateRIPEMD160},
    {"SHA0", md::CreateSHA0},
    {"SHA1", md::CreateSHA1},
    {"SHA224", md::CreateSHA224},
    {"SHA256", md::CreateSHA256},
    {"SHA384", md::CreateSHA384},
    {"SHA512", md::CreateSHA512},
    {"DummyHash", Create<IHashAlg, DummyHash>},
};

constexpr EMSAReg::Row kEncodings[] = {
    {"EMSA1", Create<IEMSAAlg, EMSA1>},
    {"PKCS1V1_5EMSA", Create<IEMSAAlg, PKCS1V1_5EMSA>},
    {"TLS_EMSA", Create<IEMSAAlg, TLS_EMSA>},
    {"PKCS1_PSS_EMSA", Create<IEMSAAlg, PKCS1_PSS_EMSA>},
    {"RAW_EMSA", Create<IEMSAAlg, RawEMSA>},
};

// The default derivator of all keys built on BasicSecretKey.
constexpr DerivatorReg::Row kDerivators[] = {
    {"KDF1", Create<IDerivator, KDF1>},
};

// Block and RSA paddings share this table. Some names differ from their classes: RSAES makes
// PKCS1V1_5EMEPad, and ISO makes OneAndZerosPad.
constexpr PaddingReg::Row kPaddings[] = {
    {"PKCS5", Create<IPadding, PKCS5Pad>},
    {"RSAES", Create<IPadding, PKCS1V1_5EMEPad>},
    {"ISO", Create<IPadding, OneAndZerosPad>},
    {"ISO9796", Create<IPadding, ISO9796Pad>},
    {"NOPAD", Create<IPadding, NoPad>},
    {"X509", Create<IPadding, X509Pad>},
};
// clang-format on

}  // namespace

void RegisterAlgorithms() {
    static std::once_flag once;
    // Callers that arrive during the first run wait until it ends, so they find the tables filled.
    // If an insertion throws, the flag stays unset and the next call starts over from the first
    // table.
    std::call_once(once, [] {
        KeyReg::Insert(kKeys);
        BlockCipherReg::Insert(kBlockCiphers);
        BlockCipherModeReg::Insert(kModes);
        StreamCipherReg::Insert(kStreamCiphers);
        HashReg::Insert(kHashes);
        EMSAReg::Insert(kEncodings);
        DerivatorReg::Insert(kDerivators);
        PaddingReg::Insert(kPaddings);
        // The generators are single slots rather than named rows, so a plain assignment replaces
        // whatever was there.
        AlgorithmRNGFactory = Create<IRNGAlg, FIPS186Singleton>;
        KeyRNGFactory = Create<IRNGAlg, BBSSingleton>;
    });
}

}  // namespace tul
