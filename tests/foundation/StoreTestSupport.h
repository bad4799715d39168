#pragma once

// What the tests of the stores on disk share: a home folder of their own for each test function,
// and reading, writing and finding the files the stores leave.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace storetest {

/// A fresh temporary home: HOME and XDG_CONFIG_HOME point into it while it lives.
inline std::unique_ptr<QTemporaryDir> freshHome()
{
    auto dir = std::make_unique<QTemporaryDir>();
    qputenv("HOME", dir->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir->filePath(QStringLiteral("config")).toLocal8Bit());
    return dir;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

/// The copies of `path` moved aside as unreadable, whatever kind of file they are.
inline QStringList corruptCopies(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")},
                                QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace storetest
