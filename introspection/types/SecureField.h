#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QLineEdit>

namespace introspection {

/// A secure field: a QLineEdit (in password echo mode).
struct SecureFieldType : PlatformViewVersions<SecureFieldType, QLineEdit>
{
};

} // namespace introspection
