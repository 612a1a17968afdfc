/*
 * Builds one panel per presenter section and one row widget with its control per item, then keeps
 * them in step with the presenter. Each item's last applied state is kept in an entry under its
 * id, and apply() compares each new item with that entry so it touches only widgets whose inputs
 * changed. The controls' callbacks send user actions to the presenter by id. refresh() asks for
 * fresh sections and applies each item whose id was built at construction; rows are never added or
 * removed later.
 */
#include "SettingSectionsBinding.h"

#include "UI/Components/Plain.h"
#include "UI/Components/Symbols.h"
#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingPanelWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SwitchWidget.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

namespace {

// Field-by-field equality for SettingRow, which decides whether a row widget needs setRow().
bool sameRow(const SettingRow& a, const SettingRow& b)
{
    return a.symbol == b.symbol && a.color == b.color && a.title == b.title && a.subtitle == b.subtitle &&
           a.info == b.info && a.status == b.status;
}

void setSecondary(QLabel& label)
{
    QPalette secondary = label.palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(label.palette()));
    label.setPalette(secondary);
}

} // namespace

SettingSectionsBinding::SettingSectionsBinding(SettingSectionsPresenter& presenter, SettingFormWidget& form,
                                               QObject* parent)
    : QObject(parent), m_presenter(presenter), m_form(form)
{
    for (const SettingSection& section : m_presenter.sections()) {
        SettingPanelWidget* panel = m_form.addSection(section.header);
        for (const SettingItem& item : section.items) {
            // An id seen twice reuses one entry, so the later item's row and control are the ones
            // that row(), control() and refresh() reach.
            Entry& entry = m_entries[item.id];
            // The item is stored before makeControl() because that reads the item's control kind
            // and title.
            entry.item = item;
            QWidget* control = makeControl(entry);
            entry.row = new SettingRowWidget(rowOf(item), control);
            entry.row->setObjectName(item.id);
            // Stored after the row is built; the switch's setter looks the control up here by id
            // when the user flips it.
            entry.control = control;
            panel->addRow(entry.row);
            // Passing true for first forces every property onto the new widgets, whatever the
            // stored item already holds.
            apply(entry, item, true);
        }
    }
}

SettingRow SettingSectionsBinding::rowOf(const SettingItem& item) const
{
    SettingRow row = item.row;
    // The tile colour comes from the item's tint, resolved against the form's current palette, and
    // replaces any colour in item.row.
    row.color = Theme::color(item.tint, m_form.palette());
    return row;
}

QWidget* SettingSectionsBinding::makeControl(Entry& entry)
{
    const QString id = entry.item.id;
    switch (entry.item.control) {
    case SettingItem::Control::none:
        return nullptr;
    case SettingItem::Control::toggle: {
        // The switch shows the item last applied; a flip by the user goes to the presenter.
        // A flip the presenter did not store springs back.
        auto* widget = new SwitchWidget({[this, id] { return m_entries[id].item.on; },
                                         [this, id](bool on) {
                                             m_presenter.toggle(id, on);
                                             // This makes the switch read its getter again, which
                                             // returns the entry's `on` as last applied until
                                             // apply() stores a newer item.
                                             static_cast<SwitchWidget*>(m_entries[id].control)->refresh();
                                         },
                                         entry.item.row.title});
        return widget;
    }
    case SettingItem::Control::button: {
        auto* button = new QPushButton;
        connect(button, &QPushButton::clicked, this, [this, id] { m_presenter.press(id); });
        return button;
    }
    case SettingItem::Control::status: {
        auto* box = new QWidget;
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        entry.checkmark = new QLabel(box);
        entry.checkmark->setFont(Symbols::font(13));
        entry.checkmark->setText(Symbols::glyph(u"checkmark.circle.fill"));
        QPalette green = entry.checkmark->palette();
        // The green is resolved once, from the form's palette, when the control is built.
        green.setColor(QPalette::WindowText, Theme::color(Theme::Fixed::green, m_form.palette()));
        entry.checkmark->setPalette(green);
        entry.label = new QLabel(box);
        entry.label->setTextFormat(Qt::PlainText);
        entry.label->setWordWrap(false);
        setSecondary(*entry.label);
        layout->addWidget(entry.checkmark);
        layout->addWidget(entry.label);
        return box;
    }
    case SettingItem::Control::picker: {
        auto* picker = new QComboBox;
        picker->setAccessibleName(entry.item.row.title);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // activated: the user's own choice, also of the entry already chosen (the presenter
        // decides that nothing changes then); never a refresh.
        connect(picker, &QComboBox::activated, this,
                [this, id](int index) { m_presenter.choose(id, index); });
        return picker;
    }
    }
    return nullptr;
}

void SettingSectionsBinding::refresh()
{
    for (const SettingSection& section : m_presenter.sections()) {
        for (const SettingItem& item : section.items) {
            const auto found = m_entries.find(item.id);
            // Items whose ids were not built at construction are ignored, and entries absent from
            // the new sections keep their last state.
            if (found != m_entries.end()) {
                apply(found->second, item, false);
            }
        }
    }
}

void SettingSectionsBinding::apply(Entry& entry, const SettingItem& item, bool first)
{
    // The previous item is kept in `before` for the comparisons below, while the entry already
    // holds the new one.
    const SettingItem before = std::exchange(entry.item, item);
    // Tint is compared on its own because rowOf() replaces the row's colour with the resolved
    // tint.
    if (first || !sameRow(before.row, item.row) || before.tint != item.tint) {
        entry.row->setRow(rowOf(item));
    }
    if (first || before.visible != item.visible) {
        entry.row->setVisible(item.visible);
    }
    QWidget* control = entry.control;
    // Rows built with Control::none have no control, so only the row part applies to them.
    if (!control) {
        return;
    }
    if (first || before.enabled != item.enabled) {
        control->setEnabled(item.enabled);
    }
    switch (item.control) {
    case SettingItem::Control::none:
        break;
    case SettingItem::Control::toggle:
        // The switch reads its state through the getter, which now returns the new item's `on`.
        static_cast<SwitchWidget*>(control)->refresh();
        break;
    case SettingItem::Control::button:
        if (first || before.text != item.text) {
            static_cast<QPushButton*>(control)->setText(item.text);
        }
        break;
    case SettingItem::Control::status:
        if (first || before.text != item.text) {
            entry.label->setText(Plain::text(item.text));
            Plain::updateToolTip(*entry.label, item.text);
        }
        if (first || before.check != item.check) {
            entry.checkmark->setVisible(item.check);
        }
        if (first || before.monospaced != item.monospaced) {
            entry.label->setFont(item.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                 : Theme::body());
        }
        break;
    case SettingItem::Control::picker: {
        auto* picker = static_cast<QComboBox*>(control);
        // Blocks signals so that clearing, refilling and reselecting the choices do not reach any
        // connection as if the user had acted.
        const QSignalBlocker blocker(picker);
        if (first || before.choices != item.choices) {
            picker->clear();
            picker->addItems(item.choices);
        }
        // This checks against the combo box itself rather than `before`, so the widget's selection
        // is brought back to `selected` even when the item did not change. A value of -1 leaves
        // nothing selected.
        if (picker->currentIndex() != item.selected) {
            picker->setCurrentIndex(item.selected);
        }
        break;
    }
    }
}

SettingRowWidget* SettingSectionsBinding::row(const QString& id) const
{
    const auto found = m_entries.find(id);
    // Null for an id that was not built at construction.
    return found == m_entries.end() ? nullptr : found->second.row;
}

QWidget* SettingSectionsBinding::control(const QString& id) const
{
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second.control;
}
