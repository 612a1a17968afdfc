/*
 * Registers two scenes. One is a column of code texts, all at size 36, where the one with its last
 * field true is the concealed, blurred form checked in CodeTextTest. The other is a grid of expiry
 * rings. The rings are built against SceneContext::now, so each fraction depends only on the
 * item's lifetime and time left.
 */
#include "SceneRegistry.h"

#include "UI/Components/CodeTextWidget.h"
#include "UI/Components/ExpiryRingWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

std::unique_ptr<QWidget> codeTexts(const SceneContext&)
{
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    for (const CodeText& text :
         {CodeText{QStringLiteral("123456"), 36, false}, CodeText{QStringLiteral("12345678"), 36, false},
          CodeText{QStringLiteral("••••••"), 36, false}, CodeText{QStringLiteral("481516"), 36, true},
          CodeText{QStringLiteral("G-482913-XYZ-LONG-CODE"), 36, false}}) {
        layout->addWidget(new CodeTextWidget(text));
    }
    return widget;
}

// Works back from the time left. For lifetime 30 and 7 left, the item expires at now plus 7 and
// was received 23 seconds before now, so now is 23 seconds into its life.
CodeItem lasting(const QDateTime& now, qint64 lifetime, qint64 left)
{
    CodeItem item;
    item.expires = now.addSecs(left);
    item.received = item.expires.addSecs(-lifetime);
    return item;
}

std::unique_ptr<QWidget> rings(const SceneContext& context)
{
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(widget.get());
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setHorizontalSpacing(18);
    // The names are the tints these lifetimes and times left give, as ExpiryRingTest's cases show:
    // 7 of 30 orange and 4 of 30 red.
    const std::pair<const char*, CodeItem> items[] = {
        {"full", lasting(context.now, 30, 30)},  {"accent", lasting(context.now, 600, 400)},
        {"orange", lasting(context.now, 30, 7)}, {"red", lasting(context.now, 30, 4)},
        {"empty", lasting(context.now, 30, 0)},
    };
    int column = 0;
    for (const auto& [name, item] : items) {
        // Row 0 draws each ring at size 22, row 1 at 14, and row 2 labels the column.
        layout->addWidget(new ExpiryRingWidget({item, context.now, 22}), 0, column, Qt::AlignCenter);
        layout->addWidget(new ExpiryRingWidget({item, context.now, 14}), 1, column, Qt::AlignCenter);
        auto* label = new QLabel(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 2, column);
        ++column;
    }
    return widget;
}

const SceneRegistry::Registrar scenes{
    {QStringLiteral("code-texts"), QSize(300, 290), codeTexts},
    {QStringLiteral("code-expiry-rings"), QSize(320, 90), rings},
};

} // namespace
