/*
 * Builds a one-row form whose toggle is constructed directly on the preference key for automatic
 * copying, so there is no load or save code here.
 */
#include "app/settings/GeneralSettingsView.h"

#include "app/core/SettingsKeys.h"

#include "platform/ui/FormPage.h"
#include "prefs/Observable.h"

#include <QVBoxLayout>

namespace settings {

GeneralSettingsView::GeneralSettingsView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new platform::ui::FormPage(platform::ui::FormStyle::Columns, this);
    m_copyAutomatically =
        new Prefs::Toggle(tr("Copy automatically"), Prefs::Keys::copyTextOutputAutomatically());
    form->addRow(tr("Text Output:"), m_copyAutomatically);
    layout->addWidget(form);
    // Takes up the spare height, keeping the form at the top.
    layout->addStretch(1);
}

} // namespace settings
