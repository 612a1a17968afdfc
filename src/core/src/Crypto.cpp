/*
 * Finds the libcrypto functions the core calls at run time. library() opens the shared library
 * named after the headers' major version once, binds each symbol into a Crypto table and returns
 * that table; any failure prints the library name and reason, then aborts.
 */
#include "Crypto.h"

#include <VarnoletCore/SharedLibrary.h>

#include <openssl/opensslv.h>

#include <cstdio>
#include <cstdlib>

namespace VarnoletCore::detail {

namespace {

// Two steps so that OPENSSL_VERSION_MAJOR is expanded before it is spelled: a major version 3
// gives "libcrypto.so.3", not the macro's own name.
#define VARNOLET_SPELLED(x) #x
#define VARNOLET_NUMBER(x) VARNOLET_SPELLED(x)
// The major version the headers are from names the library's ABI.
constexpr const char* soname = "libcrypto.so." VARNOLET_NUMBER(OPENSSL_VERSION_MAJOR);
#undef VARNOLET_NUMBER
#undef VARNOLET_SPELLED

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "varnolet: %s: %s\n", soname, what);
    std::abort();
}

template <typename Function>
void bind(const SharedLibrary& library, const char* name, Function& function)
{
    if (!library.bind(name, function)) {
        fail(name);
    }
}

} // namespace

const Crypto& Crypto::library()
{
    // A function-local static is initialised once even when first calls race, so the library is
    // opened and bound a single time.
    static const Crypto functions = [] {
        // Static so the handle outlives the lambda and the bound pointers stay valid.
        static const SharedLibrary handle(soname);
        if (!handle.isOpen()) {
            fail(handle.error().c_str());
        }
        Crypto found;
        bind(handle, "EVP_Digest", found.digest);
        bind(handle, "EVP_sha1", found.sha1);
        bind(handle, "EVP_sha256", found.sha256);
        bind(handle, "EVP_sha512", found.sha512);
        bind(handle, "EVP_EncodeBlock", found.encodeBlock);
        bind(handle, "EVP_MD_get0_name", found.digestName);
        bind(handle, "EVP_MAC_fetch", found.macFetch);
        bind(handle, "EVP_MAC_CTX_new", found.macNew);
        bind(handle, "EVP_MAC_CTX_free", found.macFree);
        bind(handle, "EVP_MAC_CTX_set_params", found.macSetParams);
        bind(handle, "EVP_MAC_init", found.macInit);
        bind(handle, "EVP_MAC_update", found.macUpdate);
        bind(handle, "EVP_MAC_final", found.macFinal);
        bind(handle, "OSSL_PARAM_construct_utf8_string", found.utf8Parameter);
        bind(handle, "OSSL_PARAM_construct_end", found.endOfParameters);
        return found;
    }();
    return functions;
}

} // namespace VarnoletCore::detail
