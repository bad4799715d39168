#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QTableView>

namespace introspection {

/// A table: a QTableView.
struct TableType : PlatformViewVersions<TableType, QTableView>
{
};

} // namespace introspection
