// The first read of every key the application reads, in a fresh process, from a large store:
// ours from the suite file, the peer (QSettings) from an INI file holding the same values, decoding
// the profiles' JSON texts as the application needs them. Each side runs in child processes of its
// own, alternately; the figure is the best of several starts.

#include "StartBench.h"

#include "bench/common/ChildRun.h"

#include "app/core/Profile.h"
#include "app/core/SettingsKeys.h"
#include "app/core/UpdateChannel.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

namespace {

const QString appName = QStringLiteral("bench-start");
// Enough starts that the best of each side is one the rest of the machine left alone, also
// while other programs build beside it.
constexpr int rounds = 21;

volatile qint64 sink = 0;

/// One value of the application's own six keys, and of the other keys a large store holds.
struct StoreContent
{
    QList<Profile> profiles;
    int otherKeys = 0;
};

Profile makeProfile(int n)
{
    Profile p;
    p.id = QStringLiteral("6F9619FF-8B86-D011-B42D-%1").arg(n, 12, 10, QLatin1Char('0'));
    p.name = QStringLiteral("Icons for the web, set %1").arg(n);
    p.mode = n % 2 ? OperationMode::Text : OperationMode::File;
    p.overwrite = n % 3 == 0;
    p.outputFolder = QUrl::fromLocalFile(QStringLiteral("/home/user/Pictures/out/%1").arg(n));
    p.svgoConfigFile = QUrl::fromLocalFile(QStringLiteral("/home/user/svgo.config.js"));
    p.wrapOutput = true;
    p.wrapOutputPrefix = QStringLiteral("<icons>");
    p.wrapOutputSuffix = QStringLiteral("</icons>");
    p.wrapIndividual = n % 2 == 0;
    p.wrapIndividualPrefix = QStringLiteral("<icon name=\"%1\">").arg(n);
    p.wrapIndividualSuffix = QStringLiteral("</icon>");
    p.prettyPrint = true;
    p.indentationStyle = IndentationStyle::Spaces;
    p.indentationWidth = 2 + n % 3;
    return p;
}

/// The value of the `n`th other key, of every kind the INI form can keep.
QVariant otherValue(int n)
{
    switch (n % 4) {
    case 0:
        return QStringLiteral("/home/user/Documents/Drawings/folder %1/recent.svg").arg(n);
    case 1:
        return n;
    case 2:
        return n % 3 == 0;
    default:
        return QStringList{QStringLiteral("first %1").arg(n), QStringLiteral("second")};
    }
}

platform::PlistValue toPlist(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return platform::PlistValue(value.toInt());
    case QMetaType::Bool:
        return platform::PlistValue(value.toBool());
    case QMetaType::QStringList:
        return platform::PlistValue(value.toStringList());
    default:
        return platform::PlistValue(value.toString());
    }
}

/// Writes the same content as our suite file (through the application's keys) and as an INI file.
void writeStores(const StoreContent &content, const QString &configHome, const QString &ini)
{
    QDir().mkpath(configHome + QStringLiteral("/Quorvane"));
    auto suite = platform::UserDefaults::openFile(configHome + QStringLiteral("/Quorvane/") +
                                                  appName + QStringLiteral(".json"));
    QSettings settings(ini, QSettings::IniFormat);

    const QString svgo = QStringLiteral("/usr/local/bin/svgo");
    const Profile defaultProfile = makeProfile(-1);
    suite->set(platform::PlistValue(svgo), QStringLiteral("svgoExecutablePath"));
    settings.setValue(QStringLiteral("svgoExecutablePath"), svgo);
    suite->set(platform::PlistValue(true), QStringLiteral("copyTextOutputAutomatically"));
    settings.setValue(QStringLiteral("copyTextOutputAutomatically"), true);
    const QString defaultText = *platform::encodeJsonText(defaultProfile);
    suite->set(platform::PlistValue(defaultText), QStringLiteral("defaultProfile"));
    settings.setValue(QStringLiteral("defaultProfile"), defaultText);
    QStringList texts;
    for (const Profile &p : content.profiles)
        texts.append(*platform::encodeJsonText(p));
    suite->set(platform::PlistValue(texts), QStringLiteral("profiles"));
    settings.setValue(QStringLiteral("profiles"), texts);
    suite->set(platform::PlistValue(defaultProfile.id), QStringLiteral("selectedProfile"));
    settings.setValue(QStringLiteral("selectedProfile"), defaultProfile.id);
    const QString channel = QStringLiteral("\"express\"");
    suite->set(platform::PlistValue(channel), QStringLiteral("updateChannel"));
    settings.setValue(QStringLiteral("updateChannel"), channel);

    for (int n = 0; n < content.otherKeys; ++n) {
        const QString key = QStringLiteral("recentItem%1").arg(n);
        const QVariant value = otherValue(n);
        suite->set(toPlist(value), key);
        settings.setValue(key, value);
    }
    suite->synchronize();
    settings.sync();
}

/// Our side: the application's keys, created and read for the first time.
double readOurs()
{
    QElapsedTimer timer;
    timer.start();
    qint64 seen = Prefs::Keys::svgoExecutablePath().get().size();
    seen += Prefs::Keys::copyTextOutputAutomatically().get();
    seen += Prefs::Keys::defaultProfile().get().indentationWidth;
    for (const Profile &p : Prefs::Keys::profiles().get())
        seen += p.indentationWidth;
    seen += Prefs::Keys::selectedProfile().get().size();
    seen += int(Prefs::Keys::updateChannel().get());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sink = sink + seen;
    return ms;
}

/// The peer: the same values from the INI file, decoded as the application needs them.
double readPeer(const QString &ini)
{
    QElapsedTimer timer;
    timer.start();
    QSettings settings(ini, QSettings::IniFormat);
    qint64 seen = settings.value(QStringLiteral("svgoExecutablePath")).toString().size();
    seen += settings.value(QStringLiteral("copyTextOutputAutomatically")).toBool();
    const auto defaultProfile = platform::decodeJsonText<Profile>(
        settings.value(QStringLiteral("defaultProfile")).toString());
    seen += defaultProfile ? defaultProfile->indentationWidth : 0;
    const QStringList texts = settings.value(QStringLiteral("profiles")).toStringList();
    for (const QString &text : texts) {
        if (const auto p = platform::decodeJsonText<Profile>(text))
            seen += p->indentationWidth;
    }
    seen += settings.value(QStringLiteral("selectedProfile")).toString().size();
    const auto channel = platform::decodeJsonText<UpdateChannel>(
        settings.value(QStringLiteral("updateChannel")).toString());
    seen += channel ? int(*channel) : 0;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sink = sink + seen;
    return ms;
}

/// The best of several fresh starts of each side, alternating.
void measure(const char *name, const QString &self, const StoreContent &content)
{
    QTemporaryDir dir;
    const QString configHome = dir.filePath(QStringLiteral("config"));
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    writeStores(content, configHome, ini);

    double ours = 1e300;
    double peer = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto o = childResult(
            self, {QStringLiteral("--start-child"), QStringLiteral("ours"), configHome}, 1);
        const auto p =
            childResult(self, {QStringLiteral("--start-child"), QStringLiteral("peer"), ini}, 1);
        if (!o || !p) {
            std::printf("BENCH %s failed\n", name);
            return;
        }
        ours = std::min(ours, o->first());
        peer = std::min(peer, p->first());
    }
    std::printf(
        "BENCH %s ours_ms=%.3f peer_ms=%.3f ratio=%.3f file_kb=%lld ini_kb=%lld\n", name, ours,
        peer, ours / peer,
        QFileInfo(configHome + QStringLiteral("/Quorvane/") + appName + QStringLiteral(".json"))
                .size() /
            1024,
        QFileInfo(ini).size() / 1024);
    std::fflush(stdout);
}

} // namespace

bool isStartChild(const QStringList &arguments)
{
    return arguments.size() == 4 && arguments.at(1) == QLatin1String("--start-child");
}

int startChild(const QStringList &arguments)
{
    const QString side = arguments.at(2);
    const QString location = arguments.at(3);
    double ms = 0;
    if (side == QLatin1String("ours")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(location));
        QCoreApplication::setApplicationName(appName);
        ms = readOurs();
    } else {
        ms = readPeer(location);
    }
    std::printf("RESULT %f\n", ms);
    std::fflush(stdout);
    return 0;
}

void runStartBenchmarks(const QString &self)
{
    StoreContent manyKeys;
    manyKeys.profiles = {makeProfile(0), makeProfile(1), makeProfile(2)};
    manyKeys.otherKeys = 10000 - 6;
    measure("start_10k_keys", self, manyKeys);

    StoreContent manyProfiles;
    qsizetype bytes = 0;
    for (int n = 0; bytes < 1024 * 1024; ++n) {
        manyProfiles.profiles.append(makeProfile(n));
        bytes += platform::encodeJsonText(manyProfiles.profiles.last())->size();
    }
    measure("start_1MB_profiles", self, manyProfiles);
}

} // namespace bench
