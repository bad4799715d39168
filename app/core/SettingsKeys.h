#pragma once

#include <QString>

namespace settingskeys {
/// The stored svgo path, read afresh on every call.
QString svgoExecutablePath();
void setSvgoExecutablePath(const QString &path);
} // namespace settingskeys
