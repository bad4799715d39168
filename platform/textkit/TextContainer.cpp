/*
 * Stores a changed size or padding before emitting geometryChanged, so directly connected slots
 * read the new value.
 */
#include "platform/textkit/TextContainer.h"

namespace textkit {

TextContainer::TextContainer(QSizeF size, QObject *parent) : QObject(parent), m_size(size) {}

void TextContainer::setSize(QSizeF size)
{
    // QSizeF equality is fuzzy: a minute change is neither stored nor signalled.
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT geometryChanged();
}

void TextContainer::setLineFragmentPadding(qreal padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    Q_EMIT geometryChanged();
}

} // namespace textkit
