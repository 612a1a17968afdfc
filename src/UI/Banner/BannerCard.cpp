/*
 * Looks the banner's id up in the model's list as it is now, copying out the item.
 */
#include "BannerCard.h"

#include "Model/AppModel.h"

#include <algorithm>

std::optional<CodeItem> BannerCard::item() const
{
    const AppModel::Items& items = m_model->items();
    // The first match wins.
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const CodeItem& item) { return item.id == m_id; });
    if (found == items.end()) {
        return std::nullopt;
    }
    return *found;
}
