#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QLineEdit>

namespace introspection {

/// A text field: a QLineEdit.
struct TextFieldType : PlatformViewVersions<TextFieldType, QLineEdit>
{
};

} // namespace introspection
