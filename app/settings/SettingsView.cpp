#include "app/settings/SettingsView.h"

#include "app/settings/AdvancedSettingsView.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/settings/UpdatesSettingsView.h"

#include "app/shell/MainCommands.h"

#include "platform/ui/Contrast.h"
#include "platform/ui/Symbols.h"
#include "platform/updater/Updater.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace settings {

namespace {

constexpr int tabViewWidth = 600;
constexpr int minimumWindowWidth = 500;

/// A tab widget as large as the page it shows, not as its largest page: the window takes each
/// tab's own height, but never more than its screen holds; a taller page makes do with that.
class FittingTabWidget final : public QTabWidget
{
public:
    using QTabWidget::QTabWidget;

    QSize sizeHint() const override { return limited(fitting(pageSize(false))); }
    QSize minimumSizeHint() const override { return limited(fitting(pageSize(true))); }
    int heightForWidth(int width) const override
    {
        const QWidget *page = currentWidget();
        if (!page || !page->hasHeightForWidth())
            return sizeHint().height();
        const QSize chrome = this->chrome();
        const int pageHeight = page->heightForWidth(std::max(0, width - chrome.width()));
        return std::min(heightLimit(),
                        chrome.height() + std::max(pageHeight, page->minimumSize().height()));
    }

private:
    QSize pageSize(bool minimum) const
    {
        const QWidget *page = currentWidget();
        if (!page)
            return QSize();
        const QSize hint = minimum ? page->minimumSizeHint() : page->sizeHint();
        return hint.expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
    }

    QSize fitting(const QSize &page) const
    {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        const QSize bar = tabBar()->sizeHint();
        const QSize contents(std::max(page.width(), bar.width()), page.height() + bar.height());
        return style()->sizeFromContents(QStyle::CT_TabWidget, &option, contents, this);
    }

    /// What the tab bar and the frame take around a page: the bar's height and the frame's edges.
    QSize chrome() const
    {
        const int wide = std::max(4096, tabBar()->sizeHint().width());
        const QSize around = fitting(QSize(wide, 0));
        return QSize(around.width() - wide, around.height());
    }

    QSize limited(QSize size) const
    {
        size.setHeight(std::min(size.height(), heightLimit()));
        return size;
    }

    /// The tallest the tab widget may be for its window to stay within the screen's free area.
    int heightLimit() const
    {
        const QWidget *window = this->window();
        const QScreen *screen = window->screen();
        if (!screen)
            return QWIDGETSIZE_MAX;
        // The window's title bar and borders, once the window manager has drawn them; a title
        // bar's height before.
        int frame = window->frameGeometry().height() - window->geometry().height();
        if (!window->isVisible() || frame < 0)
            frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        int around = 0;
        if (window != this && window->layout()) {
            const QMargins margins = window->layout()->contentsMargins();
            around = margins.top() + margins.bottom();
        }
        return std::max(minimumHeight(), screen->availableGeometry().height() - frame - around);
    }
};

} // namespace

SettingsView::SettingsView(platform::ui::Binding<SettingsTab> selectedTab,
                           updater::Updater *updater, QWidget *parent)
    : QWidget(parent), m_selectedTab(std::move(selectedTab)), m_tabs(new FittingTabWidget(this)),
      m_general(new GeneralSettingsView), m_profiles(new ProfileSettingsView),
      m_updates(new UpdatesSettingsView(updater)), m_advanced(new AdvancedSettingsView)
{
    setWindowTitle(tr("Settings"));
    setMinimumWidth(minimumWindowWidth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_tabs->setFixedWidth(tabViewWidth);
    m_tabs->setDocumentMode(false);
    m_tabs->setUsesScrollButtons(false);

    const QList<QWidget *> pages{m_general, m_profiles, m_updates, m_advanced};
    const QList<SettingsTab> tabs = SettingsTabs::allCases();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        m_tabs->addTab(pages.at(i), platform::ui::Symbols::icon(symbol(tabs.at(i))),
                       title(tabs.at(i)));
        pages.at(i)->setAccessibleName(title(tabs.at(i)));
    }
    // The pages' notes and links are toned against the pane they stand on.
    platform::ui::keepPagesOnPaneColor(m_tabs);

    showTab(m_selectedTab.get());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        fitToCurrentTab();
        const SettingsTab tab = SettingsTabs::allCases().value(index, SettingsTab::General);
        if (index >= 0 && m_selectedTab.get() != tab)
            m_selectedTab.set(tab);
    });
    m_selectedTab.onChange(this, [this](const SettingsTab &tab) { showTab(tab); });
    fitToCurrentTab();

    // Closes like the application's other windows (Ctrl+W); Escape, handled below, as a
    // settings dialog does.
    addAction(quorvane::shell::MainCommands::makeCloseWindowAction(this));
}

SettingsTab SettingsView::currentTab() const
{
    return SettingsTabs::allCases().value(m_tabs->currentIndex(), SettingsTab::General);
}

QString SettingsView::title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::General:
        return tr("General");
    case SettingsTab::Profiles:
        return tr("Profiles");
    case SettingsTab::Updates:
        return tr("Updates");
    case SettingsTab::Advanced:
        return tr("Advanced");
    }
    return QString();
}

QString SettingsView::symbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::General:
        return QStringLiteral("gear");
    case SettingsTab::Profiles:
        return QStringLiteral("doc.badge.gearshape");
    case SettingsTab::Updates:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case SettingsTab::Advanced:
        return QStringLiteral("gearshape.2");
    }
    return QString();
}

void SettingsView::setNoticeArea(QWidget *area)
{
    delete m_noticeArea.data();
    m_noticeArea = area;
    if (!area)
        return;
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, area);
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A taller tab grows the window downwards; it must not grow off the screen.
    if (!isWindow() || !isVisible() || !screen())
        return;
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > available.bottom())
        move(pos().x(),
             std::max(available.top(), pos().y() - (frame.bottom() - available.bottom())));
}

void SettingsView::keyPressEvent(QKeyEvent *event)
{
    // Reaches here only when the focused control has no use for Escape (an open list or menu
    // closes first).
    if (isWindow() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::showTab(SettingsTab tab)
{
    const int index = int(SettingsTabs::allCases().indexOf(tab));
    if (index >= 0 && m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
}

void SettingsView::fitToCurrentTab()
{
    m_tabs->updateGeometry();
    // In the Settings scene the layout fixes the window to its content; alone, it is resized.
    if (isWindow() && layout()->sizeConstraint() != QLayout::SetFixedSize)
        adjustSize();
}

} // namespace settings
