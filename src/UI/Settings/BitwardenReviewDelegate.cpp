/*
 * Lays out and paints the review rows from heights measured once from the three fonts in the
 * constructor. sizeHint() asks rowHeight(), and paint() moves down by the same gaps and heights,
 * so each row is drawn exactly in the space it asked for.
 */
#include "BitwardenReviewDelegate.h"

#include "UI/Components/Theme.h"
#include "UI/Settings/BitwardenReviewModel.h"

#include <QFontMetrics>
#include <QPainter>

BitwardenReviewDelegate::BitwardenReviewDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_title(Theme::font(11, QFont::DemiBold)), m_name(Theme::body()),
      m_account(Theme::caption()), m_titleHeight(QFontMetrics(m_title).height()),
      m_nameHeight(QFontMetrics(m_name).height()), m_accountHeight(QFontMetrics(m_account).height())
{
}

int BitwardenReviewDelegate::gapAbove(int row, bool title) const
{
    // The first row sits at the top with no gap; a title then gets 10 above it, an entry 6.
    if (row == 0)
        return 0;
    return title ? groupSpacing : lineSpacing;
}

int BitwardenReviewDelegate::rowHeight(int row, bool title, bool hasAccount) const
{
    // Titles ignore hasAccount. For example, an entry with an account at row 3, with a name height
    // of 17 and an account height of 13, is 6 + 17 + 2 + 13 = 38 high.
    const int text = title ? m_titleHeight : m_nameHeight + (hasAccount ? accountSpacing + m_accountHeight : 0);
    return gapAbove(row, title) + text;
}

QSize BitwardenReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool title = index.data(BitwardenReviewModel::TitleRole).toBool();
    const bool account = index.data(BitwardenReviewModel::HasAccountRole).toBool();
    // The width comes from the view; the height never measures the row's text.
    return {option.rect.width(), rowHeight(index.row(), title, account)};
}

void BitwardenReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool title = index.data(BitwardenReviewModel::TitleRole).toBool();
    const QString text = index.data(Qt::DisplayRole).toString();
    // Titles never ask the model for an account.
    const QString account = title ? QString() : index.data(BitwardenReviewModel::AccountRole).toString();
    QRect line = option.rect.adjusted(0, gapAbove(index.row(), title), 0, 0);
    const auto draw = [&](const QFont& font, int height, const QColor& color, const QString& shown) {
        const QRect box(line.left(), line.top(), line.width(), height);
        painter->setFont(font);
        painter->setPen(color);
        // visualAlignment turns left into right in a right-to-left layout.
        const Qt::Alignment align = QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter);
        painter->drawText(box, int(align) | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(shown, Qt::ElideRight, box.width()));
        // box.bottom() is the box's last pixel row, so the next text begins right below it.
        line.setTop(box.bottom() + 1);
    };
    // Font and pen are changed for each text, so they are restored for the next row.
    painter->save();
    if (title) {
        draw(m_title, m_titleHeight, Theme::primary(option.palette), text);
    } else {
        draw(m_name, m_nameHeight, Theme::primary(option.palette), text);
        if (!account.isEmpty()) {
            line.setTop(line.top() + accountSpacing);
            draw(m_account, m_accountHeight, Theme::secondary(option.palette), account);
        }
    }
    painter->restore();
}
