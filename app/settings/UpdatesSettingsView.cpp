/*
 * Builds the settings page for updates and connects its controls to two stores. The channel lives
 * in a preference and is followed both ways. The two toggles and the interval are read from the
 * updater once and then flow one way: the control sets a State member, whose change handler calls
 * the updater. Controls get their initial values before their signals are connected, so building
 * the page writes nothing back. The updater may be null or disappear while the page lives, so each
 * use tests the QPointer first.
 */
#include "app/settings/UpdatesSettingsView.h"

#include "app/settings/SvgoSetup.h"
#include "app/settings/UpdateCheckInterval.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/SettingsSpacer.h"
#include "platform/updater/Updater.h"
#include "prefs/Observable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using platform::ui::FormPage;
using platform::ui::FormStyle;

namespace settings {

namespace {

// One past Qt::UserRole, because the channel picker keeps each channel's raw value in Qt::UserRole
// itself.
constexpr int DescriptionRole = Qt::UserRole + 1;

/// Draws a row's description, when it has one, in a smaller, dimmer line under its title, so the
/// channel menu shows what choosing the express channel means.
class TitleDescriptionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QString description = index.data(DescriptionRole).toString();
        if (description.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem titleOption = option;
        // The option passed in describes the row in general; initStyleOption adds the item's own
        // text and font.
        initStyleOption(&titleOption, index);
        const QFontMetrics titleMetrics(titleOption.font);
        const QFont small = descriptionFont(titleOption.font);

        // The row's background as usual, then the title and the description below it.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text removed, the style draws only the row's background and selection, and the
        // title is not painted twice.
        background.text.clear();
        // Without a widget there is no style to ask, so only the two texts are drawn.
        QStyle *style = option.widget ? option.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        // The view reuses this painter for other rows, so the pen and font set below must not leak
        // into them.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        painter->setPen(text);
        painter->setFont(titleOption.font);
        // With a margin of 3 this leaves 6 pixels free at the left and right and 3 at the top and
        // bottom; sizeHint has to reserve the same space.
        const QRect inner = option.rect.adjusted(2 * margin, margin, -2 * margin, -margin);
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()),
                          Qt::AlignLeading | Qt::AlignVCenter, titleOption.text);
        // The description stands back from the title, but reads on the row it is drawn on.
        const QColor row = platform::ui::contrast::composited(
            option.palette.color(selected ? QPalette::Highlight : QPalette::Base), Qt::white);
        // The row colour and the title colour are chosen by the same selected flag, so the
        // contrast is worked out for the pair that is really on screen.
        painter->setPen(
            platform::ui::contrast::receded(text, 0.7, row, platform::ui::contrast::text));
        painter->setFont(small);
        // The description gets all the height that the title line leaves over.
        painter->drawText(QRect(inner.left(), inner.top() + titleMetrics.height(), inner.width(),
                                inner.height() - titleMetrics.height()),
                          Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, description);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString description = index.data(DescriptionRole).toString();
        if (description.isEmpty())
            return size;
        const QFontMetrics titleMetrics(option.font);
        const QFontMetrics smallMetrics(descriptionFont(option.font));
        // Both texts are measured as single lines, so the description wraps only when the view
        // gives the row less width. The 4 * margin matches the side insets in paint: a 200 pixel
        // description gives a width of 212.
        const int width =
            std::max(size.width(), smallMetrics.horizontalAdvance(description)) + 4 * margin;
        // With a title line of 16 pixels and a description line of 13 the row is 38 high. paint
        // takes 6 off for its insets and 16 for the title, which leaves 16 for the description.
        return QSize(width, titleMetrics.height() + smallMetrics.height() + 3 * margin);
    }

private:
    static constexpr int margin = 3;

    // Takes the font by value, so the caller's title font stays as it is. Both paint and sizeHint
    // use this, which keeps the measured and the drawn size equal.
    static QFont descriptionFont(QFont font)
    {
        // Fonts sized in pixels report -1 and are left unscaled.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }
};

} // namespace

// Without an updater both toggles start off and the interval takes the updater's default, so the
// page can still be built. The values are a snapshot: a later change made in the updater itself
// does not reach these controls.
UpdatesSettingsView::UpdatesSettingsView(updater::Updater *updater, QWidget *parent)
    : QWidget(parent), m_updater(updater),
      m_updateChannel(std::make_unique<Prefs::Pref<UpdateChannel>>(Prefs::Keys::updateChannel())),
      m_automaticallyChecksForUpdates(updater && updater->automaticallyChecksForUpdates()),
      m_automaticallyDownloadsUpdates(updater && updater->automaticallyDownloadsUpdates()),
      m_updateCheckInterval(updater ? updater->updateCheckInterval()
                                    : updater::Updater::defaultUpdateCheckInterval)
{
    auto *outer = new QVBoxLayout(this);
    auto *form = new FormPage(FormStyle::Columns, this);
    outer->addWidget(form);
    // The stretch takes the spare height, so the form stays at the top of the tab.
    outer->addStretch(1);

    // App updates: the two toggles, mirrored into the updater as they change.
    auto *toggles = new QWidget;
    // The notes wrap at the width of the form, not at the narrow width a label asks for.
    toggles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *toggleColumn = new QVBoxLayout(toggles);
    toggleColumn->setContentsMargins(0, 0, 0, 0);
    m_automaticChecks = new QCheckBox(tr("Automatically check for updates"), toggles);
    m_automaticDownloads = new QCheckBox(tr("Automatically download updates"), toggles);
    m_downloadsNote =
        new QLabel(tr("Has no effect on this platform: %1 tells you about new versions but does "
                      "not download them.")
                       .arg(appName()),
                   toggles);
    m_downloadsNote->setWordWrap(true);
    makeSecondary(m_downloadsNote);
    // The note is a separate label, so its text is repeated as the toggle's description for
    // assistive technology that reads only the focused control.
    m_automaticDownloads->setAccessibleDescription(m_downloadsNote->text());
    toggleColumn->addWidget(m_automaticChecks);
    toggleColumn->addWidget(m_automaticDownloads);
    toggleColumn->addWidget(m_downloadsNote);
    form->addRow(tr("App Updates:"), toggles);

    m_automaticChecks->setChecked(m_automaticallyChecksForUpdates.value());
    m_automaticDownloads->setChecked(m_automaticallyDownloadsUpdates.value());
    // Must match the change handler below, which does not run for the initial value.
    m_automaticDownloads->setEnabled(m_automaticallyChecksForUpdates.value());
    connect(m_automaticChecks, &QCheckBox::toggled, this,
            [this](bool on) { m_automaticallyChecksForUpdates.set(on); });
    connect(m_automaticDownloads, &QCheckBox::toggled, this,
            [this](bool on) { m_automaticallyDownloadsUpdates.set(on); });
    m_automaticallyChecksForUpdates
        .onChange([this](bool on) {
            // Only the enabled state follows the checks. The download choice stays as it was, so
            // switching checks off and on again brings it back unchanged.
            m_automaticDownloads->setEnabled(on);
            if (m_updater)
                m_updater->setAutomaticallyChecksForUpdates(on);
        })
        .bindTo(this);
    m_automaticallyDownloadsUpdates
        .onChange([this](bool on) {
            if (m_updater)
                m_updater->setAutomaticallyDownloadsUpdates(on);
        })
        .bindTo(this);

    form->addRow(new platform::ui::SettingsSpacer(1.0));

    // Delivery: the channel, stored at once under "updateChannel".
    m_channelPicker = new QComboBox;
    // The delegate draws the popup list only; the closed picker shows just the title.
    m_channelPicker->setItemDelegate(new TitleDescriptionDelegate(m_channelPicker));
    for (const UpdateChannel channel : UpdateChannels::allCases()) {
        // The raw value becomes the item's user data, which showChannel searches and the change
        // handler below turns back into a channel.
        m_channelPicker->addItem(UpdateChannels::title(channel), UpdateChannels::rawValue(channel));
        const int row = m_channelPicker->count() - 1;
        if (const std::optional<QString> description =
                UpdateChannels::channelDescription(channel)) {
            m_channelPicker->setItemData(row, *description, DescriptionRole);
            // The same text as a tooltip.
            m_channelPicker->setItemData(row, *description, Qt::ToolTipRole);
        }
    }
    m_channelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_channelPicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    showChannel(m_updateChannel->get());
    // Any change of the choice is stored (the pointer, the keys, a reader's or the program's),
    // not only the pointer's and keys' `activated`; showing the stored one stores nothing new.
    connect(m_channelPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const std::optional<UpdateChannel> channel =
            UpdateChannels::fromRawValue(m_channelPicker->itemData(index).toString());
        // An index of -1 means that nothing is chosen and must not overwrite the stored channel.
        // The comparison ends the round trip: a stored change moves the picker, the picker reports
        // the new index, and the equal value is not stored again.
        if (index >= 0 && channel && m_updateChannel->get() != *channel)
            m_updateChannel->set(*channel);
    });
    // Keeps the picker in step when the channel is changed somewhere other than on this page.
    m_updateChannel->projectedValue().onChange(
        this, [this](const UpdateChannel &channel) { showChannel(channel); });
    form->addRow(tr("Delivery:"), m_channelPicker);

    // Frequency: an interval that is none of the four shows no choice until the user picks one.
    m_frequencyPicker = new QComboBox;
    for (const UpdateCheckInterval interval : UpdateCheckIntervals::allCases())
        m_frequencyPicker->addItem(UpdateCheckIntervals::title(interval),
                                   UpdateCheckIntervals::rawValue(interval));
    m_frequencyPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_frequencyPicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Adding the first item selected it automatically, so this also has to clear the choice. Both
    // sides are seconds as doubles: 86400 finds row 1, while 7200 finds nothing and the resulting
    // -1 leaves the picker blank.
    m_frequencyPicker->setCurrentIndex(m_frequencyPicker->findData(m_updateCheckInterval.value()));
    connect(m_frequencyPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Without this test a cleared choice would be passed on as an interval of 0 seconds, since
        // the data of row -1 converts to 0.
        if (index >= 0)
            m_updateCheckInterval.set(m_frequencyPicker->itemData(index).toDouble());
    });
    m_updateCheckInterval
        .onChange([this](double seconds) {
            if (m_updater)
                m_updater->setUpdateCheckInterval(seconds);
        })
        .bindTo(this);
    form->addRow(tr("Frequency:"), m_frequencyPicker);

    form->addRow(new platform::ui::SettingsSpacer(2.0));

    auto *checkColumn = new QWidget;
    checkColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *checkLayout = new QVBoxLayout(checkColumn);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    m_checkButton = new QPushButton(tr("Check for Updates"), checkColumn);
    m_checkButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Enabled whenever there is an updater to ask, as the application menu's command is: without
    // a usable feed the updater's answer says why it cannot check.
    m_checkButton->setEnabled(!m_updater.isNull());
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    checkLayout->addWidget(m_checkButton, 0, Qt::AlignLeading);
    m_lastChecked = new QLabel(checkColumn);
    m_lastChecked->setTextFormat(Qt::PlainText);
    makeSecondary(m_lastChecked, 0.85);
    checkLayout->addWidget(m_lastChecked);
    // The reason may quote the feed's address.
    m_feedNote = new QLabel(checkColumn);
    // Plain text keeps characters such as & and < in the quoted reason as they are, where
    // automatic detection could treat them as markup.
    m_feedNote->setTextFormat(Qt::PlainText);
    m_feedNote->setWordWrap(true);
    makeSecondary(m_feedNote, 0.85);
    checkLayout->addWidget(m_feedNote);
    form->addRow(checkColumn);

    // This signal covers the date of the last check. No signal is connected for the feed's state,
    // so that note is only brought up to date by the refreshes here and on appearing.
    if (m_updater)
        connect(m_updater, &updater::Updater::lastUpdateCheckDateChanged, this,
                &UpdatesSettingsView::refreshLastChecked);
    // Needed at once, because both labels are still empty and this decides whether each of them is
    // shown.
    refreshLastChecked();
    platform::ui::onAppear(this, [this] { refreshLastChecked(); });
}

// Defined where Prefs::Pref is complete; the header only forward-declares it, and the unique_ptr
// member has to delete it.
UpdatesSettingsView::~UpdatesSettingsView() = default;

QString UpdatesSettingsView::lastCheckedText(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // The date and time are joined by a translatable pattern of their own, so a language can
    // change their order or the word between them. Passing both to one arg call fills the two
    // places in a single pass.
    return tr("Last checked: %1")
        .arg(tr("%1 at %2", "date at time")
                 .arg(locale.toString(local.date(), QLocale::LongFormat),
                      locale.toString(local.time(), QLocale::ShortFormat)));
}

void UpdatesSettingsView::refreshLastChecked()
{
    const std::optional<QDateTime> last =
        m_updater ? m_updater->lastUpdateCheckDate() : std::nullopt;
    // A hidden label takes no room in the layout, so no gap is left before the first check.
    m_lastChecked->setVisible(last.has_value());
    if (last)
        m_lastChecked->setText(lastCheckedText(*last));

    // A missing updater is treated like a feed problem, and the note then reads "Update checks are
    // off: there is no updater." The reason is set inside a sentence that adds its own full stop,
    // so it should be a phrase without one.
    const std::optional<QString> problem =
        m_updater ? m_updater->feedProblem() : std::optional<QString>(tr("there is no updater"));
    m_feedNote->setVisible(problem.has_value());
    if (problem)
        m_feedNote->setText(tr("Update checks are off: %1.").arg(*problem));
}

void UpdatesSettingsView::showChannel(UpdateChannel channel)
{
    // When the index changes, this triggers the picker's change handler, which finds the channel
    // already stored and writes nothing. A channel that is not in the list gives -1 and clears the
    // picker.
    m_channelPicker->setCurrentIndex(m_channelPicker->findData(UpdateChannels::rawValue(channel)));
}

} // namespace settings
