/*
 * Searches the process's own memory for copies of a secret. Scratch maps one anonymous 1 MiB area
 * that holds the secret (UTF-8 at offset 0, UTF-16 at offset 64) and the scan's read buffer (from
 * offset 4096). makeSecret writes a fresh random secret there. scan reads every writable mapping
 * listed in /proc/self/maps through /proc/self/mem, leaves out the scratch range, and counts the
 * UTF-8 and UTF-16 matches. The Scratch must outlive the Secret, whose views point into it.
 */
#include "SecretScan.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace SecretScan {

// MAP_ANONYMOUS gives zero-filled pages backed by no file, private to this process.
Scratch::Scratch()
    : m_base(static_cast<char*>(
          ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
{
}

Scratch::~Scratch()
{
    ::munmap(m_base, size);
}

// 24 random letters and digits, as UTF-8 and UTF-16, in the scratch mapping.
Secret makeSecret(const Scratch& scratch)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr std::size_t length = 24;
    char* utf8 = scratch.base();
    // The UTF-16 copy starts 64 bytes in, past the 24 UTF-8 bytes, and its 48 bytes end well
    // before the read buffer at 4096.
    auto* utf16 = reinterpret_cast<char16_t*>(scratch.base() + 64);
    for (std::size_t i = 0; i < length; ++i) {
        // bounded(n) yields 0 to n-1, and the minus one leaves out the string's terminating null.
        // Each letter is ASCII, so widening it gives the matching UTF-16 unit.
        utf8[i] = alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
        utf16[i] = char16_t(utf8[i]);
    }
    return {std::string_view(utf8, length),
            std::string_view(reinterpret_cast<const char*>(utf16), length * 2),
            QString::fromRawData(reinterpret_cast<const QChar*>(utf16), qsizetype(length))};
}

Found scan(const Scratch& scratch, const Secret& secret)
{
    Found found;
    char* const buffer = scratch.base() + 4096;
    // The buffer runs from 4096 to size-4096: 1048576 - 8192 = 1040384 bytes per read.
    const std::size_t chunk = Scratch::size - 8192;
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (mem < 0 || !maps.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the process's memory";
        return found;
    }
    // Chunks overlap by the longest needle, so no match is cut in two.
    const std::size_t overlap = secret.utf16.size();
    const auto scanRange = [&](std::uintptr_t begin, std::uintptr_t end) {
        for (std::uintptr_t at = begin; at < end;) {
            const std::size_t want = std::min<std::size_t>(chunk, end - at);
            const ssize_t got = ::pread(mem, buffer, want, off_t(at));
            // A read that fails or returns nothing ends the scan of this range; the rest of the
            // mapping is skipped.
            if (got <= 0) {
                break;
            }
            const std::string_view data(buffer, std::size_t(got));
            for (const auto& [needle, count] :
                 {std::pair{secret.utf8, &found.utf8}, std::pair{secret.utf16, &found.utf16}}) {
                for (std::size_t i = data.find(needle); i != std::string_view::npos;
                     i = data.find(needle, i + 1)) {
                    // A match in the overlap is counted by the next chunk.
                    if (std::size_t(got) == want && at + want < end && i + overlap > std::size_t(got)) {
                        break;
                    }
                    ++*count;
                }
            }
            // The next read steps back by the overlap, unless this read reached the end of the
            // range or got no more than the overlap, where stepping back would make no progress.
            at += std::size_t(got) > overlap && at + std::size_t(got) < end ? std::size_t(got) - overlap
                                                                            : std::size_t(got);
        }
    };
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the permission string, such as "rw-p"; its second letter marks a writable
        // mapping, and only those are scanned.
        if (fields.size() < 2 || fields[1].size() < 2 || fields[1][1] != 'w') {
            continue;
        }
        // Field 5 is the mapping's name, and the [vvar] area is left out even when it is listed as
        // writable.
        if (fields.size() > 5 && fields[5] == "[vvar]") {
            continue;
        }
        const QList<QByteArray> range = fields[0].split('-');
        // The range is written "begin-end" in hexadecimal, with the end excluded.
        const std::uintptr_t begin = range[0].toULongLong(nullptr, 16);
        const std::uintptr_t end = range[1].toULongLong(nullptr, 16);
        // The kernel merges the scratch mapping with anonymous neighbours into one line, so only
        // the parts of a mapping before and after the scratch area are scanned.
        if (begin < scratch.end() && scratch.begin() < end) {
            // std::min and std::max clip the line to the parts on either side of the scratch area.
            // An empty side makes scanRange loop no times.
            scanRange(begin, std::min(end, scratch.begin()));
            scanRange(std::max(begin, scratch.end()), end);
        } else {
            scanRange(begin, end);
        }
    }
    ::close(mem);
    return found;
}

} // namespace SecretScan
