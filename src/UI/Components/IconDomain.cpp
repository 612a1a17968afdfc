#include "IconDomain.h"

#include <VarnoletCore/ServiceIdentity.h>

#include <QStringList>
#include <QUrl>

#include <libpsl.h>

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
// libpsl; loaded once, and read-only afterwards, so any thread may ask.
const psl_ctx_t* suffixList()
{
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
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
    const psl_ctx_t* list = suffixList();
    if (list && psl_is_public_suffix(list, utf8.c_str())) {
        return std::nullopt;
    }
    return ascii;
}

} // namespace IconDomain
