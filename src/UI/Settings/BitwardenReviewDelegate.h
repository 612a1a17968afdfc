#pragma once

#include <QStyledItemDelegate>

// Draws a row of the Bitwarden sheet's review: a group's title (subheadline, semibold) 10 points
// below the group before it, or an entry 6 points below the line before it: its name and, when it
// has one, its account close under it (caption, secondary colour). Each text on one line, elided;
// the row's tool tip holds it whole. Heights depend only on the kind of row and the fonts, so the
// list lays out any number of rows without measuring a text.
class BitwardenReviewDelegate : public QStyledItemDelegate {
public:
    explicit BitwardenReviewDelegate(QObject* parent = nullptr);

    static constexpr int groupSpacing = 10;
    static constexpr int lineSpacing = 6;
    static constexpr int accountSpacing = 2;

    // The height of row `row`, a title or an entry with or without an account.
    int rowHeight(int row, bool title, bool hasAccount) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int gapAbove(int row, bool title) const;

    QFont m_title;
    QFont m_name;
    QFont m_account;
    int m_titleHeight;
    int m_nameHeight;
    int m_accountHeight;
};
