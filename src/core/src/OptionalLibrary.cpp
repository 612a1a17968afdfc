/*
 * Loads a shared library and binds each listed function into its slot, all or nothing. When the
 * library or any one symbol is missing, every slot is set to null, the reason goes to stderr with
 * the `withoutIt` text, and `m_loaded` stays false.
 */
#include <VarnoletCore/OptionalLibrary.h>

#include <dlfcn.h>

#include <cstdio>

namespace VarnoletCore {

OptionalLibrary::OptionalLibrary(const char* soname, std::initializer_list<Function> table,
                                 const char* withoutIt)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m_error = why ? why : soname;
    }
    for (const Function& row : table) {
        if (!handle) {
            break;
        }
        // Clears any pending error so that the dlerror read after this dlsym reports this lookup
        // and no earlier one.
        dlerror();
        void* address = dlsym(handle, row.m_name);
        if (!address) {
            const char* why = dlerror();
            m_error = why ? why : row.m_name;
            dlclose(handle);
            handle = nullptr;
        } else {
            row.m_set(row.m_slot, address);
        }
    }
    if (!handle) {
        // A half-bound table is never used.
        for (const Function& row : table) {
            row.m_set(row.m_slot, nullptr);
        }
        std::fprintf(stderr, "varnolet: %s is not available (%s): %s\n", soname, m_error.c_str(), withoutIt);
        return;
    }
    m_loaded = true;
}

} // namespace VarnoletCore
