#include "IconDomain.h"

#include <VarnoletCore/ServiceIdentity.h>

#include <QStringList>
#include <QUrl>

#include <VarnoletCore/OptionalLibrary.h>

#include <libpsl.h> // its types; the library itself is opened by the first question

#include <algorithm>
#include <cstdio>

namespace IconDomain {

namespace {

bool isLDHLabel(const QString& label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

// The public suffix list as the system has it (Debian's publicsuffix package), else the copy built into
// libpsl; loaded once, and read-only afterwards, so any thread may ask. libpsl (and the IDN and
// Unicode libraries under it) is opened by the first question rather than linked: a run whose items
// name no web domain never asks. Null without the library: then no suffix can be told from a site,
// so no domain is loadable and every tile keeps its monogram.
struct Psl {
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    decltype(&psl_is_public_suffix) isPublicSuffix = nullptr;
};

struct SuffixList {
    const psl_ctx_t* list = nullptr;
    const Psl* psl = nullptr;
};

const SuffixList& suffixList()
{
    static const SuffixList found = [] {
        static Psl functions;
        static const VarnoletCore::OptionalLibrary library(
            "libpsl.so.5",
            {{"psl_latest", functions.latest},
             {"psl_builtin", functions.builtin},
             {"psl_is_public_suffix", functions.isPublicSuffix}},
            "no site icons are loaded");
        SuffixList made;
        if (library.isLoaded()) {
            made.list = functions.latest(nullptr);
            if (!made.list) {
                made.list = functions.builtin();
            }
            if (made.list) {
                made.psl = &functions;
            } else {
                std::fprintf(stderr,
                             "varnolet: libpsl.so.5 has no public suffix list: no site icons are loaded\n");
            }
        }
        return made;
    }();
    return found;
}

} // namespace

std::optional<QString> loadable(const QString& domain)
{
    // Nameprep lower-cases and maps the name; anything QUrl cannot take gives an empty text.
    const QString ascii = QString::fromLatin1(QUrl::toAce(domain));
    if (ascii.isEmpty() || ascii.size() > 253) {
        return std::nullopt;
    }
    const QStringList labels = ascii.split(u'.');
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), isLDHLabel)) {
        return std::nullopt;
    }
    const QString& last = labels.back();
    if (std::all_of(last.begin(), last.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const std::string utf8 = ascii.toStdString();
    if (VarnoletCore::ServiceIdentity::registrable(utf8) != utf8) {
        return std::nullopt;
    }
    // A suffix under which anyone registers ("co.uk", "github.io") names no one service's site.
    const SuffixList& suffixes = suffixList();
    if (!suffixes.psl || suffixes.psl->isPublicSuffix(suffixes.list, utf8.c_str())) {
        return std::nullopt;
    }
    return ascii;
}

} // namespace IconDomain
