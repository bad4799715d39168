/*
 * Shows one text result in an editor and copies it to the clipboard on request or by itself. The
 * constructor binds the editor to m_text and m_selection, so edits stay in this window's own state
 * and never reach m_textOutput, which is read once, at the first show. Both copy paths,
 * copyOutput() and appear(), end by setting m_notificationTrigger, which brings up the notice laid
 * over the content.
 */
#include "app/shell/TextOutputWindow.h"

#include "app/shell/MainCommands.h"
#include "app/shell/OverlayNotification.h"

#include "app/core/SettingsKeys.h"

#include "platform/ui/Announcer.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Symbols.h"
#include "text/bridge/TextView.h"
#include "text/editor/EdTextView.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QToolBar>
#include <QVBoxLayout>

namespace quorvane::shell {

TextOutputWindow::TextOutputWindow(platform::ui::Binding<std::optional<QString>> textOutput,
                                   QWidget *parent)
    : QMainWindow(parent), m_textOutput(std::move(textOutput))
{
    setWindowTitle(tr("Output"));
    setMinimumSize(300, 300);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_textView = new bridge::TextView(m_text.binding(), m_selection.binding(),
                                      bridge::TextView::Options::highlightSelectedLine |
                                          bridge::TextView::Options::showLineNumbers |
                                          bridge::TextView::Options::wrapLines);
    const QFont mono = textFont(QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QWidget *editor = m_textView->font(mono)->modifierWidget();
    platform::ui::Environment::set<bridge::LineSpacingEnvironmentKey>(editor, 4.0);
    m_textView->editorView()->setAccessibleName(tr("Text Editor"));
    m_textView->editorView()->setAccessibleDescription(tr("Source code"));
    layout->addWidget(editor);
    setCentralWidget(content);
    // Focus given to the window goes to the editor, so typing works at once.
    setFocusProxy(m_textView->editorView());

    m_notification =
        OverlayNotification::over(content, tr("Copied output"), QStringLiteral("doc.on.clipboard"),
                                  m_notificationTrigger.binding(), noticeMilliseconds);

    QToolBar *toolbar = addToolBar(tr("Output Toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // With its toggle action disabled, the toolbar cannot be hidden, which would take the copy
    // button away. The context menu is turned off below because QMainWindow's own one lists
    // toolbars to toggle.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The expanding spacer takes all free width and so pushes the copy button to the toolbar's far
    // end.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_copyAction =
        toolbar->addAction(platform::ui::Symbols::icon(QStringLiteral("doc.on.clipboard")),
                           tr("Copy Output"), this, &TextOutputWindow::copyOutput);
    m_copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    m_copyAction->setShortcutContext(Qt::WindowShortcut);
    // Built after the shortcut is set, since its text is read back from the action.
    m_copyAction->setToolTip(
        tr("Copy Output (%1)").arg(m_copyAction->shortcut().toString(QKeySequence::NativeText)));
    addAction(m_copyAction);

    // The window has no menu bar of its own; Ctrl+W and Ctrl+Q work here as in a main window.
    addAction(MainCommands::makeCloseWindowAction(this));
    addAction(MainCommands::makeQuitAction(this));
}

TextOutputWindow::~TextOutputWindow() = default;

QFont TextOutputWindow::textFont(const QFont &fixed, const QFont &general)
{
    QFont mono = fixed;
    if (!QFontInfo(mono).fixedPitch()) {
        mono = QFont(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setFixedPitch(true);
    }
    // A font sized in pixels reports a point size of -1; the fixed font then keeps its own size.
    if (general.pointSizeF() > 0)
        mono.setPointSizeF(general.pointSizeF());
    mono.setWeight(QFont::Normal);
    return mono;
}

QString TextOutputWindow::text() const
{
    return m_text.value().string();
}

void TextOutputWindow::setText(const QString &text)
{
    m_text.set(textkit::AttributedString(text));
}

void TextOutputWindow::copyOutput()
{
    // The editor's latest typing reaches the binding on the next turn; take it now.
    m_textView->updateIfNeeded();
    // Read straight from the editor; if it has no attributed text, m_text keeps its value and that
    // is copied.
    if (const auto shown = m_textView->editorView()->attributedText())
        m_text.set(*shown);
    platform::ui::Clipboard::current().setText(text());
    m_notificationTrigger.set(true);
}

void TextOutputWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown. Without this flag, each one
    // would put the original result back over the user's edits and could copy it again.
    if (!m_appeared) {
        m_appeared = true;
        appear();
    }
}

void TextOutputWindow::appear()
{
    const std::optional<QString> value = m_textOutput.get();
    // With no result the window stays empty, and nothing is copied or announced.
    if (!value)
        return;
    setText(*value);
    m_textView->updateIfNeeded();
    if (!Prefs::Keys::copyTextOutputAutomatically().get())
        return;
    platform::ui::Clipboard::current().setText(*value);
    platform::ui::Announcer::current().announce(tr("SVG optimized and output copied",
                                                   "Accessibility announcement when the text "
                                                   "output was copied"),
                                                this);
    m_notificationTrigger.set(true);
}

} // namespace quorvane::shell
