/*
 * Sets and reads the dynamic property by which tree searches recognise and skip the library's own
 * objects.
 */
#include "introspection/PlatformEntity.h"

#include <QVariant>

namespace introspection {

bool isIntrospectionPlatformEntity(const QObject *object)
{
    const QVariant marker = object->property(introspectionMarkerProperty);
    // An unset property gives an invalid QVariant and so false; the type check also rejects values
    // toBool() would convert, such as the number 1.
    return marker.typeId() == QMetaType::Bool && marker.toBool();
}

void markAsIntrospectionPlatformEntity(QObject *object)
{
    object->setProperty(introspectionMarkerProperty, true);
}

} // namespace introspection
