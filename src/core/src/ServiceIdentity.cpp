#include <VarnoletCore/ServiceIdentity.h>

#include "Unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace VarnoletCore::ServiceIdentity {

using namespace detail;

std::string registrable(std::string_view host)
{
    const UString lower = lowercased(fromUtf8(host));
    std::vector<UString> labels;
    for (int32_t start = 0; start <= lower.length();) {
        int32_t dot = lower.indexOf(u'.', start);
        if (dot < 0) {
            dot = lower.length();
        }
        if (dot > start) {
            labels.push_back(slice(lower, start, dot));
        }
        start = dot + 1;
    }

    const auto notNumeric = [](const UString& label) {
        for (int32_t i = 0; i < label.length(); i = label.moveIndex32(i, 1)) {
            if (!isNumber(label, i)) {
                return true;
            }
        }
        return false;
    };
    bool anyNotNumeric = false;
    for (const UString& label : labels) {
        anyNotNumeric = anyNotNumeric || notNumeric(label);
    }

    size_t keep = labels.size();
    if (labels.size() > 2 && anyNotNumeric) {
        static const std::array<UString, 6> secondLevel = {UString(u"co"),  UString(u"com"),
                                                           UString(u"org"), UString(u"net"),
                                                           UString(u"gov"), UString(u"ac")};
        const UString& secondToLast = labels[labels.size() - 2];
        const bool common = std::find(secondLevel.begin(), secondLevel.end(), secondToLast) != secondLevel.end();
        keep = common ? 3 : 2;
    }

    UString joined;
    for (size_t i = labels.size() - keep; i < labels.size(); ++i) {
        if (!joined.isEmpty()) {
            joined.append(u'.');
        }
        joined.append(labels[i]);
    }
    return toUtf8(joined);
}

} // namespace VarnoletCore::ServiceIdentity
