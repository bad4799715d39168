#include "text/bridge/TextViewEnvironment.h"

#include <QFontDatabase>

#include <cmath>

namespace bridge {

QFont FontEnvironmentKey::defaultValue()
{
    // Made once and never destroyed: a font released after the application object is gone
    // would reach into font caches that no longer exist.
    static const QFont *const body =
        new QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    return *body;
}

QFont editorFont(const QWidget *widget)
{
    return platform::ui::Environment::value<FontEnvironmentKey>(widget);
}

qreal editorLineSpacing(const QWidget *widget)
{
    const qreal spacing = platform::ui::Environment::value<LineSpacingEnvironmentKey>(widget);
    return std::isfinite(spacing) && spacing > 0 ? spacing : 0.0;
}

} // namespace bridge
