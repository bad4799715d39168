/*
 * Adds a change signal to the assignment of selections and a padding correction to the used
 * bounds, and leaves the rest to the base class.
 */
#include "text/common/EdTextLayoutManager.h"

#include "platform/foundation/PlatformTraits.h"
#include "platform/textkit/TextContainer.h"

namespace ed {

const QString &EdTextLayoutManager::didChangeSelectionNotification()
{
    static const QString name = QStringLiteral("NSTextViewDidChangeSelectionNotification");
    return name;
}

EdTextLayoutManager::EdTextLayoutManager(QObject *parent) : textkit::TextLayoutManager(parent) {}

EdTextLayoutManager::~EdTextLayoutManager() = default;

QList<textkit::TextSelection> EdTextLayoutManager::textSelections() const
{
    return textkit::TextLayoutManager::textSelections();
}

void EdTextLayoutManager::setTextSelections(const QList<textkit::TextSelection> &selections)
{
    // The base class takes the selections before the signal goes out, so a directly connected slot
    // does not run ahead of the assignment.
    textkit::TextLayoutManager::setTextSelections(selections);
    Q_EMIT didChangeSelection(this);
}

QRectF EdTextLayoutManager::usageBoundsForTextContainer() const
{
    QRectF bounds = textkit::TextLayoutManager::usageBoundsForTextContainer();
    if (platform::PlatformTraits::current().atLeast(14)) {
        const textkit::TextContainer *container = textContainer();
        // The origin stays put, so the extra width appears on the right; without a container
        // nothing is added.
        bounds.setWidth(bounds.width() + (container ? container->lineFragmentPadding() : 0.0));
    }
    return bounds;
}

} // namespace ed
