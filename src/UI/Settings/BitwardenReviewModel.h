#pragma once

#include "UI/Settings/BitwardenSheet.h"

#include <QAbstractListModel>

#include <memory>

// The Bitwarden sheet's review as a list model: each group's title, then its entries, one row each.
// The rows are read from the review on demand, so a vault of any size costs one row per line shown,
// not a widget per login.
class BitwardenReviewModel : public QAbstractListModel {
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // bool: a group's title
        HasAccountRole,               // bool: an entry with an account
        AccountRole,                  // QString: the entry's account, cleaned; empty for none
    };

    explicit BitwardenReviewModel(std::shared_ptr<const BitwardenSheet::Review> review, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::shared_ptr<const BitwardenSheet::Review> m_review;
};
