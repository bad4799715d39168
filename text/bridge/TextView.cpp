#include "text/bridge/TextView.h"

#include "text/bridge/TextCoordinator_p.h"
#include "text/bridge/TextViewRepresentable_p.h"

#include "text/editor/EdTextView.h"

#include <QEvent>
#include <QVBoxLayout>

namespace bridge {

using platform::ui::Environment;
using platform::ui::EnvironmentNotifier;
using platform::ui::KeyId;
using platform::ui::keyId;

TextView::TextView(TextBinding text, SelectionBinding selection, Options options, Plugins plugins,
                   QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_selection(std::move(selection)),
      m_options(options), m_coordinator(std::make_unique<TextCoordinator>(this))
{
    // The view draws the window's background wherever the editor leaves it, edge to edge.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TextViewRepresentable representable{isEnabled(), editorFont(this), editorLineSpacing(this),
                                        m_text,      m_selection,      m_options};
    m_editor = makeView(representable, plugins, *m_coordinator, this);
    layout->addWidget(m_editor);
    setFocusProxy(m_editor);

    m_subscriptions.push_back(m_text.onChange([this](const auto &) { setNeedsUpdate(); }));
    m_subscriptions.push_back(m_selection.onChange([this](const auto &) { setNeedsUpdate(); }));
    m_environmentConnection = connect(
        Environment::notifier(), &EnvironmentNotifier::valueChanged, this,
        [this](QWidget *where, KeyId key) {
            if ((key == keyId<FontEnvironmentKey>() || key == keyId<LineSpacingEnvironmentKey>()) &&
                EnvironmentNotifier::affects(where, this))
                setNeedsUpdate();
        });

    // The editor is made and then brought up to date at once, so that it is complete as soon as
    // the view exists.
    runUpdate();
}

TextView::~TextView()
{
    m_subscriptions.clear();
    disconnect(m_environmentConnection);
    m_editor->setDelegate(nullptr);
    m_coordinator->handOverPendingWriteBacks();
}

void TextView::setOptions(Options options)
{
    if (options == m_options)
        return;
    m_options = options;
    setNeedsUpdate();
}

void TextView::setNeedsUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this, [this] { updateIfNeeded(); }, Qt::QueuedConnection);
}

void TextView::updateIfNeeded()
{
    if (m_updatePending)
        runUpdate();
}

void TextView::runUpdate()
{
    m_updatePending = false;
    const TextViewRepresentable representable{
        isEnabled(), editorFont(this), editorLineSpacing(this), m_text, m_selection, m_options};
    updateView(representable, *m_editor, *m_coordinator);
}

void TextView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange: // a change between light and dark re-evaluates the view
    case QEvent::StyleChange:
        setNeedsUpdate();
        break;
    default:
        break;
    }
}

bool TextView::event(QEvent *event)
{
    // A new place in the widget tree, or one shown anew, may read other environment values.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        setNeedsUpdate();
    return QWidget::event(event);
}

} // namespace bridge
