#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>

// A shared library that only an optional feature calls (the arrival sound, the local databases, the
// public suffix list), opened when the feature is first used rather than linked: a linked library
// costs every run its relocated pages and symbol tables from the start, and one that is missing
// would stop the program from starting at all.
//
// Each library is one small table: the functions its feature calls, each bound by name to a pointer
// of the type its header declares (`decltype(&ca_context_play)`), so a changed signature fails to
// build. The libraries opened this way export their functions without symbol versions (see
// `objdump -T`), so the name is the whole key.
//
// The library opens with every function of its table, or not at all: then every pointer of the
// table stays null, one line on standard error names the library, why it is not there and what goes
// without it, and the feature takes its closed path (no sound, no database, no site icon). Nothing
// aborts. Made once per library (a function-local static), so the line is written once.
namespace VarnoletCore {

class OptionalLibrary {
public:
    // One row of a table: the function's name and the pointer bound to it.
    class Function {
    public:
        template <typename Pointer>
        Function(const char* name, Pointer& slot)
            : m_name(name), m_slot(&slot), m_set([](void* target, void* address) {
                  *static_cast<Pointer*>(target) = reinterpret_cast<Pointer>(address);
              })
        {
            static_assert(std::is_function_v<std::remove_pointer_t<Pointer>>, "a pointer to a function");
        }

    private:
        friend class OptionalLibrary;
        const char* m_name;
        void* m_slot;
        void (*m_set)(void* slot, void* address);
    };

    // Opens `soname` ("libsqlite3.so.0") and binds every row of `table`. `withoutIt` says what the
    // user goes without when it cannot ("no site icons").
    OptionalLibrary(const char* soname, std::initializer_list<Function> table, const char* withoutIt);
    // The library stays loaded for the rest of the process: its functions may still run at exit.
    ~OptionalLibrary() = default;
    OptionalLibrary(const OptionalLibrary&) = delete;
    OptionalLibrary& operator=(const OptionalLibrary&) = delete;

    bool isLoaded() const { return m_loaded; }
    // Why it is not loaded (the dynamic loader's words); empty when it is.
    const std::string& error() const { return m_error; }

private:
    bool m_loaded = false;
    std::string m_error;
};

} // namespace VarnoletCore
