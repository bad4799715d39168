#pragma once

#include <QWidget>

namespace Prefs {
class Toggle;
}

namespace settings {

/// The "General" tab: whether text output windows copy each new result to the clipboard.
class GeneralSettingsView final : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget *parent = nullptr);

    Prefs::Toggle *copyAutomaticallyToggle() const { return m_copyAutomatically; }

private:
    Prefs::Toggle *m_copyAutomatically;
};

} // namespace settings
