#include "IconDomain.h"

#include <VarnoletCore/ServiceIdentity.h>

#include <QStringList>
#include <QUrl>

#include <VarnoletCore/SharedLibrary.h>

#include <libpsl.h> // its types; the library itself is opened by the first question

#include <algorithm>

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
// name no web domain never asks. Without the library no suffix is known to be public.
struct SuffixList {
    const psl_ctx_t* list = nullptr;
    decltype(&psl_is_public_suffix) isPublicSuffix = nullptr;
};

const SuffixList& suffixList()
{
    static const SuffixList found = [] {
        static const VarnoletCore::SharedLibrary library("libpsl.so.5");
        SuffixList made;
        decltype(&psl_latest) latest = nullptr;
        decltype(&psl_builtin) builtin = nullptr;
        if (library.bind("psl_latest", latest) && library.bind("psl_builtin", builtin) &&
            library.bind("psl_is_public_suffix", made.isPublicSuffix)) {
            made.list = latest(nullptr);
            if (!made.list) {
                made.list = builtin();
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
    if (suffixes.list && suffixes.isPublicSuffix(suffixes.list, utf8.c_str())) {
        return std::nullopt;
    }
    return ascii;
}

} // namespace IconDomain
