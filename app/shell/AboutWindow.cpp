/*
 * Builds the whole panel once in the constructor; afterwards only the version line is rewritten,
 * because its colour is written into its rich text and can't follow the palette by itself.
 * refreshVersionLine() runs as soon as that label exists and again from changeEvent() when the
 * palette changes. The remaining handlers manage the keyboard: showEvent() puts the focus on the
 * window itself, and keyPressEvent() closes it.
 */
#include "app/shell/AboutWindow.h"

#include "app/core/Constants.h"
#include "app/core/Utilities.h"

#include "platform/ui/Assets.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/UrlOpener.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane::shell {

AboutWindow::AboutWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(tr("About %1").arg(appName()));
    // Lets the window itself take the focus, so a click on its bare area moves the focus off the
    // link.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);
    layout->setSpacing(8);
    // The layout holds the window at its size hint: the user can't resize it, and it adapts when a
    // label's text changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *icon = new QLabel(this);
    icon->setPixmap(platform::ui::ImageResource::appIcon().icon().pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(tr("%1 icon").arg(appName()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    const QIcon wordmark = platform::ui::ImageResource::wordmark().icon();
    auto *mark = new QLabel(this);
    // The icon may offer less than 180 × 60, so the pixmap is requested at the size it really has.
    const QSize markSize = wordmark.actualSize(QSize(180, 60));
    mark->setPixmap(wordmark.pixmap(markSize));
    mark->setAlignment(Qt::AlignCenter);
    // Readers say "image" for an image without a name: this one shows the application's name.
    mark->setAccessibleName(appName());
    mark->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(mark, 0, Qt::AlignHCenter);
    layout->addSpacing(4);

    const QString version = Utilities::appVersion();
    const QString build = Utilities::appBuild();
    m_versionLine = new QLabel(this);
    m_versionLine->setTextFormat(Qt::RichText);
    // Set apart from the text, which carries markup and non-breaking spaces that don't belong in a
    // spoken name.
    m_versionLine->setAccessibleName(tr("Version %1").arg(version) + QLatin1Char(' ') +
                                     tr("(Build %1)").arg(build));
    // Selection by mouse only, so that the label doesn't become a Tab stop before the link.
    m_versionLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    refreshVersionLine();
    layout->addWidget(m_versionLine, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    m_makerLink = new QPushButton(tr("© %1").arg(companyCredit().text), this);
    m_makerLink->setFlat(true);
    m_makerLink->setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not focused by a click, which opens the website and leaves the focus
    // where it was.
    m_makerLink->setFocusPolicy(Qt::TabFocus);
    m_makerLink->setAutoDefault(false);
    m_makerLink->setToolTip(websiteURL().toDisplayString());
    m_makerLink->setAccessibleDescription(tr("Opens the website"));
    QFont linkFont = m_makerLink->font();
    linkFont.setWeight(QFont::Medium);
    m_makerLink->setFont(linkFont);
    platform::ui::setForegroundLevel(m_makerLink, platform::ui::ForegroundLevel::Tertiary);
    connect(m_makerLink, &QPushButton::clicked, this,
            [] { platform::ui::UrlOpener::current().open(websiteURL()); });
    layout->addWidget(m_makerLink, 0, Qt::AlignHCenter);

    m_credits = new QLabel(tr("%1 & %2").arg(developerCredit().text, designerCredit().text), this);
    QFont small = m_credits->font();
    // Scaled from the label's own font: 10 points become 9.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_credits->setFont(small);
    platform::ui::setForegroundLevel(m_credits, platform::ui::ForegroundLevel::Tertiary);
    m_credits->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_credits, 0, Qt::AlignHCenter);
}

void AboutWindow::refreshVersionLine()
{
    // The build stands back in the secondary tone of the window's own palette (a light or dark
    // theme), never in a fixed colour.
    const QColor secondary =
        platform::ui::foregroundColor(palette(), platform::ui::ForegroundLevel::Secondary);
    // Version and build are escaped because the label parses this string as HTML. The three values
    // go in with one arg() call, so a "%2" inside the version would not be taken for a
    // placeholder.
    m_versionLine->setText(
        QStringLiteral("<b>%1</b>&nbsp;&nbsp;<span style=\"color: %2\">%3</span>")
            .arg(Utilities::appVersion().toHtmlEscaped(), secondary.name(QColor::HexRgb),
                 tr("(Build %1)").arg(Utilities::appBuild()).toHtmlEscaped()));
}

void AboutWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label is null until the constructor has made it, and a change event can arrive earlier.
    if (event->type() == QEvent::PaletteChange && m_versionLine)
        refreshVersionLine();
}

void AboutWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The link must not hold the focus when the window has opened.
    QTimer::singleShot(10, this, [this] {
        // Takes the focus only from the link. With the window as the timer's context, the call is
        // dropped if the window is destroyed within the 10 ms.
        if (m_makerLink->hasFocus())
            setFocus(Qt::OtherFocusReason);
    });
    setFocus(Qt::OtherFocusReason);
}

void AboutWindow::keyPressEvent(QKeyEvent *event)
{
    // Returns without calling the base class, so the key counts as handled here; other keys get
    // the default treatment.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quorvane::shell
