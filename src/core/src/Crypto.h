#pragma once

#include <openssl/evp.h>
#include <openssl/params.h>

namespace VarnoletCore::detail {

// The few libcrypto functions the core calls, found in the library when the first digest or code
// is made. Linked at start, libcrypto costs every process about 1.4 MB of resident memory (its
// relocations and symbol tables) although only vault codes and sign-in use it; the declarations and
// constants still come from its headers.
struct Crypto {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_sha512) sha512 = nullptr;
    decltype(&EVP_EncodeBlock) encodeBlock = nullptr;
    decltype(&EVP_MD_get0_name) digestName = nullptr;
    decltype(&EVP_MAC_fetch) macFetch = nullptr;
    decltype(&EVP_MAC_CTX_new) macNew = nullptr;
    decltype(&EVP_MAC_CTX_free) macFree = nullptr;
    decltype(&EVP_MAC_CTX_set_params) macSetParams = nullptr;
    decltype(&EVP_MAC_init) macInit = nullptr;
    decltype(&EVP_MAC_update) macUpdate = nullptr;
    decltype(&EVP_MAC_final) macFinal = nullptr;
    decltype(&OSSL_PARAM_construct_utf8_string) utf8Parameter = nullptr;
    decltype(&OSSL_PARAM_construct_end) endOfParameters = nullptr;

    // Opens the library on the first call, from any thread; it stays open. A library that cannot
    // be opened or lacks one of these ends the process, as it would have refused to start linked.
    static const Crypto& library();
};

} // namespace VarnoletCore::detail
