#include "app/settings/SetupView.h"

#include "app/settings/SettingsWidgets.h"
#include "app/settings/SvgoSetup.h"
#include "app/shell/CircularIndicator.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "asyncbuttons/AsyncButton.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/SettingsSpacer.h"
#include "platform/ui/Sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using asyncbuttons::AsyncButton;
using asyncbuttons::AsyncButtonLabel;
using asyncbuttons::AsyncButtonWork;

namespace settings {

namespace {

// Text that shows whole where there is room and scrolls where there is not: as high as its
// label's lines at its width, up to its maximum height.
class ScrollingText final : public QScrollArea
{
public:
    ScrollingText(QLabel *label, QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(label);
        // The card shows through.
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return widget()->heightForWidth(width); }
    QSize sizeHint() const override
    {
        const int width = widget()->sizeHint().width();
        return {width, std::min(heightForWidth(width), maximumHeight())};
    }
    QSize minimumSizeHint() const override
    {
        return {widget()->minimumSizeHint().width(),
                std::min(widget()->fontMetrics().lineSpacing(), maximumHeight())};
    }
};

} // namespace

SetupView::SetupView(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    layout->addWidget(titleLabel(tr("Wake up, Neo\u2026"), this));
    // The sheet that shows it is named by its title.
    setAccessibleName(tr("Wake up, Neo\u2026"));

    auto *paragraphs = new QVBoxLayout;
    paragraphs->setSpacing(8);
    // The product name is the fixed one here, not the localized application name.
    paragraphs->addWidget(markdownLabel(
        tr("Quorvane uses [%1](%2) for processing and optimizing SVG files. It appears that %1 "
           "is either not installed or it could not be found.")
            .arg(svgoName(), svgoProjectURL().toString()),
        this));
    paragraphs->addWidget(markdownLabel(
        tr("You can either install %1 automatically using the [%2](%3) package manager or install "
           "it in your preferred way and enter the path to the executable file below.")
            .arg(svgoName(), homebrewName(), homebrewProjectURL().toString()),
        this));
    layout->addLayout(paragraphs);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(makeInstallCard(), 1);
    cards->addWidget(makeCustomCard(), 1);
    layout->addLayout(cards);

    // The sheet never traps the window: the stored path stays as it is, and a run started without
    // a working svgo says so.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_continueButton = new QPushButton(tr("Continue"), this);
    // Return belongs to the path field's Check, not to closing the sheet.
    m_continueButton->setAutoDefault(false);
    m_continueButton->setAccessibleDescription(
        tr("Closes this sheet and keeps the stored %1 path").arg(svgoName()));
    connect(m_continueButton, &QPushButton::clicked, this,
            [this] { platform::ui::Sheet::dismiss(this); });
    buttons->addWidget(m_continueButton);
    layout->addLayout(buttons);

    m_homebrewPath.onChange([this](const std::optional<QUrl> &) { refreshHomebrewState(); })
        .bindTo(this);
    refreshHomebrewState();

    platform::ui::Alert::bind(this, m_presentInvalidInstallationAlert.binding(), [this] {
        platform::ui::AlertContent content;
        using Kind = SvgoCheckOutcome::Kind;
        const bool missing =
            m_lastCheck.kind == Kind::CouldNotStart || m_lastCheck.kind == Kind::NoPath;
        content.title = missing ? tr("%1 could not be found").arg(svgoName())
                                : tr("%1 does not work at this path").arg(svgoName());
        content.message =
            m_lastCheck.description() + u' ' +
            tr("Please check again or install %1 using %2.").arg(svgoName(), homebrewName());
        content.icon = QMessageBox::Warning;
        content.actions = {{tr("OK"), platform::ui::AlertAction::Role::Default, {}}};
        return content;
    });

    // A path fixed anywhere else closes this sheet too, once its check has answered: the answer
    // may come before the path is stored (an installation) or after (a check).
    connect(SvgoCheck::notifier(), &SvgoCheck::answered, this,
            &SetupView::closeWhenTheStoredPathWorks);
    connect(m_pathField, &QLineEdit::textChanged, this, &SetupView::closeWhenTheStoredPathWorks);

    platform::ui::onFirstAppear(this, [this] {
        // The field is where the keyboard starts: the install button waits for the lookups.
        m_pathField->setFocus();
        lookUp();
    });
}

SetupView::~SetupView() = default;

QWidget *SetupView::makeInstallCard()
{
    auto *card = new Card(this);
    // Readers find the card as a grouping named by its heading.
    card->setAccessibleName(tr("Install using %1").arg(homebrewName()));
    auto *layout = card->contentLayout();
    layout->addWidget(headlineLabel(card->accessibleName(), card));
    layout->addWidget(new platform::ui::SettingsSpacer(1.0, card));

    auto *status = new QHBoxLayout;
    m_homebrewLight = new quorvane::shell::CircularIndicator(false, false, card);
    m_homebrewLight->setAccessibleName(tr("%1 status").arg(homebrewName()));
    m_homebrewStatus = new QLabel(card);
    status->addWidget(m_homebrewLight);
    status->addWidget(m_homebrewStatus, 1);
    layout->addLayout(status);

    m_installButton = new AsyncButton(AsyncButtonLabel::builder([this] {
                                          m_installLabel = new QLabel;
                                          return m_installLabel;
                                      }),
                                      AsyncButtonWork::action([this] { return install(); }));
    m_installButton->setParent(card);
    m_installButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(m_installButton, 0, Qt::AlignLeading);

    auto *note = new QLabel(installationNote(), card);
    note->setObjectName(QStringLiteral("installationNote"));
    note->setWordWrap(true);
    makeSecondary(note);
    layout->addWidget(note);

    m_installFailure = new QLabel;
    m_installFailure->setTextFormat(Qt::PlainText);
    m_installFailure->setWordWrap(true);
    m_installFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeSecondary(m_installFailure);
    m_installFailureArea = new ScrollingText(m_installFailure, card);
    m_installFailureArea->hide();
    layout->addWidget(m_installFailureArea);
    layout->addStretch(1);
    return card;
}

QWidget *SetupView::makeCustomCard()
{
    auto *card = new Card(this);
    card->setAccessibleName(tr("Custom Installation"));
    auto *layout = card->contentLayout();
    layout->addWidget(headlineLabel(card->accessibleName(), card));
    layout->addWidget(new platform::ui::SettingsSpacer(1.0, card));

    const QString fieldTitle = tr("%1 Executable Path").arg(svgoName());
    auto *fieldLabel = new QLabel(fieldTitle, card);
    layout->addWidget(fieldLabel);

    auto *row = new QHBoxLayout;
    m_pathField = new SvgoPathField(card);
    m_pathField->setAccessibleName(fieldTitle);
    fieldLabel->setBuddy(m_pathField);
    m_checkButton = new AsyncButton(AsyncButtonLabel::title(tr("Check")),
                                    AsyncButtonWork::action([this] { return check(); }));
    m_checkButton->setParent(card);
    m_checkButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_checkButton->control()->setAccessibleName(tr("Check"));
    m_checkButton->setEnabled(!m_pathField->text().isEmpty());
    connect(m_pathField, &QLineEdit::textChanged, m_checkButton,
            [this](const QString &text) { m_checkButton->setEnabled(!text.isEmpty()); });
    // Return in the field checks the path, as the button next to it does.
    connect(m_pathField, &QLineEdit::returnPressed, m_checkButton, [this] {
        if (m_checkButton->isEnabled())
            m_checkButton->press();
    });
    row->addWidget(m_pathField, 1);
    row->addWidget(m_checkButton);
    layout->addLayout(row);
    layout->addStretch(1);
    return card;
}

void SetupView::lookUp()
{
    locateHomebrewAndSvgo().onFinished(this,
                                       [this](const platform::Result<ExecutableLocations> &result) {
                                           m_lookedUp = true;
                                           const ExecutableLocations locations = result.valueOr({});
                                           m_homebrewPath.set(locations.homebrew);
                                           m_svgoPath.set(locations.svgo);
                                           refreshHomebrewState();
                                           Q_EMIT lookupFinished();
                                       });
}

void SetupView::refreshHomebrewState()
{
    const bool found = m_homebrewPath.value().has_value();
    m_homebrewLight->setVisible(m_lookedUp);
    m_homebrewLight->setCondition(found);
    if (!m_lookedUp)
        m_homebrewStatus->setText(tr("Looking for %1\u2026").arg(homebrewName()));
    else if (found)
        m_homebrewStatus->setText(tr("%1 is installed").arg(homebrewName()));
    else
        m_homebrewStatus->setText(tr("%1 was not installed").arg(homebrewName()));
    // Only svgo is installed here; Homebrew itself is the user's to install. Without it the
    // button stays, so that a Homebrew installed meanwhile is found when it is pressed.
    m_installLabel->setText(tr("Install %1 using %2").arg(svgoName(), homebrewName()));
    m_installButton->control()->setAccessibleName(m_installLabel->text());
    m_installButton->setEnabled(m_lookedUp);
}

platform::Task<void> SetupView::install()
{
    m_installFailureArea->hide();
    const QString storedAtStart = Prefs::Keys::svgoExecutablePath().get();
    return installSvgoWithHomebrew(storedAtStart)
        .then(this,
              [this, storedAtStart](
                  const platform::Result<InstallReport> &result) -> platform::Result<void> {
                  const InstallReport report = result.valueOr({});
                  m_homebrewPath.set(report.homebrew);
                  m_svgoPath.set(report.svgo);
                  QString failure = result ? report.failure : result.error().localizedDescription();
                  if (failure.isEmpty() && !adoptInstalledSvgo(report, storedAtStart))
                      failure = tr("%1 was installed, but the path entered meanwhile does not "
                                   "work. Check it, or clear it to use the installed %1.")
                                    .arg(svgoName());
                  if (!failure.isEmpty()) {
                      showInstallFailure(failure);
                      return installationError(failure);
                  }
                  platform::ui::Sheet::dismiss(this);
                  return {};
              });
}

void SetupView::showInstallFailure(const QString &failure)
{
    m_installFailure->setText(failure);
    m_installFailureArea->setMaximumHeight(QWIDGETSIZE_MAX);
    m_installFailureArea->updateGeometry();
    m_installFailureArea->show();
    // The sheet grows to show the reason rather than squeeze the cards, as far as its screen has
    // room: what does not fit scrolls, and the rest of the sheet shows whole.
    platform::ui::Sheet *sheet = platform::ui::Sheet::enclosing(this);
    if (!sheet)
        return;
    sheet->layout()->activate();
    const int excess = sheet->heightForWidth(sheet->width()) - sheet->availableSize().height();
    if (excess > 0) {
        const int whole = m_installFailureArea->heightForWidth(m_installFailureArea->width());
        const int lines = 2 * m_installFailure->fontMetrics().lineSpacing();
        m_installFailureArea->setMaximumHeight(std::max(lines, whole - excess));
    }
    sheet->adjustSize();
}

platform::Task<void> SetupView::check()
{
    // The path is run as it was typed: what passes here is what the optimizer will start. It
    // must be svgo, not any program that exits 0 (the runs would then give empty output).
    const QString path = Prefs::Keys::svgoExecutablePath().get();
    return SvgoCheck::check(path).then(this,
                                       [this](const platform::Result<SvgoCheckOutcome> &result) {
                                           SvgoCheckOutcome outcome;
                                           outcome.kind = SvgoCheckOutcome::Kind::Cancelled;
                                           m_lastCheck = result.valueOr(outcome);
                                           const bool works = m_lastCheck.works();
                                           m_presentInvalidInstallationAlert.set(!works);
                                           if (works)
                                               platform::ui::Sheet::dismiss(this);
                                       });
}

void SetupView::closeWhenTheStoredPathWorks(const QString &checkedPath)
{
    // Another window, the Settings or an installation fixed the path: this sheet has done its
    // part. Only an answer already given counts; nothing is run for it here.
    if (checkedPath != Prefs::Keys::svgoExecutablePath().get())
        return;
    const std::optional<SvgoCheckOutcome> known = SvgoCheck::remembered(checkedPath);
    if (known && known->works())
        platform::ui::Sheet::dismiss(this);
}

} // namespace settings
