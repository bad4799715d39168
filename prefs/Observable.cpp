#include "prefs/Observable.h"

#include <QIcon>

namespace Prefs {

Toggle::Toggle(const Key<bool> &key, bool inverted, QWidget *parent)
    : QCheckBox(parent), m_observable(new Observable<bool>(key, this)), m_inverted(inverted),
      m_lastStored(key.get())
{
    setChecked(m_inverted ? !m_lastStored : m_lastStored);
    connect(m_observable, &ObservableBase::objectWillChange, this, &Toggle::refresh);
    // Every change of the box is the user's (a click, the space bar, a reader's "Toggle") or a
    // program's: each is stored. Following the stored flag stores nothing new.
    connect(this, &QCheckBox::toggled, this, [this](bool checked) {
        const bool value = m_inverted ? !checked : checked;
        if (m_observable->value() != value)
            m_observable->setValue(value);
    });
}

Toggle::Toggle(const QString &title, const Key<bool> &key, bool inverted, QWidget *parent)
    : Toggle(key, inverted, parent)
{
    setText(title);
}

Toggle::Toggle(const QString &title, const QString &systemImage, const Key<bool> &key,
               bool inverted, QWidget *parent)
    : Toggle(title, key, inverted, parent)
{
    setIcon(QIcon::fromTheme(systemImage));
}

Toggle &Toggle::onChange(std::function<void(bool)> handler)
{
    m_onChange = std::move(handler);
    return *this;
}

void Toggle::refresh()
{
    const bool stored = m_observable->value();
    const bool shown = m_inverted ? !stored : stored;
    if (isChecked() != shown)
        setChecked(shown);
    if (stored == m_lastStored)
        return;
    m_lastStored = stored;
    if (m_onChange)
        m_onChange(shown);
}

} // namespace Prefs
