/*
 * Provides a plain settings page and the sheet shown when svgo can't be found, and hands both to
 * the application as factories, so each call builds a fresh widget. Both write the svgo path to
 * the same preference: the page from what the user types, the sheet from a search. Until install()
 * has run, the application shows a "not available" label for Settings and no setup sheet.
 */
#include "app/shell/EntryPlaceholders.h"

#include "app/shell/Application.h"
#include "app/shell/AppState.h"

#include "app/core/Constants.h"
#include "app/core/SettingsKeys.h"
#include "app/core/Utilities.h"

#include "platform/foundation/Executor.h"
#include "platform/ui/FormPage.h"
#include "platform/ui/Sheet.h"
#include "prefs/Observable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::shell::placeholders {

namespace {

QString tr(const char *text)
{
    // Free functions have no class to give a translation context, so these strings are looked up
    // under "Quorvane".
    return QCoreApplication::translate("Quorvane", text);
}

} // namespace

QWidget *makeSettings()
{
    auto *page = new platform::ui::FormPage(platform::ui::FormStyle::Columns);
    page->setWindowTitle(tr("Settings"));
    page->setMinimumWidth(500);
    auto *path = new QLineEdit(Prefs::Keys::svgoExecutablePath().get(), page);
    path->setPlaceholderText(QStringLiteral("/usr/local/bin/svgo"));
    // Written when editing ends, by Enter or by leaving the field, not at each keystroke. The
    // field reads the preference only when the page is built.
    QObject::connect(path, &QLineEdit::editingFinished, page,
                     [path] { Prefs::Keys::svgoExecutablePath().set(path->text().trimmed()); });
    page->addRow(tr("%1 Executable").arg(svgoName()), path);
    page->addRow(new Prefs::Toggle(tr("Copy text output automatically"),
                                   Prefs::Keys::copyTextOutputAutomatically(), false, page));
    return page;
}

QWidget *makeSetupSheet()
{
    // Made without a parent: whoever calls the factory takes charge of it.
    auto *content = new QWidget;
    content->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = new QLabel(tr("%1 Not Found").arg(svgoName()), content);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *text = new QLabel(
        tr("%1 needs %2 to optimize files. Install it with npm (“npm install -g svgo”) or your "
           "package manager, then check again.")
            .arg(appName(), svgoName()),
        content);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *status = new QLabel(content);
    status->setWordWrap(true);
    layout->addWidget(status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(tr("Continue Without %1").arg(svgoName()), content);
    close->setAutoDefault(false);
    auto *check = new QPushButton(tr("Check Again"), content);
    // Enter searches again; the other button gives up auto-default, so it doesn't take over that
    // key.
    check->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(check);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, content,
                     [content] { platform::ui::Sheet::dismiss(content); });
    QObject::connect(check, &QPushButton::clicked, content, [content, check, status] {
        // Disabled until the answer is in, so that a second click can't start another search
        // alongside.
        check->setEnabled(false);
        status->setText(tr("Looking for %1…").arg(svgoName()));
        QPointer<QWidget> guard(content);
        platform::runAsync([] { return Utilities::svgoExecutableURL(); })
            .onFinished(content, [guard, check,
                                  status](const platform::Result<std::optional<QUrl>> &found) {
                // The sheet may be gone before the search ends, and the button and status label,
                // being its children, with it. The guard is therefore tested before either is
                // touched.
                if (!guard)
                    return;
                check->setEnabled(true);
                // Two tests: the search itself succeeded, and it found a path. Failing either one
                // leads to the same message, and the button is already enabled for another try.
                if (found && *found) {
                    // Stored before the sheet is dismissed, so the path is in place once the sheet
                    // is gone.
                    Prefs::Keys::svgoExecutablePath().set(Utilities::trimmedPath(**found));
                    platform::ui::Sheet::dismiss(guard.data());
                } else {
                    status->setText(tr("%1 was still not found.").arg(svgoName()));
                }
            });
    });
    return content;
}

void install(Application &application)
{
    // The two go to different owners: the settings page to the application, the sheet to its
    // shared state, where the main windows fetch it.
    application.setSettingsContent(&makeSettings);
    application.state()->setSetupSheetFactory(&makeSetupSheet);
}

} // namespace quorvane::shell::placeholders
