/*
 * Finds a setting item by id by scanning every section in order, and returns the first match or
 * null.
 */
#include "SettingItem.h"

const SettingItem* SettingSectionsPresenter::find(const std::vector<SettingSection>& sections, const QString& id)
{
    for (const SettingSection& section : sections) {
        for (const SettingItem& item : section.items) {
            if (item.id == id) {
                return &item;
            }
        }
    }
    return nullptr;
}
