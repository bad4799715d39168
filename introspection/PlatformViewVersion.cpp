/*
 * Builds and prints the warning shown when an unavailable view version is read, naming the place
 * of its declaration.
 */
#include "introspection/PlatformViewVersion.h"

#include "platform/foundation/Output.h"

#include <QFileInfo>

namespace introspection::detail {

namespace {

// Where users report a version that should have been declared unavailable.
const QString newIssueUrl = QStringLiteral("https://talvenor.com/quorvane/issues/new");

} // namespace

QString unavailableWarning(std::string_view file, quint32 line)
{
    const QString fileName =
        QFileInfo(QString::fromUtf8(file.data(), qsizetype(file.size()))).fileName();
    const QString place = QStringLiteral("%1:%2").arg(fileName).arg(line);
    // The place fills both %1 markers, in the message and in the link's title. Passing both
    // arguments in one arg() call keeps a percent marker inside a file name from being replaced in
    // turn.
    return QStringLiteral("If you're seeing this, someone forgot to mark %1 as unavailable.\n\n"
                          "This won't have any effect, but it should be disallowed altogether.\n\n"
                          "Please report it upstream so we can properly fix it by using the "
                          "following link:\n\n%2?title=`%1`+should+be+marked+unavailable")
        .arg(place, newIssueUrl);
}

void warnUnavailable(std::string_view file, quint32 line)
{
    onMainThread();
    platform::Output::printLine(unavailableWarning(file, line));
}

} // namespace introspection::detail
