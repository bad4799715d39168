#pragma once

// For benchmarks that measure each side in a child process of its own, so that one side's
// allocations, caches and peak memory never colour the other's figures.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace bench {

/// Runs this benchmark's executable again with `arguments` and returns the numbers of the line
/// the child prints as "RESULT <n1> <n2> ...". None when the child fails or prints no such line
/// of `count` numbers. The child's error output passes through.
inline std::optional<QList<double>> childResult(const QString &self, const QStringList &arguments,
                                                qsizetype count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, arguments);
    child.closeWriteChannel();
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("RESULT ")))
            continue;
        QList<double> values;
        for (const QString &v : line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            values << v.toDouble();
        if (values.size() == count)
            return values;
    }
    return std::nullopt;
}

} // namespace bench
