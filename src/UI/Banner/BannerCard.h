#pragma once

#include "Values/CodeItem.h"

#include <QUuid>

#include <optional>

class AppModel;

// The banner's content: the model's item with the banner's id, looked up afresh, so the card
// follows the item's changes and is empty once the item left the list.
class BannerCard {
public:
    static constexpr int width = 356;
    static constexpr int padding = 12;
    static constexpr int windowWidth = width + 2 * padding;

    BannerCard(QUuid id, const AppModel& model) : m_id(id), m_model(&model) {}

    const QUuid& id() const { return m_id; }
    std::optional<CodeItem> item() const;

private:
    QUuid m_id;
    const AppModel* m_model;
};
