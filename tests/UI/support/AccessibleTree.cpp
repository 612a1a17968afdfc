/*
 * Reads a window's accessibility tree through Qt's QAccessibleInterface, with the application's
 * factory installed, and records the accessibility events Qt sends. walk() turns each interface
 * into a Node whose path joins role-and-name labels with " / ". nodes(), shown() and textFaults()
 * build on that walk, while tabStops() moves focus with real Tab key clicks and descendants()
 * walks the interfaces directly, skipping invisible branches. A global gtest environment installs
 * the factory before the first test, and of() and tabStops() install it again. Recorder replaces
 * Qt's update handler while it lives, reached through one static current pointer, and puts the
 * previous handler back when it is destroyed.
 */
#include "AccessibleTree.h"

#include "UI/Components/AccessibleWidgets.h"

#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace AccessibleTree {

namespace {

// Gives roleName followed by the name in single quotes, so a push button named Save reads "push
// button 'Save'". Paths are these labels joined together.
QString label(QAccessibleInterface& iface)
{
    return roleName(iface.role()) + QStringLiteral(" '") + iface.text(QAccessible::Name) + u'\'';
}

Node nodeOf(QAccessibleInterface& iface, const QString& path)
{
    Node node;
    node.role = iface.role();
    node.name = iface.text(QAccessible::Name);
    node.description = iface.text(QAccessible::Description);
    node.state = iface.state();
    node.object = iface.object();
    node.path = path;
    return node;
}

// Pre-order: a node is pushed before its children, and each child's path is the parent's path plus
// " / " and its own label. The root's path is its bare label because above is empty. A child that
// Qt returns as null is skipped along with everything under it.
void walk(QAccessibleInterface& iface, const QString& above, std::vector<Node>& out)
{
    const QString path = above.isEmpty() ? label(iface) : above + QStringLiteral(" / ") + label(iface);
    out.push_back(nodeOf(iface, path));
    for (int i = 0; i < iface.childCount(); ++i) {
        if (QAccessibleInterface* child = iface.child(i)) {
            walk(*child, path, out);
        }
    }
}

// Climbs the QObject parents from the object up to and including the window, prepending a label
// for each ancestor that has an interface, so an object without one leaves no step. If the window
// is not an ancestor, the climb runs to the top of the parent chain.
QString pathOf(QObject& object, QWidget& window)
{
    QStringList parts;
    for (QObject* at = &object; at; at = at->parent()) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(at)) {
            parts.prepend(label(*iface));
        }
        if (at == &window) {
            break;
        }
    }
    return parts.join(QStringLiteral(" / "));
}

} // namespace

std::optional<QString> unspeakable(const QString& text)
{
    // Matches an angle-bracketed word that begins with a letter, optionally a closing tag, such as
    // "<b>" or "< /b >". A lone "<" as in "a < b" has no closing ">" and does not match.
    static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*[A-Za-z][^<>]*>"));
    // Matches a decimal, hex or named reference that ends in ";", such as "&amp;". A bare "&" as
    // in "Q&A" does not match.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#x[0-9A-Fa-f]+|[A-Za-z]+);"));
    // Markup is checked first and the first check that matches wins, so "<b>&amp;</b>" reports
    // only "markup".
    if (tag.match(text).hasMatch()) {
        return QStringLiteral("markup");
    }
    if (entity.match(text).hasMatch()) {
        return QStringLiteral("an entity");
    }
    // toUcs4 lets a code point above the BMP be checked once rather than as two surrogate halves.
    // The message prints it in lowercase hex padded to at least four digits, e.g. U+e000.
    for (const char32_t point : text.toUcs4()) {
        if (QChar::category(point) == QChar::Other_PrivateUse) {
            return QStringLiteral("a private-use code point U+%1").arg(uint(point), 4, 16, QLatin1Char('0'));
        }
        if (QChar::category(point) == QChar::Other_Format) {
            return QStringLiteral("a format character U+%1").arg(uint(point), 4, 16, QLatin1Char('0'));
        }
    }
    return std::nullopt;
}

namespace {

// Installed before the first test as the application installs it before its first window: Qt
// makes a widget's interface as soon as the widget sends an accessibility event (a name set in a
// constructor), with or without a screen reader, and keeps it.
class InstallFactory : public testing::Environment {
public:
    void SetUp() override { AccessibleWidgets::install(); }
};

// gtest takes ownership of the environment. Keeping the returned pointer in a namespace-scope
// constant makes the registration happen at static initialization, before any test runs.
[[maybe_unused]] testing::Environment* const installFactory =
    testing::AddGlobalTestEnvironment(new InstallFactory);

} // namespace

void install()
{
    AccessibleWidgets::install();
}

QAccessibleInterface* of(QObject& object)
{
    install();
    return QAccessible::queryAccessibleInterface(&object);
}

std::vector<Node> nodes(QWidget& window)
{
    std::vector<Node> out;
    // A window that has no interface gives an empty list.
    if (QAccessibleInterface* iface = of(window)) {
        walk(*iface, QString(), out);
    }
    return out;
}

std::vector<Node> shown(QWidget& window)
{
    std::vector<Node> out;
    for (Node& node : nodes(window)) {
        // A hidden parent hides its children, whose own state does not say so before the window is
        // shown.
        auto* widget = qobject_cast<QWidget*>(node.object);
        // A node is kept only if its state is not invisible and, for a widget other than the
        // window, isVisibleTo(window) agrees. A node whose object is not a widget depends on its
        // state alone.
        if (!node.state.invisible && (!widget || widget == &window || widget->isVisibleTo(&window))) {
            out.push_back(std::move(node));
        }
    }
    return out;
}

std::vector<Node> tabStops(QWidget& window, int limit)
{
    install();
    std::vector<Node> stops;
    QWidget* first = nullptr;
    // Each pass presses Tab on the focused widget, or on the window when nothing has focus. It
    // stops when focus is lost or comes back to the first widget reached, so a cycle of three
    // controls yields three stops. A focused widget with no interface adds no stop but still uses
    // up one of the limit passes.
    for (int i = 0; i < limit; ++i) {
        QWidget* focused = window.focusWidget();
        QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
        QWidget* now = window.focusWidget();
        if (!now || now == first) {
            break;
        }
        if (!first) {
            first = now;
        }
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now)) {
            stops.push_back(nodeOf(*iface, pathOf(*now, window)));
        }
    }
    return stops;
}

QStringList textFaults(QWidget& window)
{
    QStringList faults;
    for (const Node& node : nodes(window)) {
        for (const auto& [what, text] : {std::pair{QStringLiteral("name"), node.name},
                                         std::pair{QStringLiteral("description"), node.description}}) {
            // Both the name and the description of every node are checked, hidden nodes included.
            // The text is HTML-escaped in the message, so a name "<b>Save</b>" shows as
            // "&lt;b&gt;Save&lt;/b&gt;".
            if (const std::optional<QString> fault = unspeakable(text)) {
                faults << QStringLiteral("%1: the %2 %3 holds %4")
                              .arg(node.path, what, QString(text).toHtmlEscaped(), *fault);
            }
        }
    }
    return faults;
}

std::vector<QAccessibleInterface*> descendants(QAccessibleInterface* root)
{
    std::vector<QAccessibleInterface*> found;
    if (!root) {
        return found;
    }
    // The root itself is not listed, children come out pre-order, and an invisible child is left
    // out together with its whole subtree.
    for (int index = 0; index < root->childCount(); ++index) {
        QAccessibleInterface* child = root->child(index);
        if (!child || child->state().invisible) {
            continue;
        }
        found.push_back(child);
        const std::vector<QAccessibleInterface*> below = descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::string describe(QAccessibleInterface* made)
{
    if (!made) {
        return "(none)";
    }
    const QObject* object = made->object();
    return QStringLiteral("%1 %2 '%3'")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             roleName(made->role()), made->text(QAccessible::Name))
        .toStdString();
}

// installUpdateHandler returns the handler it replaces, which m_previous keeps for the destructor.
// current() then points at this recorder so the static record() can reach it. Only one Recorder
// may live at a time: a second one replaces current(), and the first one's destructor sets it back
// to null.
Recorder::Recorder() : m_previous(QAccessible::installUpdateHandler(&Recorder::record))
{
    current() = this;
}

Recorder::~Recorder()
{
    QAccessible::installUpdateHandler(m_previous);
    current() = nullptr;
}

int Recorder::count(QAccessible::Event type, const QObject* object) const
{
    int found = 0;
    for (const Event& event : events) {
        // The comparison adds 1 for a match and 0 otherwise.
        found += event.type == type && event.object == object;
    }
    return found;
}

std::vector<QObject*> Recorder::objects(QAccessible::Event type) const
{
    std::vector<QObject*> found;
    for (const Event& event : events) {
        if (event.type == type) {
            found.push_back(event.object);
        }
    }
    return found;
}

void Recorder::record(QAccessibleEvent* event)
{
    // The object comes from the event, or from the event's interface when the event carries none.
    // Changed states are copied only for StateChanged, and every other event keeps a default
    // State. Because Event holds a QPointer, an object deleted later reads as null.
    Event kept{event->type(), event->object(), {}};
    if (event->type() == QAccessible::StateChanged) {
        kept.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    }
    if (!kept.object) {
        if (QAccessibleInterface* about = event->accessibleInterface()) {
            kept.object = about->object();
        }
    }
    // Runs only while a Recorder's handler is installed, which is when current() points at that
    // recorder.
    current()->events.push_back(kept);
}

Recorder*& Recorder::current()
{
    // One pointer shared by every Recorder: the handler Qt calls is a plain function and has no
    // other way to find the recorder.
    static Recorder* recorder = nullptr;
    return recorder;
}

QString roleName(QAccessible::Role role)
{
    // As Qt's AT-SPI bridge names them to Orca.
    static const std::map<QAccessible::Role, const char*> names{
        {QAccessible::Window, "frame"},
        {QAccessible::Border, "frame"},
        {QAccessible::Dialog, "dialog"},
        {QAccessible::AlertMessage, "alert"},
        {QAccessible::Client, "filler"},
        {QAccessible::Grouping, "panel"},
        {QAccessible::Pane, "panel"},
        {QAccessible::LayeredPane, "layered pane"},
        {QAccessible::PushButton, "push button"},
        {QAccessible::ButtonMenu, "push button"},
        {QAccessible::ButtonDropDown, "push button"},
        {QAccessible::CheckBox, "check box"},
        {QAccessible::RadioButton, "radio button"},
        {QAccessible::ComboBox, "combo box"},
        {QAccessible::EditableText, "text"},
        {QAccessible::SpinBox, "spin box"},
        {QAccessible::StaticText, "label"},
        {QAccessible::Graphic, "image"},
        {QAccessible::Link, "link"},
        {QAccessible::List, "list"},
        {QAccessible::ListItem, "list item"},
        {QAccessible::PageTabList, "page tab list"},
        {QAccessible::PageTab, "page tab"},
        {QAccessible::ScrollBar, "scroll bar"},
        {QAccessible::Separator, "separator"},
        {QAccessible::PopupMenu, "popup menu"},
        {QAccessible::MenuItem, "menu item"},
        {QAccessible::ProgressBar, "progress bar"},
        {QAccessible::Animation, "animation"},
        {QAccessible::Table, "table"},
        {QAccessible::Cell, "cell"},
        {QAccessible::ToolTip, "tool tip"},
    };
    // A role missing from the table reads as its hex value, so a role of value 64 reads "role
    // 0x40".
    const auto found = names.find(role);
    return found != names.end() ? QString::fromLatin1(found->second)
                                : QStringLiteral("role 0x%1").arg(int(role), 0, 16);
}

QString spoken(const Node& node)
{
    // States are added in a fixed order: checked, disabled, read only, password. Checked or not
    // checked is spoken only for a checkable node, so a disabled, unchecked check box named Apple
    // Mail reads "check box 'Apple Mail' not checked disabled".
    QString text = roleName(node.role) + QStringLiteral(" '") + node.name + u'\'';
    if (node.state.checkable) {
        text += node.state.checked ? QStringLiteral(" checked") : QStringLiteral(" not checked");
    }
    if (node.state.disabled) {
        text += QStringLiteral(" disabled");
    }
    if (node.state.readOnly) {
        text += QStringLiteral(" read only");
    }
    if (node.state.passwordEdit) {
        text += QStringLiteral(" password");
    }
    return text;
}

QStringList spoken(const std::vector<Node>& nodes)
{
    QStringList said;
    for (const Node& node : nodes) {
        said << spoken(node);
    }
    return said;
}

QStringList from(QStringList round, const QString& first)
{
    // Rotates the list so first comes first while the cyclic order stays, e.g. from({"a","b","c"},
    // "b") gives b, c, a. At index 0 no rotation is needed, and at -1 (absent) the list is
    // returned as it is.
    const qsizetype at = round.indexOf(first);
    if (at > 0) {
        std::rotate(round.begin(), round.begin() + at, round.end());
    }
    return round;
}

} // namespace AccessibleTree
