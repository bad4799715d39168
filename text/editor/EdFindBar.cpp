/*
 * Builds the find bar's widgets and turns what the user does in them into calls on an
 * EdTextFinder, which holds the search string, the options and the matches. Typing, the option
 * buttons, the arrows and Return go to the finder; its searchStateChanged signal comes back to
 * refresh(), which sets buttons, status text and colours from the finder's state. The finder is
 * held by a guarded pointer, so once it is destroyed the handlers do nothing. refresh() blocks
 * signals while it sets the selection button, so that showing the state does not change it.
 */
#include "text/editor/EdFindBar.h"

#include "text/editor/EdTextFinder.h"

#include "platform/ui/Accessibility.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace editor {

namespace {

// Tab can reach the button but a click does not move the focus to it, so the field being typed in
// keeps the keyboard. The tip doubles as the accessible name, because a label such as ".*" says
// little when read aloud.
QToolButton *optionButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

/// The match count, or a message: it gives way to the field being typed in, and a message too
/// long for the room left (a regular expression's error) is elided, whole in the tooltip.
class StatusLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // The width comes from a sample count and not from the text, so the buttons to the right stay
    // in place while the status changes.
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("00000 of 00000")),
                QLabel::sizeHint().height()};
    }
    // How far the layout may squeeze the label when room is short; paintEvent() elides whatever no
    // longer fits.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("000 of 000")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    // Takes the place of QLabel's own painting: the text is elided to the current width on each
    // paint, while text() keeps the whole string.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect room = contentsRect();
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

// Mixes channel by channel: amount 0 gives a, 1 gives b. White with (220, 50, 47) at 0.25 gives a
// red of 255 - 35 * 0.25, about 246, and a green of 255 - 205 * 0.25, about 204. The result is
// opaque, whatever the alpha of the two colours.
QColor blend(const QColor &a, const QColor &b, qreal amount)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount));
}
} // namespace

EdFindBar::EdFindBar(EdTextFinder *finder, QWidget *parent) : QWidget(parent), m_finder(finder)
{
    setObjectName(QStringLiteral("EdFindBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::NoFocus);

    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Find"));
    m_searchField->setAccessibleName(tr("Find"));
    m_searchField->setClearButtonEnabled(true);
    platform::ui::nameClearButton(m_searchField);
    m_searchField->setMinimumWidth(fontMetrics().horizontalAdvance(u'x') * 10);
    m_status = new StatusLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_previousButton = new QToolButton(this);
    m_previousButton->setArrowType(Qt::UpArrow);
    m_previousButton->setToolTip(tr("Find Previous"));
    m_previousButton->setAccessibleName(tr("Find Previous"));
    m_previousButton->setAutoRaise(true);
    m_previousButton->setFocusPolicy(Qt::TabFocus);
    m_nextButton = new QToolButton(this);
    m_nextButton->setArrowType(Qt::DownArrow);
    m_nextButton->setToolTip(tr("Find Next"));
    m_nextButton->setAccessibleName(tr("Find Next"));
    m_nextButton->setAutoRaise(true);
    m_nextButton->setFocusPolicy(Qt::TabFocus);
    m_caseButton = optionButton(QStringLiteral("Aa"), tr("Match Case"), this);
    m_wordsButton = optionButton(QStringLiteral("W"), tr("Whole Words"), this);
    m_regexButton = optionButton(QStringLiteral(".*"), tr("Regular Expression"), this);
    m_selectionButton = optionButton(tr("In Selection"), tr("In Selection"), this);
    m_selectionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_doneButton = new QToolButton(this);
    m_doneButton->setText(tr("Done"));
    m_doneButton->setAutoRaise(true);
    m_doneButton->setFocusPolicy(Qt::TabFocus);

    m_replaceRow = new QWidget(this);
    m_replaceField = new QLineEdit(m_replaceRow);
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_replaceField->setPlaceholderText(tr("Replace"));
    m_replaceField->setAccessibleName(tr("Replace"));
    m_replaceButton = new QPushButton(tr("Replace"), m_replaceRow);
    m_replaceAllButton = new QPushButton(tr("Replace All"), m_replaceRow);
    // Push buttons inside a dialog are auto-default, and Return could then press one of them. Here
    // Return belongs to the two fields.
    m_replaceButton->setAutoDefault(false);
    m_replaceAllButton->setAutoDefault(false);

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(4);
    findRow->addWidget(m_searchField, 1);
    findRow->addWidget(m_status);
    findRow->addWidget(m_previousButton);
    findRow->addWidget(m_nextButton);
    findRow->addSpacing(6);
    findRow->addWidget(m_caseButton);
    findRow->addWidget(m_wordsButton);
    findRow->addWidget(m_regexButton);
    findRow->addWidget(m_selectionButton);
    findRow->addSpacing(6);
    findRow->addWidget(m_doneButton);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(4);
    replaceRow->addWidget(m_replaceField, 1);
    replaceRow->addWidget(m_replaceButton);
    replaceRow->addWidget(m_replaceAllButton);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 4, 6, 5);
    rows->setSpacing(4);
    rows->addLayout(findRow);
    rows->addWidget(m_replaceRow);
    // Agrees with m_replaceShown, which starts false: setReplaceShown(false) would return early
    // and not hide the row.
    m_replaceRow->hide();

    // The filter sees Return before the line edit does; eventFilter() gives it a meaning for each
    // field.
    m_searchField->installEventFilter(this);
    m_replaceField->installEventFilter(this);

    // Unlike textChanged, textEdited is not emitted for setText(), so filling the field in
    // focusSearchField() starts no search. The finder needs the new string before it searches.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_finder)
            return;
        m_finder->setSearchString(text);
        m_finder->findIncrementally();
    });
    connect(m_replaceField, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_finder)
            m_finder->setReplaceString(text);
    });
    connect(m_previousButton, &QToolButton::clicked, this, [this] {
        if (m_finder)
            m_finder->performAction(EdTextFinderAction::PreviousMatch);
    });
    connect(m_nextButton, &QToolButton::clicked, this, [this] {
        if (m_finder)
            m_finder->performAction(EdTextFinderAction::NextMatch);
    });
    for (QToolButton *option : {m_caseButton, m_wordsButton, m_regexButton})
        connect(option, &QToolButton::toggled, this, [this] { optionsChanged(); });
    // The finder may turn the request down, so its state is read back. If on is true but the
    // finder still says false, setChecked(false) runs this handler again with on false, and the
    // nested call finds the two in agreement.
    connect(m_selectionButton, &QToolButton::toggled, this, [this](bool on) {
        if (!m_finder)
            return;
        m_finder->setSearchesInSelection(on);
        // Nothing selected to search in: the button goes back off.
        if (on != m_finder->searchesInSelection())
            m_selectionButton->setChecked(m_finder->searchesInSelection());
        refresh();
    });
    connect(m_doneButton, &QToolButton::clicked, this, [this] {
        if (m_finder)
            m_finder->performAction(EdTextFinderAction::HideFindInterface);
    });
    connect(m_replaceButton, &QPushButton::clicked, this, [this] {
        if (m_finder)
            m_finder->performAction(EdTextFinderAction::Replace);
    });
    connect(m_replaceAllButton, &QPushButton::clicked, this, [this] {
        if (m_finder)
            m_finder->performAction(EdTextFinderAction::ReplaceAll);
    });
    connect(finder, &EdTextFinder::searchStateChanged, this, [this] { refresh(); });
    // No signal has come from the finder yet, so the first state is read here.
    refresh();
}

// Compares with the flag and not with the row's isVisible(), which is false for a shown row while
// the bar itself is hidden. The bar is resized before heightChanged() goes out, so a listener that
// reads the height gets the new one.
void EdFindBar::setReplaceShown(bool shown)
{
    if (shown == m_replaceShown)
        return;
    m_replaceShown = shown;
    m_replaceRow->setVisible(shown);
    adjustSize();
    Q_EMIT heightChanged();
}

void EdFindBar::focusSearchField()
{
    // The finder's string can differ from the field's, and the finder's wins. Equal text is left
    // alone, since setText() would clear the field's undo history.
    if (m_finder && m_searchField->text() != m_finder->searchString())
        m_searchField->setText(m_finder->searchString());
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next character typed replaces it.
    m_searchField->selectAll();
    refresh();
}

void EdFindBar::optionsChanged()
{
    if (!m_finder)
        return;
    // The three buttons are read together and sent as one set, before the search that has to use
    // them.
    EdFindOptions options;
    options.caseSensitive = m_caseButton->isChecked();
    options.wholeWords = m_wordsButton->isChecked();
    options.regularExpression = m_regexButton->isChecked();
    m_finder->setOptions(options);
    m_finder->findIncrementally();
}

void EdFindBar::refresh()
{
    if (!m_finder)
        return;
    const EdTextSearch &search = m_finder->search();
    const bool canSearch = search.canSearch();
    m_previousButton->setEnabled(canSearch);
    m_nextButton->setEnabled(canSearch);
    // One check serves both buttons. The replace field depends on the client alone, so a
    // replacement can be typed even while Replace itself is not possible.
    const bool editable = m_finder->validateAction(EdTextFinderAction::Replace);
    m_replaceButton->setEnabled(editable);
    m_replaceAllButton->setEnabled(editable);
    m_replaceField->setEnabled(m_finder->client().isEditable());
    if (m_selectionButton->isChecked() != m_finder->searchesInSelection()) {
        // Without the blocker, setChecked() would emit toggled and send the finder's own state
        // back to it as a request.
        const QSignalBlocker blocker(m_selectionButton);
        m_selectionButton->setChecked(m_finder->searchesInSelection());
    }
    QString status = m_finder->statusText();
    // The matches are counted while the bar shows them, not after it closed; a search that
    // could not be followed to the end fails as an invalid one does.
    const bool counted = canSearch && m_finder->highlightsShown();
    const bool stopped = counted && m_finder->isTooComplex();
    // Zero matches count as a failure once the count is complete; before that, an empty list may
    // still fill. With a valid search that cannot run yet, counted is false and the field stays
    // untinted.
    const bool failed = !search.isValid() || stopped ||
                        (counted && m_finder->isCountComplete() && m_finder->matches().isEmpty());
    // A text from the finder takes precedence; "No matches" fills in when it has none.
    if (counted && status.isEmpty() && m_finder->isCountComplete())
        status = m_finder->matches().isEmpty() ? tr("No matches") : QString();
    m_status->setText(status);
    m_status->setToolTip(status);
    // A search that fails tints its field, in light and dark palettes alike.
    QPalette fieldPalette = palette();
    // The palette is a fresh copy of the bar's on each refresh, so the tint does not build up and
    // goes away when a search succeeds.
    if (failed) {
        const QColor base = fieldPalette.color(QPalette::Base);
        fieldPalette.setColor(QPalette::Base, blend(base, QColor(220, 50, 47), 0.25));
    }
    m_searchField->setPalette(fieldPalette);
    QPalette statusPalette = palette();
    // Red text is for a search that is invalid or was stopped. A search that merely finds nothing
    // tints the field but leaves the text its normal colour.
    if (!search.isValid() || stopped)
        statusPalette.setColor(QPalette::WindowText, QColor(220, 50, 47));
    m_status->setPalette(statusPalette);
}

// Returning true keeps Return from the line edit and from the widgets above it; other keys go on
// as usual.
bool EdFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_finder) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && watched == m_searchField) {
            m_finder->performAction((key->modifiers() & Qt::ShiftModifier)
                                        ? EdTextFinderAction::PreviousMatch
                                        : EdTextFinderAction::NextMatch);
            return true;
        }
        if (isReturn && watched == m_replaceField) {
            // Sent again here because text put in the field with setText() emits no textEdited and
            // would not have reached the finder.
            m_finder->setReplaceString(m_replaceField->text());
            m_finder->performAction(EdTextFinderAction::ReplaceAndFind);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A key that the focused child leaves unhandled is passed up to its parent, which is how Escape
// pressed in a field arrives here.
void EdFindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_finder) {
        m_finder->performAction(EdTextFinderAction::HideFindInterface);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace editor
