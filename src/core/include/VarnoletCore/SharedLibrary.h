#pragma once

#include <string>

// A shared library opened when it is first needed rather than linked: every linked library costs a
// process its relocated pages and symbol tables from the start (a few hundred kilobytes to 1.4 MB),
// which is waste for one that only an optional feature calls. The library stays open for the rest
// of the process; its functions are looked up by name against the declarations of its own headers.
namespace VarnoletCore {

class SharedLibrary {
public:
    // Opens `soname` ("libsqlite3.so.0"), resolving all its symbols now; isOpen() says whether it
    // could be, error() why not.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    const std::string& error() const { return m_error; }

    // Sets `function` to the library's `name`; false (and `function` null) when the library is not
    // open or has no such symbol.
    template <typename Function>
    bool bind(const char* name, Function& function) const
    {
        function = reinterpret_cast<Function>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace VarnoletCore
