#include "IconDomain.h"

#include <VarnoletCore/ServiceIdentity.h>

#include <QStringList>
#include <QUrl>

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
    return ascii;
}

} // namespace IconDomain
