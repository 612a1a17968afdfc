/*
 * Opens a library with RTLD_NOW | RTLD_LOCAL; on failure it keeps dlerror's text, or else the
 * soname, and symbol() then returns null.
 */
#include <VarnoletCore/SharedLibrary.h>

#include <dlfcn.h>

namespace VarnoletCore {

SharedLibrary::SharedLibrary(const char* soname) : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle) {
        const char* why = dlerror();
        m_error = why ? why : soname;
    }
}

void* SharedLibrary::symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace VarnoletCore
