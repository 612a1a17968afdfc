#pragma once

// Copies of a secret left in the process's writable memory. The secret is made at run time inside a
// private mapping of its own (Scratch), which the scan leaves out, so that only the copies the
// program made of it are found: every writable mapping of the process is read through
// /proc/self/mem and searched for the secret as UTF-8 and as UTF-16.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace SecretScan {

// One private mapping for the secret and the scan's own buffer, left out of the scan.
class Scratch {
public:
    static constexpr std::size_t size = 1 << 20;
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    char* base() const { return m_base; }
    std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(m_base); }
    std::uintptr_t end() const { return begin() + size; }

private:
    char* m_base;
};

struct Secret {
    std::string_view utf8;
    std::string_view utf16; // little-endian bytes
    QString typed;          // raw view of the UTF-16 copy, for typing
};

// 24 random letters and digits, as UTF-8 and UTF-16, in the scratch mapping.
Secret makeSecret(const Scratch& scratch);

struct Found {
    int utf8 = 0;
    int utf16 = 0;
};

// The copies of the secret outside the scratch mapping.
Found scan(const Scratch& scratch, const Secret& secret);

} // namespace SecretScan
