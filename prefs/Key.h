#pragma once

// Typed preference keys and the one way to read and write them.

#include "platform/foundation/UserDefaults.h"
#include "prefs/Serializable.h"

#include <QHash>
#include <QStringList>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace Prefs {

using Suite = platform::UserDefaults;
using SuitePtr = std::shared_ptr<platform::UserDefaults>;

/// The base of every key: a name and the suite that stores its value. Two keys are equal when
/// their names are equal and they share one suite object.
class _AnyKey
{
public:
    _AnyKey(const QString &name, SuitePtr suite);
    virtual ~_AnyKey() = default;

    const QString &name() const { return m_name; }
    const SuitePtr &suite() const { return m_suite; }

    /// Removes the stored value; the registered default, if any, shows through again.
    virtual void reset() const;

    /// True when the value type has equality and the current value equals the default.
    virtual bool isDefaultValue() const { return false; }

    /// A key object of the same type, name, suite and default.
    virtual std::shared_ptr<_AnyKey> clone() const = 0;

    friend bool operator==(const _AnyKey &a, const _AnyKey &b)
    {
        return a.m_name == b.m_name && a.m_suite == b.m_suite;
    }

protected:
    _AnyKey(const _AnyKey &) = default;

private:
    QString m_name;
    SuitePtr m_suite;
};

size_t qHash(const _AnyKey &key, size_t seed = 0);

namespace detail {
template<typename T> struct IsOptionalValue : std::false_type
{
};
template<typename T> struct IsOptionalValue<std::optional<T>> : std::true_type
{
};

/// True when a value stands for "nothing": an empty optional or an empty AnySerializable.
template<typename T> bool isNil(const T &value)
{
    if constexpr (IsOptionalValue<T>::value)
        return !value.has_value();
    else if constexpr (requires { value.isNil(); })
        return value.isNil();
    else
        return false;
}

void registerDefault(const Suite &suite, const QString &name, const Object &object);
void addToCloud(const _AnyKey &key);

/// Keeps a stored value of `name` that did not decode, whole (`readableCount` negative) or in
/// part (a list of which only `readableCount` entries decode), under "<name>.unreadable-backup"
/// in the same suite, and says so on the output sink once the backup is in the suite's file, so
/// that no later write can destroy what a newer or older program version could still read. A
/// registered default is not stored and is not backed up. An earlier, different backup is never
/// replaced: the next one takes the name
/// "<name>.unreadable-backup-2", and so on.
void preserveUnreadable(Suite &suite, const QString &name, const Object &stored,
                        qsizetype readableCount);

/// The typed value of a stored object read under `name`; what does not decode is backed up first.
template<typename T>
std::optional<T> decodeStored(Suite &suite, const QString &name, const Object &object)
{
    std::optional<T> result = Prefs::value<T>(object);
    if (!result) {
        preserveUnreadable(suite, name, object, -1);
    } else if constexpr (IsObjectList<T>::value) {
        if (object.isArray() && object.array().size() > result->size())
            preserveUnreadable(suite, name, object, result->size());
    }
    return result;
}

/// The typed value stored under `name`, or absent; what does not decode is backed up first.
template<typename T> std::optional<T> readStored(Suite &suite, const QString &name)
{
    const std::optional<Object> object = objects::present(suite.object(name));
    if (!object)
        return std::nullopt;
    return decodeStored<T>(suite, name, *object);
}

/// The last stored object a key read from its own suite, with what it decoded to. Decoding is a
/// pure function of the stored object, so an unchanged object gives the same value: a read then
/// costs a comparison instead of a JSON parse. Shared by the copies of one key.
template<typename T> class ReadCache
{
public:
    std::optional<T> read(Suite &suite, const QString &name)
    {
        std::optional<Object> object = objects::present(suite.object(name));
        if (!object)
            return std::nullopt;
        {
            std::lock_guard guard(m_mutex);
            if (m_object && *m_object == *object)
                return m_value;
        }
        std::optional<T> result = decodeStored<T>(suite, name, *object);
        std::lock_guard guard(m_mutex);
        m_object = std::move(object);
        m_value = result;
        return result;
    }

private:
    std::mutex m_mutex;
    std::optional<Object> m_object;
    std::optional<T> m_value;
};
} // namespace detail

struct DefaultGetterTag
{
};

/// A typed key: name, default value and suite. Creating a key with a stored default registers
/// the default's stored form with the suite, so that the suite reports it until a value is
/// written. Keys with a default getter register nothing.
template<typename Value>
requires IsSerializable<Value>
class Key : public _AnyKey
{
public:
    using DefaultGetter = std::function<Value()>;

    Key(const QString &name, const Value &defaultValue, SuitePtr suite = Suite::standard(),
        bool iCloud = false)
        : _AnyKey(name, std::move(suite))
    {
        auto box = std::make_shared<const Value>(defaultValue);
        defaultValueGetter = [box] { return *box; };
        if (!detail::isNil(defaultValue)) {
            if (std::optional<Object> object = Prefs::storedObject(defaultValue))
                detail::registerDefault(*this->suite(), this->name(), *object);
        }
        if (iCloud)
            detail::addToCloud(*this);
    }

    /// A key whose default comes from `getter` on every read that falls back; nothing is
    /// registered, so the suite reports no object until a value is written.
    Key(const QString &name, SuitePtr suite, bool iCloud, DefaultGetter getter)
        : _AnyKey(name, std::move(suite)), defaultValueGetter(std::move(getter))
    {
        if (iCloud)
            detail::addToCloud(*this);
    }

    /// A key of an optional type whose default is the absent value.
    Key(const QString &name, SuitePtr suite,
        bool iCloud = false) requires detail::IsOptionalValue<Value>::value
        : Key(name, Value(), std::move(suite), iCloud)
    {
    }

    Key(const Key &) = default;

    Value defaultValue() const { return defaultValueGetter(); }

    bool isDefaultValue() const override
    {
        if constexpr (std::equality_comparable<Value>)
            return get() == defaultValue();
        else
            return false;
    }

    /// The current value: the stored one when it converts, else the default.
    Value get() const { return get(*suite()); }

    /// The value under this key's name in `other`, read as this key reads its own suite.
    Value get(Suite &other) const
    {
        std::optional<Value> v = &other == suite().get() ? m_readCache->read(other, name())
                                                         : detail::readStored<Value>(other, name());
        if (v)
            return std::move(*v);
        return defaultValueGetter();
    }

    /// Stores `value`. An empty optional, or a value that does not convert, removes the stored
    /// value.
    void set(const Value &value) const { set(*suite(), value); }

    /// Stores `value` under this key's name in `other`. A stored value that does not decode, whole
    /// or in part, is backed up before it is replaced.
    void set(Suite &other, const Value &value) const
    {
        if (&other == suite().get())
            (void)m_readCache->read(other, name());
        else
            (void)detail::readStored<Value>(other, name());
        if (detail::isNil(value)) {
            other.removeObject(name());
            return;
        }
        std::optional<Object> object = Prefs::storedObject(value);
        if (object)
            other.set(*object, name());
        else
            other.removeObject(name());
    }

    /// Reads the value, lets `body` change it and writes it back with one write. When the body
    /// throws, nothing is written and the exception goes on to the caller.
    template<typename F> void modify(F &&body) const
    {
        Value current = get();
        std::forward<F>(body)(current);
        set(current);
    }

    std::shared_ptr<_AnyKey> clone() const override { return std::make_shared<Key>(*this); }

private:
    DefaultGetter defaultValueGetter;
    std::shared_ptr<detail::ReadCache<Value>> m_readCache =
        std::make_shared<detail::ReadCache<Value>>();
};

/// The key's current value.
template<typename Value> Value get(const Key<Value> &key)
{
    return key.get();
}

/// The key's value in another suite (the suite subscript of the platform).
template<typename Value> Value get(Suite &suite, const Key<Value> &key)
{
    return key.get(suite);
}

/// Stores a value for the key in another suite.
template<typename Value>
void set(Suite &suite, const Key<Value> &key, const std::type_identity_t<Value> &value)
{
    key.set(suite, value);
}

/// Stores a value for the key in its own suite.
template<typename Value> void set(const Key<Value> &key, const std::type_identity_t<Value> &value)
{
    key.set(value);
}

/// In-place modification through the key; see `Key::modify`.
template<typename Value, typename F> void modify(const Key<Value> &key, F &&body)
{
    key.modify(std::forward<F>(body));
}

/// Removes the stored value of each key from its own suite, in list order.
void reset(const QList<const _AnyKey *> &keys);
void reset(std::initializer_list<std::reference_wrapper<const _AnyKey>> keys);
/// Removes each named value from `suite`, in list order.
void reset(const QStringList &names, Suite &suite);
/// Removes every value the suite reports, registered ones included in the listing.
void removeAllValues(Suite &suite);

/// False when the name begins with "@" or holds a dot or a character outside ASCII (a carriage
/// return followed by a line feed counts as ASCII). The empty name is valid.
bool isValidKeyName(const QString &name);

} // namespace Prefs
