#pragma once

#include <QStringView>

namespace updater {

/// Compares two version texts the way release numbers are read by people: runs of digits are
/// numbers ("1.10" is above "1.9", "1.01" equals "1.1"), missing trailing numbers count as zero
/// ("1.2" equals "1.2.0"), and a run of letters marks a pre-release that sorts below the release it
/// leads to ("1.2b1" < "1.2rc1" < "1.2" < "1.2.1"). Letters compare without regard to case; every
/// other character only separates. Numbers of any length compare exactly.
///
/// Returns a negative number when `a` is older than `b`, zero when they are the same version and a
/// positive number when `a` is newer.
int compareVersions(QStringView a, QStringView b);

} // namespace updater
