#pragma once

// Small helpers shared by the core's tests: an isolated home and configuration folder per test
// process, stub executables that stand in for svgo, zsh's targets or brew where a failure or an
// exact argument list has to be forced, and a copy of the test program for a row that cannot be
// taken back within one process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace testsupport {

/// Points HOME and the XDG folders at a private temporary folder, so nothing the test writes can
/// reach the user's real settings.
class IsolatedHome
{
public:
    IsolatedHome()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

/// Writes an executable shell script at `path` with `body` after the "#!/bin/sh" line.
inline bool writeScript(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup);
}

// Writes a stub program `name` into `folder`/stubs and gives its path; a test without it cannot go
// on.
inline QString writeStub(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = folder + QStringLiteral("/stubs/") + name;
    if (!writeScript(path, body))
        qFatal("cannot write a stub");
    return path;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QString dataPath(const QString &name)
{
    return QStringLiteral(QUORVANE_TEST_DATA_DIR "/") + name;
}

/// The folder a copy of this test program was handed by `runRowInACopy`; empty in the test
/// program that the suite runs.
inline QString copyFolder()
{
    return qEnvironmentVariable("QUORVANE_TEST_COPY");
}

/// Runs the current row of the current test function again, alone, in a copy of this test
/// program, which finds `folder` in `copyFolder()`: for what cannot be taken back within one
/// process, such as the application's quit. Fails when the copy's row fails, or when the copy has
/// not ended within `limitMs`.
inline void runRowInACopy(const QString &folder, int limitMs = 120000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_TEST_COPY"), folder);
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        row += u':' + QString::fromUtf8(tag);
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QCoreApplication::applicationFilePath(), {row});
    QVERIFY2(copy.waitForStarted(limitMs), qPrintable(copy.errorString()));
    const bool ended = copy.waitForFinished(limitMs);
    if (!ended) {
        copy.kill();
        copy.waitForFinished(-1);
    }
    const QByteArray output = copy.readAll();
    QVERIFY2(ended,
             qPrintable(QStringLiteral("the copy did not end:\n") + QString::fromUtf8(output)));
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
}

} // namespace testsupport
