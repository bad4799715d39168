#pragma once

// The table rows shared by the tests that stop a file-mode run midway.

#include "app/core/Optimizer.h"

#include <QString>
#include <QTest>

Q_DECLARE_METATYPE(OptimizationFailure::Kind)

namespace svgotest {

/// The rows of a file-mode run stopped the three ways the optimizer does not choose the moment
/// of, in place and into a folder: "how" is "cancel", "time limit" or "kill", and "kind" the
/// failure the unfinished files get.
inline void addStopRows()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("intoFolder");
    QTest::addColumn<OptimizationFailure::Kind>("kind");
    for (const bool intoFolder : {false, true}) {
        const char *where = intoFolder ? "into a folder" : "in place";
        QTest::addRow("cancelAll(), %s", where)
            << QStringLiteral("cancel") << intoFolder << OptimizationFailure::Kind::Cancelled;
        QTest::addRow("time limit, %s", where)
            << QStringLiteral("time limit") << intoFolder << OptimizationFailure::Kind::TimedOut;
        QTest::addRow("svgo killed from outside, %s", where)
            << QStringLiteral("kill") << intoFolder << OptimizationFailure::Kind::Crashed;
    }
}

} // namespace svgotest
