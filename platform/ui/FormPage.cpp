/*
 * Builds forms from nested widgets: a page stacks sections, a section stacks rows in a painted
 * box, and a row pairs a label with a control. Insets, fills and visibility come from environment
 * values; page, section and row listen for changes that can reach them and apply the values anew.
 * In the columns style the page measures the row labels from a zero timer and gives them one
 * common width, while in the grouped style its body scrolls. Visibility travels upward: a section
 * watches its rows and hides when it has nothing to show.
 */
#include "platform/ui/FormPage.h"

#include "platform/ui/Contrast.h"
#include "platform/ui/Environment.h"
#include "platform/ui/FormEnvironment.h"
#include "platform/ui/Symbols.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform::ui {

namespace {

constexpr int indentationStep = 20;
constexpr qreal boxRadius = 8.0;

EdgeInsets defaultRowInsets(FormStyle style)
{
    // The order is top, leading, bottom, trailing.
    return style == FormStyle::Grouped ? EdgeInsets{7, 12, 7, 12} : EdgeInsets{3, 0, 3, 0};
}

// The control's name for assistive technology, from a label such as "&Width:".
QString accessibleNameFromLabel(QString label)
{
    // "&Width:" becomes "Width" and "Fish && Chips" becomes "Fish & Chips": of a doubled "&" the
    // first is spared by the lookahead and the second removed.
    label = label.trimmed();
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    // "&&" stands for "&"; a single "&" marks the mnemonic.
    return label.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

bool expandsHorizontally(const QWidget *widget)
{
    // True for the policies `Expanding` and `MinimumExpanding`. A `Preferred` control can grow but
    // does not count, so it keeps its own width beside a label.
    return widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
}

// The height of the first line of `content`: its first item when it is a stack, else itself.
int firstLineHeight(const QWidget *content)
{
    const QLayout *layout = content->layout();
    if (auto *box = qobject_cast<const QBoxLayout *>(layout);
        box && box->direction() == QBoxLayout::TopToBottom && box->count() > 0) {
        // A stack with a top margin of 4 whose first item is 24 high gives 28; the margin counts
        // because it pushes the first line down.
        const QMargins margins = box->contentsMargins();
        return box->itemAt(0)->sizeHint().height() + margins.top();
    }
    return content->sizeHint().height();
}

QColor lineColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.13);
    return color;
}

QColor secondaryColor(const QPalette &palette)
{
    // `receded()` needs an opaque background, so a translucent window colour is first laid over
    // white.
    const QColor ground = contrast::composited(palette.color(QPalette::Window), Qt::white);
    return contrast::receded(palette.color(QPalette::WindowText), 0.62, ground, contrast::text);
}

// Calls `refresh` whenever an environment change can reach `widget`.
template<class Refresh> void followEnvironment(QWidget *widget, Refresh refresh)
{
    // The widget is the context of the connection, which therefore ends with it and never calls
    // `refresh` on a destroyed widget.
    QObject::connect(Environment::notifier(), &EnvironmentNotifier::valueChanged, widget,
                     [widget, refresh](QWidget *where, KeyId) {
                         if (EnvironmentNotifier::affects(where, widget))
                             refresh();
                     });
}

} // namespace

// ---- FormRow ----------------------------------------------------------------------------------

FormRow::FormRow(const QString &label, QWidget *content, FormStyle style, QWidget *parent)
    : QWidget(parent), m_style(style), m_content(content)
{
    Q_ASSERT(content);
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(style == FormStyle::Grouped ? 12 : 8);
    if (!label.isEmpty()) {
        m_label = new QLabel(label, this);
        // The buddy is what lets the label's mnemonic move the focus to the control.
        m_label->setBuddy(content);
        // A button that shows its own text ("Copy automatically") is named by it; the row's
        // label, the section's title, describes it.
        const auto *button = qobject_cast<const QAbstractButton *>(content);
        if (button && !button->text().isEmpty()) {
            if (content->accessibleDescription().isEmpty())
                content->setAccessibleDescription(accessibleNameFromLabel(label));
        } else if (content->accessibleName().isEmpty()) {
            // Only an empty name is filled in, so one that the caller set before adding the row
            // stays.
            content->setAccessibleName(accessibleNameFromLabel(label));
        }
    }
    const bool expands = expandsHorizontally(content);
    // A label beside a tall control (a stack of lines and buttons) stands level with its first
    // line.
    const int firstLine = firstLineHeight(content);
    // For content that is not a vertical stack, the first line is the full height and this is
    // false. The 4 pixels of slack keep a stack of one line with a small bottom margin centred
    // like a simple control.
    const bool tall = content->sizeHint().height() > firstLine + 4;
    if (m_label && tall) {
        // A first line of 24 beside a label of 16 moves the label down by 4. A label higher than
        // the first line gets no offset rather than a negative one.
        const int offset = std::max(0, (firstLine - m_label->sizeHint().height()) / 2);
        m_label->setContentsMargins(0, offset, 0, 0);
    }
    const Qt::Alignment labelAlignment = tall ? Qt::AlignTop : Qt::AlignVCenter;
    if (style == FormStyle::Grouped) {
        if (m_label) {
            m_layout->addWidget(m_label, 0, labelAlignment);
            m_layout->addWidget(content, 1,
                                expands ? Qt::Alignment() : Qt::AlignRight | Qt::AlignVCenter);
        } else {
            m_layout->addWidget(content, 1);
        }
    } else {
        // The label column exists in every row, so unlabelled controls line up with the others.
        auto *labelSlot = m_label ? static_cast<QWidget *>(m_label) : new QWidget(this);
        labelSlot->setObjectName(QStringLiteral("labelColumn"));
        if (m_label)
            m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labelSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_layout->addWidget(labelSlot, 0, labelAlignment);
        m_layout->addWidget(content, expands ? 1 : 0, Qt::AlignVCenter);
        // The stretch takes the spare width, so a control that does not expand stays next to the
        // label column.
        if (!expands)
            m_layout->addStretch(1);
    }
    followEnvironment(this, [this] { refresh(); });
    // Has to come after the layout and the label are set up, because it uses both.
    refresh();
}

void FormRow::setLabelColumnWidth(int width)
{
    if (m_style != FormStyle::Columns)
        return;
    // The search stops at direct children: a form nested inside the content has slots of the same
    // name, and those belong to its own page.
    if (QWidget *slot =
            findChild<QWidget *>(QStringLiteral("labelColumn"), Qt::FindDirectChildrenOnly))
        slot->setFixedWidth(width);
}

EdgeInsets FormRow::effectiveInsets() const
{
    EdgeInsets insets =
        Environment::value<FormRowInsetsKey>(this).value_or(defaultRowInsets(m_style));
    // In the grouped style, level 2 gives a leading inset of 12 + 2 * 20 = 52. The step is added
    // to insets set through the environment as well as to the default ones.
    insets.leading +=
        indentationStep * Environment::value<FormRowIndentationLevelKey>(this).value_or(0);
    return insets;
}

void FormRow::refresh()
{
    // The insets sit on the widget itself, and the layout's own margins are cleared so that they
    // do not add to them. Leading and trailing become left and right here, which is why a change
    // of direction needs another refresh.
    setContentsMargins(effectiveInsets().toMargins(layoutDirection()));
    m_layout->setContentsMargins(0, 0, 0, 0);

    const auto action = Environment::value<FormInfoActionKey>(this);
    const bool showInfo =
        action && Environment::value<FormRowInfoVisibilityKey>(this) != Visibility::Hidden;
    // The button is made when first needed and from then on just shown or hidden, so it keeps its
    // place at the end of the row.
    if (showInfo && !m_infoButton) {
        m_infoButton = new QToolButton(this);
        m_infoButton->setIcon(Symbols::icon(QStringLiteral("info.circle")));
        m_infoButton->setAutoRaise(true);
        m_infoButton->setToolTip(tr("More Information"));
        m_infoButton->setAccessibleName(
            m_label ? tr("More Information about %1").arg(accessibleNameFromLabel(m_label->text()))
                    : tr("More Information"));
        m_layout->addWidget(m_infoButton, 0, Qt::AlignVCenter);
    }
    if (m_infoButton) {
        m_infoButton->setVisible(showInfo);
        // Drops the connection of the previous refresh; otherwise connections would pile up and
        // one click would run the action several times.
        m_infoButton->disconnect(this);
        if (showInfo)
            connect(m_infoButton, &QToolButton::clicked, this, [this] {
                // The action is read at the time of the click. The local copy keeps it alive while
                // it runs, even if it replaces or unsets the value in the environment.
                if (const auto run = Environment::value<FormInfoActionKey>(this))
                    run();
            });
    }
}

bool FormRow::event(QEvent *event)
{
    // A new parent means other ancestors to read values from, and the notifier does not signal
    // that.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LayoutDirectionChange)
        refresh();
    return QWidget::event(event);
}

// ---- FormSection ------------------------------------------------------------------------------

class FormBox final : public QWidget
{
public:
    explicit FormBox(FormSection *section) : QWidget(section), m_section(section) {}

    /// Gives the rows the box's fill as their window colour: text toned against the window
    /// colour (secondary text, links) is then toned against the box it stands on, which is
    /// lighter than the page in a dark theme.
    void toneRows()
    {
        QList<QColor> tones;
        const QBrush fill = m_section->boxBrush();
        // A gradient or a texture has no single colour to tone against. The list then stays empty,
        // as it does when the box is not drawn, and the rows keep the inherited window colour.
        if (m_section->drawsBackground() && fill.style() == Qt::SolidPattern) {
            for (const QPalette::ColorGroup group : groups) {
                // A translucent fill is mixed with the section's window colour, not the box's own,
                // which may already carry an earlier tone.
                tones.append(contrast::composited(
                    fill.color(), m_section->palette().color(group, QPalette::Window)));
            }
        }
        // Palette and environment events call this often; stopping at equal tones spares the rows
        // a needless palette change each time.
        if (tones == m_tones)
            return;
        m_tones = tones;
        // A fresh palette sets nothing but the window role, so the other roles go on being
        // inherited. With no tones it sets nothing at all, which takes an earlier tone back.
        QPalette own;
        for (qsizetype i = 0; i < tones.size(); ++i)
            own.setColor(groups[i], QPalette::Window, tones.at(i));
        setPalette(own);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_section->drawsBackground())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel centres the one-pixel outline on whole pixels, so its straight edges stay
        // sharp and inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, boxRadius, boxRadius);
        painter.fillPath(path, m_section->boxBrush());
        painter.setPen(QPen(lineColor(palette()), 1.0));
        painter.drawPath(path);

        // Lines between the visible rows, and above the accessory bar.
        QList<QWidget *> items;
        for (FormRow *row : m_section->rows()) {
            if (!row->isHidden())
                items.append(row);
        }
        if (m_section->accessoryBar() && !m_section->accessoryBar()->isHidden())
            items.append(m_section->accessoryBar());
        // The separators are level lines on whole coordinates; smoothing could spread them over
        // two pixel rows.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Starts at the second item, since a line belongs above an item and the first has none:
        // three visible rows and a bar give three lines.
        for (qsizetype i = 1; i < items.size(); ++i) {
            const int y = items.at(i)->geometry().top();
            int inset = 0;
            if (auto *row = qobject_cast<FormRow *>(items.at(i)))
                inset = qRound(row->effectiveInsets().leading);
            if (items.at(i) == m_section->accessoryBar())
                inset = 0;
            // The inset belongs to the leading edge, so in right-to-left layouts it shortens the
            // line on the right.
            if (layoutDirection() == Qt::RightToLeft)
                painter.drawLine(1, y, width() - 1 - inset, y);
            else
                painter.drawLine(1 + inset, y, width() - 2, y);
        }
    }

private:
    // `toneRows()` matches tones to groups by index, so its list follows this order.
    static constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive,
                                                      QPalette::Disabled};

    FormSection *m_section;
    /// The window colour given to the rows, per colour group; none while the box is not drawn.
    QList<QColor> m_tones;
};

FormSection::FormSection(FormStyle style, const QString &header, const QString &footer,
                         QWidget *parent)
    : QWidget(parent), m_style(style)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_header = new QLabel(this);
    QFont headerFont = m_header->font();
    headerFont.setBold(true);
    m_header->setFont(headerFont);
    m_header->setContentsMargins(style == FormStyle::Grouped ? 4 : 0, 0, 0, 0);
    m_header->setWordWrap(true);
    layout->addWidget(m_header);

    m_box = new FormBox(this);
    m_rowsLayout = new QVBoxLayout(m_box);
    // In the grouped style one pixel on each side keeps the rows off the outline that the box
    // paints.
    m_rowsLayout->setContentsMargins(style == FormStyle::Grouped ? QMargins(1, 1, 1, 1)
                                                                 : QMargins());
    m_rowsLayout->setSpacing(style == FormStyle::Grouped ? 1 : 2);
    layout->addWidget(m_box);

    m_footer = new QLabel(this);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(style == FormStyle::Grouped ? 4 : 0, 0, 0, 0);
    QFont footerFont = m_footer->font();
    footerFont.setPointSizeF(footerFont.pointSizeF() * 0.92);
    m_footer->setFont(footerFont);
    QPalette footerPalette = m_footer->palette();
    footerPalette.setColor(QPalette::WindowText, secondaryColor(footerPalette));
    m_footer->setPalette(footerPalette);
    layout->addWidget(m_footer);

    setHeader(header);
    setFooter(footer);
    followEnvironment(this, [this] {
        // The cast holds because the constructor creates `m_box` as a `FormBox`; whatever replaces
        // it must be one too.
        static_cast<FormBox *>(m_box)->toneRows();
        m_box->update();
    });
    static_cast<FormBox *>(m_box)->toneRows();
    // There are no rows yet, so this hides the section until it has something to show.
    updateVisibility();
}

FormRow *FormSection::addRow(const QString &label, QWidget *content)
{
    // The row is a child of the box, not of the section, so it inherits the window colour that
    // `toneRows()` sets there.
    auto *row = new FormRow(label, content, m_style, m_box);
    m_rows.append(row);
    m_rowsLayout->addWidget(row);
    // Lets the section notice when the row is shown or hidden later on.
    row->installEventFilter(this);
    updateVisibility();
    Q_EMIT rowsChanged();
    return row;
}

FormRow *FormSection::addRow(QWidget *content)
{
    return addRow(QString(), content);
}

QList<FormRow *> FormSection::rows() const
{
    return m_rows;
}

void FormSection::setHeader(const QString &header)
{
    m_header->setText(header);
    // A hidden label takes neither room nor spacing in the layout, so a section without a header
    // starts at its box.
    m_header->setVisible(!header.isEmpty());
}

void FormSection::setFooter(const QString &footer)
{
    m_footer->setText(footer);
    m_footer->setVisible(!footer.isEmpty());
}

void FormSection::setAccessoryBar(QWidget *bar)
{
    // Without this check, setting the same bar again would delete it and then use it.
    if (m_accessoryBar == bar)
        return;
    // The section owns its bar: a replaced one is destroyed, and passing null just removes it.
    delete m_accessoryBar.data();
    m_accessoryBar = bar;
    if (bar) {
        bar->setParent(m_box);
        m_rowsLayout->addWidget(bar);
        // `setParent()` leaves a widget hidden, so it has to be shown again.
        bar->show();
    }
    updateVisibility();
    m_box->update();
}

bool FormSection::drawsBackground() const
{
    switch (Environment::value<SectionBackgroundKey>(this)) {
    case Visibility::Visible:
        return true;
    case Visibility::Hidden:
        return false;
    case Visibility::Automatic:
        break;
    }
    return m_style == FormStyle::Grouped;
}

QBrush FormSection::boxBrush() const
{
    if (const auto brush = Environment::value<FormRowBackgroundKey>(this))
        return *brush;
    // Light palettes: the box takes the fields' white, the page around it stays grey. Dark ones
    // have fields darker than the window, so the box is a step lighter, and fields stand out.
    const QPalette &colours = palette();
    const QColor window = colours.color(QPalette::Window);
    // A window darker than its text marks a dark palette. The factor 118 raises the brightness by
    // 18 percent, for example from 50 to 59.
    if (window.lightness() < colours.color(QPalette::WindowText).lightness())
        return window.lighter(118);
    return colours.brush(QPalette::Base);
}

void FormSection::updateVisibility()
{
    bool anyShown = m_accessoryBar && !m_accessoryBar->isHidden();
    // Asks whether a row was itself hidden, not whether it is visible: in a hidden section no row
    // is visible, so the section could never come back.
    for (FormRow *row : m_rows)
        anyShown = anyShown || !row->isHidden();
    setVisible(anyShown);
}

bool FormSection::eventFilter(QObject *watched, QEvent *event)
{
    // These events tell of the row's own showing and hiding and arrive even while the section is
    // hidden, when a plain show event would not.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        qobject_cast<FormRow *>(watched)) {
        updateVisibility();
        // The separators depend on which rows are shown, so the box has to be painted again.
        m_box->update();
    }
    return QWidget::eventFilter(watched, event);
}

bool FormSection::event(QEvent *event)
{
    // Both events can change the window colour that the tones are mixed with, and a new parent can
    // change the environment values as well.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) {
        static_cast<FormBox *>(m_box)->toneRows();
        m_box->update();
    }
    return QWidget::event(event);
}

// ---- FormPage ---------------------------------------------------------------------------------

FormPage::FormPage(FormStyle style, QWidget *parent) : QWidget(parent), m_style(style)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Created without a parent; further down it goes to the scroll area or to the page, depending
    // on the style.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("formBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setSpacing(style == FormStyle::Grouped ? 18 : 14);
    // The sections have a layout of their own, so one that is added later still comes above the
    // footer, the bar and the accessories.
    m_sectionsLayout = new QVBoxLayout;
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(m_bodyLayout->spacing());
    m_bodyLayout->addLayout(m_sectionsLayout);

    m_accessoryRow = new QWidget(m_body);
    auto *accessoryLayout = new QHBoxLayout(m_accessoryRow);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    accessoryLayout->addStretch(1);
    m_accessoryRow->hide();
    m_bodyLayout->addWidget(m_accessoryRow);
    // Takes the spare height, so that the content stays at the top of a tall page.
    m_bodyLayout->addStretch(1);

    if (style == FormStyle::Grouped) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Makes the body follow the viewport's width, which goes with having no horizontal scroll
        // bar.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes straight to the controls, which the area scrolls into view; a stop on the
        // area itself would be a nameless, invisible one.
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->setWidget(m_body);
        // `setWidget()` turns the background fill of its widget on, so this must come after it;
        // otherwise the body would cover the page's own background.
        m_body->setAutoFillBackground(false);
        outer->addWidget(m_scroll);
    } else {
        m_body->setParent(this);
        outer->addWidget(m_body);
    }
    followEnvironment(this, [this] { refresh(); });
    refresh();
}

FormSection *FormPage::addSection(const QString &header, const QString &footer)
{
    auto *section = new FormSection(m_style, header, footer, m_body);
    m_sections.append(section);
    m_sectionsLayout->addWidget(section);
    connect(section, &FormSection::rowsChanged, this, &FormPage::scheduleLabelColumn);
    scheduleLabelColumn();
    return section;
}

FormRow *FormPage::addRow(const QString &label, QWidget *content)
{
    // A row added before there is a section opens one without a header; later rows join the last
    // section.
    FormSection *section = m_sections.isEmpty() ? addSection() : m_sections.last();
    return section->addRow(label, content);
}

FormRow *FormPage::addRow(QWidget *content)
{
    return addRow(QString(), content);
}

QList<FormSection *> FormPage::sections() const
{
    return m_sections;
}

void FormPage::setFooter(QWidget *footer)
{
    if (m_footer == footer)
        return;
    delete m_footer.data();
    m_footer = footer;
    if (footer)
        m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_accessoryRow), footer);
}

void FormPage::setAccessories(QWidget *accessories)
{
    if (m_accessories == accessories)
        return;
    delete m_accessories.data();
    m_accessories = accessories;
    // Added after the stretch in this row, so the accessories stand at the trailing edge.
    if (accessories)
        static_cast<QHBoxLayout *>(m_accessoryRow->layout())->addWidget(accessories);
    refresh();
}

void FormPage::setAccessoryBar(QWidget *bar)
{
    if (m_barSection)
        m_barSection->setAccessoryBar(nullptr);
    // The holder takes the line and the bar inside it along.
    delete m_pageBar.data();
    m_barSection = nullptr;
    if (!bar)
        return;
    if (!m_sections.isEmpty()) {
        // Remembered, because a section added later becomes the last one while the bar stays where
        // it was put.
        m_barSection = m_sections.last();
        m_barSection->setAccessoryBar(bar);
        return;
    }
    // Without a section the bar closes the page, under a line.
    auto *holder = new QWidget(m_body);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(bar);
    m_pageBar = holder;
    m_bodyLayout->insertWidget(m_bodyLayout->indexOf(m_accessoryRow), holder);
}

QWidget *FormPage::accessoryBar() const
{
    if (m_barSection)
        return m_barSection->accessoryBar();
    if (m_pageBar) {
        // Item 0 is the line and item 1 the bar. A bar deleted elsewhere drops out of the layout,
        // and the result is null.
        QLayoutItem *item = m_pageBar->layout()->itemAt(1);
        return item ? item->widget() : nullptr;
    }
    return nullptr;
}

EdgeInsets FormPage::defaultInsets(FormStyle style)
{
    return style == FormStyle::Grouped ? EdgeInsets{20, 20, 20, 20} : EdgeInsets{20, 20, 20, 20};
}

EdgeInsets FormPage::effectiveInsets() const
{
    return Environment::value<FormInsetsKey>(this).resolved(defaultInsets(m_style));
}

QSize FormPage::sizeHint() const
{
    if (!m_scroll)
        return QWidget::sizeHint();
    const QSize content = m_body->sizeHint();
    // The scroll bar's width is added so that the content keeps its full width when the bar
    // appears.
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    // Content 900 high asks for 640 and scrolls; content 300 high asks for 300.
    return QSize(content.width() + scrollBar, std::min(content.height(), 640));
}

void FormPage::refresh()
{
    m_bodyLayout->setContentsMargins(effectiveInsets().toMargins(layoutDirection()));
    if (const auto background = Environment::value<FormBackgroundKey>(this)) {
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Window, *background);
        // The body and the viewport do not fill themselves, so the brush painted here shows
        // through them.
        setPalette(palette);
        // This flag also records that a background was applied. The branch below relies on it to
        // undo the fill and the palette once the value is gone, and leaves a page that had none
        // alone.
        setAutoFillBackground(true);
    } else if (autoFillBackground()) {
        setAutoFillBackground(false);
        setPalette(QPalette());
    }
    m_accessoryRow->setVisible(m_accessories && Environment::value<FormAccessoryVisibilityKey>(
                                                    this) != Visibility::Hidden);
    scheduleLabelColumn();
}

QList<FormRow *> FormPage::allRows() const
{
    QList<FormRow *> rows;
    for (FormSection *section : m_sections)
        rows.append(section->rows());
    return rows;
}

void FormPage::scheduleLabelColumn()
{
    // The flag folds many requests into one: adding ten rows in a go leads to a single
    // measurement.
    if (m_style != FormStyle::Columns || m_labelColumnPending)
        return;
    m_labelColumnPending = true;
    // Runs once control is back in the event loop, after the caller has finished adding rows. With
    // the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { updateLabelColumn(); });
}

void FormPage::updateLabelColumn()
{
    // Cleared before the widths are set, so a change they bring about can schedule another pass.
    m_labelColumnPending = false;
    int width = 0;
    const QList<FormRow *> rows = allRows();
    for (FormRow *row : rows) {
        if (row->label())
            width = std::max(width, row->label()->sizeHint().width());
    }
    // Labels of 60 and 95 make every slot 95 wide, also in rows without a label, so that the
    // controls line up.
    for (FormRow *row : rows)
        row->setLabelColumnWidth(width);
}

bool FormPage::event(QEvent *event)
{
    switch (event->type()) {
    // Arrives, for instance, when a label's text changes its size hint. Setting the widths can
    // cause such a request too; the next pass finds the same widths and changes nothing, so this
    // settles.
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::FontChange:
        scheduleLabelColumn();
        break;
    case QEvent::ParentChange:
    case QEvent::LayoutDirectionChange:
        refresh();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace platform::ui
