#pragma once

// What the tests of the stores on disk share: a home folder of their own for each test function,
// and reading, writing and finding the files the stores leave.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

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

/// Drops the superuser's right to read and write any file from the calling thread while it lives,
/// so that permissions apply as they do to a user. Does nothing for a user who has no such right.
class WithoutFileOverride
{
public:
    WithoutFileOverride() { m_changed = setEffective(false); }
    ~WithoutFileOverride()
    {
        if (m_changed)
            setEffective(true);
    }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

private:
    static bool setEffective(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const quint32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (!on && (data[0].effective & bits) == 0)
            return false;
        data[0].effective =
            on ? (data[0].effective | (data[0].permitted & bits)) : (data[0].effective & ~bits);
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    bool m_changed = false;
};

} // namespace storetest
