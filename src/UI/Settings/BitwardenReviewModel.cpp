#include "BitwardenReviewModel.h"

#include "UI/Components/Plain.h"

BitwardenReviewModel::BitwardenReviewModel(std::shared_ptr<const BitwardenSheet::Review> review, QObject* parent)
    : QAbstractListModel(parent), m_review(std::move(review))
{
}

int BitwardenReviewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_review->rowCount();
}

QVariant BitwardenReviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_review->rowCount())
        return {};
    // Asked of every row when the list lays out: answered without converting a text.
    if (role == TitleRole)
        return m_review->rowIsTitle(index.row());
    if (role == HasAccountRole)
        return m_review->rowHasAccount(index.row());
    const BitwardenSheet::ReviewRow row = m_review->row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Names come from the vault: outside text, shown cleaned on one line.
        return Plain::oneLine(row.text);
    case AccountRole:
        return Plain::oneLine(row.account);
    case Qt::ToolTipRole:
        // The whole of what a narrow line may elide.
        return row.title ? QVariant() : Plain::toolTip(row.account.isEmpty() ? row.text : row.text + u'\n' + row.account);
    case Qt::AccessibleTextRole:
        return row.account.isEmpty() ? Plain::oneLine(row.text) : Plain::oneLine(row.text) + QStringLiteral(", ") + Plain::oneLine(row.account);
    default:
        return {};
    }
}

Qt::ItemFlags BitwardenReviewModel::flags(const QModelIndex& index) const
{
    // Lines to read: nothing to select or edit.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
