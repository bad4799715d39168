#pragma once

// Shared pieces of the preferences store's tests: a private home folder per test program, a
// fresh suite per test, and small value types with each kind of stored form.

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "prefs/Serializable.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace prefs_test {

/// Points HOME (and the XDG folders) at a temporary folder for the whole test program.
class PrivateHome
{
public:
    PrivateHome()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

/// A suite of its own, over a file nobody else in the process uses.
inline std::shared_ptr<platform::UserDefaults> freshSuite(const QTemporaryDir &home)
{
    static std::atomic<int> counter{0};
    return platform::UserDefaults::openFile(
        home.filePath(QStringLiteral("suite-%1.json").arg(counter.fetch_add(1))));
}

/// The base of the store's test classes: a private home for the program and a fresh suite for
/// every test function.
class SuiteTestCase : public QObject
{
    Q_OBJECT

protected:
    PrivateHome home;
    QTemporaryDir files;
    std::shared_ptr<platform::UserDefaults> suite;

private Q_SLOTS:
    void init() { suite = freshSuite(files); }
};

/// A codable record: stored as JSON text.
struct Record
{
    qint64 a = 0;
    QUrl url;
    std::optional<QString> note;
    double ratio = 0;
    bool operator==(const Record &) const = default;
};

/// A codable enumeration with text raw values: stored as the JSON text of its raw value.
enum class Channel
{
    standard,
    express
};

/// A raw-representable enumeration marked to be stored by its raw value.
enum class Tab
{
    general,
    advanced
};

/// A collection built from an array of its elements.
struct Bag
{
    QList<int> items;
    bool operator==(const Bag &) const = default;
};

/// A set-algebra type over flag names.
struct Options
{
    QSet<QString> names;
    bool operator==(const Options &) const = default;
};

} // namespace prefs_test

template<> struct platform::JsonCoder<prefs_test::Record>
{
    static void encode(JsonEncoder &encoder, const prefs_test::Record &v, nlohmann::json &out)
    {
        JsonObjectWriter writer(encoder);
        writer.field("a", v.a)
            .field("url", v.url)
            .optionalField("note", v.note)
            .field("ratio", v.ratio);
        out = writer.take();
    }
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, prefs_test::Record &out)
    {
        JsonObjectReader reader(decoder, in);
        reader.field("a", out.a);
        reader.field("url", out.url);
        reader.optionalField("note", out.note);
        reader.field("ratio", out.ratio);
    }
};

namespace prefs_test {
inline QString channelRaw(Channel c)
{
    return c == Channel::standard ? QStringLiteral("standard") : QStringLiteral("express");
}
inline std::optional<Channel> channelFromRaw(const QString &raw)
{
    if (raw == u"standard")
        return Channel::standard;
    if (raw == u"express")
        return Channel::express;
    return std::nullopt;
}
} // namespace prefs_test

template<>
struct platform::JsonCoder<prefs_test::Channel>
    : platform::JsonRawTextCoder<prefs_test::Channel, &prefs_test::channelRaw,
                                 &prefs_test::channelFromRaw>
{
};
template<> struct Prefs::RawRepresentable<prefs_test::Channel>
{
    using RawValue = QString;
    static QString rawValue(prefs_test::Channel c) { return prefs_test::channelRaw(c); }
    static std::optional<prefs_test::Channel> init(const QString &raw)
    {
        return prefs_test::channelFromRaw(raw);
    }
};
namespace prefs_test {
inline QString tabRaw(Tab t)
{
    return t == Tab::general ? QStringLiteral("general") : QStringLiteral("advanced");
}
inline std::optional<Tab> tabFromRaw(const QString &raw)
{
    if (raw == u"general")
        return Tab::general;
    if (raw == u"advanced")
        return Tab::advanced;
    return std::nullopt;
}
} // namespace prefs_test
template<>
struct platform::JsonCoder<prefs_test::Tab>
    : platform::JsonRawTextCoder<prefs_test::Tab, &prefs_test::tabRaw, &prefs_test::tabFromRaw>
{
};
template<> struct Prefs::RawRepresentable<prefs_test::Tab>
{
    using RawValue = QString;
    static QString rawValue(prefs_test::Tab t) { return prefs_test::tabRaw(t); }
    static std::optional<prefs_test::Tab> init(const QString &raw)
    {
        return prefs_test::tabFromRaw(raw);
    }
};
template<> struct Prefs::CollectionSerializable<prefs_test::Bag>
{
    using Element = int;
    static QList<int> elements(const prefs_test::Bag &b) { return b.items; }
    static prefs_test::Bag init(const QList<int> &items) { return {items}; }
};
template<> struct Prefs::SetAlgebraSerializable<prefs_test::Options>
{
    using Element = QString;
    static QList<QString> toArray(const prefs_test::Options &o)
    {
        QList<QString> sorted(o.names.cbegin(), o.names.cend());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    static prefs_test::Options fromSequence(const QList<QString> &names)
    {
        return {QSet<QString>(names.cbegin(), names.cend())};
    }
};

template<>
struct Prefs::Serializable<prefs_test::Record> : Prefs::DefaultSerializable<prefs_test::Record>
{
};
template<>
struct Prefs::Serializable<prefs_test::Channel> : Prefs::DefaultSerializable<prefs_test::Channel>
{
};
template<> inline constexpr bool Prefs::preferRawRepresentable<prefs_test::Tab> = true;
template<> struct Prefs::Serializable<prefs_test::Tab> : Prefs::DefaultSerializable<prefs_test::Tab>
{
};
template<> struct Prefs::Serializable<prefs_test::Bag> : Prefs::DefaultSerializable<prefs_test::Bag>
{
};
template<>
struct Prefs::Serializable<prefs_test::Options> : Prefs::DefaultSerializable<prefs_test::Options>
{
};

namespace QTest {
template<> inline char *toString(const std::optional<platform::PlistValue> &value)
{
    return qstrdup(value ? qUtf8Printable(value->description()) : "(nothing)");
}
template<> inline char *toString(const platform::PlistValue &value)
{
    return qstrdup(qUtf8Printable(value.description()));
}
} // namespace QTest
