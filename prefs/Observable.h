#pragma once

// Keys for views: an observable object that announces stored changes on the GUI thread, the
// `Pref` wrapper views declare for a key, and a check box bound to a flag key.

#include "platform/ui/Binding.h"
#include "prefs/Observation.h"
#include "prefs/PlatformHooks.h"

#include <QCheckBox>
#include <QObject>

#include <memory>

namespace Prefs {

/// The signal half of `Observable`, which cannot be a QObject itself as a template.
class ObservableBase : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    /// A stored change of the key: views read the value again. Always on the object's thread.
    void objectWillChange();

protected:
    void announce() { Q_EMIT objectWillChange(); }
};

/// One key as an observable object: reading the value reads the store, writing writes it, and
/// every stored change of the key is announced on the object's (GUI) thread, whichever thread
/// wrote it. Setting the value announces nothing by itself: the announcement comes from the
/// observation of the stored key.
template<typename Value> class Observable : public ObservableBase
{
public:
    explicit Observable(const Key<Value> &key, QObject *parent = nullptr)
        : ObservableBase(parent), m_key(std::make_shared<const Key<Value>>(key)),
          m_context(platform::detail::makeContextRef(this))
    {
        observe();
    }

    ~Observable() override
    {
        m_task.cancel();
        m_cancellable.cancel();
    }

    const Key<Value> &key() const { return *m_key; }

    /// Gives the observable another key; observation restarts only when the name or the suite
    /// differ.
    void setKey(const Key<Value> &key)
    {
        const bool same = key.name() == m_key->name() && key.suite() == m_key->suite();
        m_key = std::make_shared<const Key<Value>>(key);
        if (!same)
            observe();
    }

    Value value() const { return m_key->get(); }
    void setValue(const Value &value) { m_key->set(value); }

    /// How many times observation has been started.
    int observationStarts() const { return m_starts; }

    /// Starts or restarts observation of the current key. The value present at the start is not
    /// announced.
    void observe()
    {
        ++m_starts;
        m_task.cancel();
        m_task = platform::Channel<Value>();
        m_cancellable.cancel();
        if (detail::systemAtLeast(13)) {
            // New values arrive through the key's update stream, delivered on this object's
            // thread; the stream ends with this object.
            m_task = Prefs::updates(*m_key, false);
            m_task.consume(this, [this](const Value &) { announce(); });
        } else {
            // The notification before each change starts an announcement on this object's thread.
            const platform::detail::ContextRef context = m_context;
            m_cancellable =
                Prefs::publisher(*m_key, ObservationOption::prior)
                    .sink([context, this](const KeyChange<Value> &change) {
                        if (!change.isPrior)
                            return;
                        platform::detail::postToContext(context, [this] { announce(); });
                    });
        }
    }

private:
    std::shared_ptr<const Key<Value>> m_key;
    platform::detail::ContextRef m_context;
    platform::Channel<Value> m_task;
    platform::Subscription m_cancellable;
    int m_starts = 0;
};

/// The property a view declares for a key: reading gives the current value, assigning stores a
/// new one, and `projectedValue()` is a two-way binding for controls. One observable per wrapper,
/// kept for the wrapper's life.
template<typename Value> class Pref
{
public:
    explicit Pref(const Key<Value> &key)
        : m_key(std::make_shared<const Key<Value>>(key)),
          m_observable(std::make_unique<Observable<Value>>(key))
    {
    }
    Pref(const Pref &) = delete;
    Pref &operator=(const Pref &) = delete;

    const Key<Value> &key() const { return *m_key; }

    Value get() const { return m_observable->value(); }
    Value operator()() const { return get(); }
    void set(const Value &value) const { m_observable->setValue(value); }
    /// Reads the value, lets `body` change it and stores the result with one write; nothing is
    /// written when the body throws.
    template<typename F> void modify(F &&body) const
    {
        Value value = get();
        std::forward<F>(body)(value);
        set(value);
    }

    /// A binding whose reads and writes go through the store; it reports every stored change of
    /// the key, on the GUI thread.
    platform::ui::Binding<Value> projectedValue() const
    {
        Observable<Value> *observable = m_observable.get();
        QPointer<Observable<Value>> guard(observable);
        return platform::ui::Binding<Value>(
            [guard, key = m_key] { return guard ? guard->value() : key->get(); },
            [guard, key = m_key](const Value &v) {
                if (guard)
                    guard->setValue(v);
                else
                    key->set(v);
            },
            [guard](std::function<void(const Value &)> callback) {
                if (!guard)
                    return platform::Subscription();
                Observable<Value> *o = guard.data();
                auto connection = QObject::connect(o, &ObservableBase::objectWillChange, o,
                                                   [o, callback] { callback(o->value()); });
                return platform::Subscription([connection] { QObject::disconnect(connection); });
            });
    }

    /// The update step: hands the wrapper's key to the observable, which restarts observation
    /// only for a different key.
    void update(const Key<Value> &key)
    {
        m_key = std::make_shared<const Key<Value>>(key);
        m_observable->setKey(key);
    }

    /// Typed changes of the key, starting with the current value.
    AnyPublisher<KeyChange<Value>> publisher() const
    {
        return Prefs::publisher(*m_key, ObservationOption::initial);
    }

    /// Removes the stored value, so that reads give the default.
    void reset() const { m_key->reset(); }

    bool isDefaultValue() const requires std::equality_comparable<Value>
    {
        return get() == m_key->defaultValue();
    }

    Value defaultValue() const { return m_key->defaultValue(); }

    Observable<Value> &observable() const { return *m_observable; }

private:
    std::shared_ptr<const Key<Value>> m_key;
    std::unique_ptr<Observable<Value>> m_observable;
};

/// A check box bound to a flag key: it shows the stored flag (negated when inverted), follows
/// changes made elsewhere, and stores the flag whenever the box changes (a click, a key, a
/// reader's action or a program's setChecked).
class Toggle : public QCheckBox
{
    Q_OBJECT

public:
    explicit Toggle(const Key<bool> &key, bool inverted = false, QWidget *parent = nullptr);
    Toggle(const QString &title, const Key<bool> &key, bool inverted = false,
           QWidget *parent = nullptr);
    Toggle(const QString &title, const QString &systemImage, const Key<bool> &key,
           bool inverted = false, QWidget *parent = nullptr);

    /// Calls `handler` with the state the box shows after every change of the stored flag,
    /// whoever made it. Replaces an earlier handler.
    Toggle &onChange(std::function<void(bool)> handler);

    bool isInverted() const { return m_inverted; }
    const Key<bool> &key() const { return m_observable->key(); }

private:
    void refresh();

    Observable<bool> *m_observable;
    std::function<void(bool)> m_onChange;
    bool m_inverted;
    bool m_lastStored;
};

} // namespace Prefs
