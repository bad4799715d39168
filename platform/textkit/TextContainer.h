#pragma once

#include <QObject>
#include <QSizeF>

namespace textkit {

enum class TextLayoutOrientation
{
    Horizontal = 0,
    Vertical = 1
};

/// The area text is laid out in (the stand-in for NSTextContainer). A width at or above
/// `DefaultSize.width()` means "do not wrap".
class TextContainer : public QObject
{
    Q_OBJECT
public:
    /// The size of a fresh container: large enough that nothing wraps.
    static constexpr QSizeF DefaultSize{1.0e7, 1.0e7};

    explicit TextContainer(QSizeF size = DefaultSize, QObject *parent = nullptr);

    QSizeF size() const noexcept { return m_size; }
    void setSize(QSizeF size);
    /// Space left blank at each end of every line.
    qreal lineFragmentPadding() const noexcept { return m_padding; }
    void setLineFragmentPadding(qreal padding);
    bool widthTracksTextView() const noexcept { return m_widthTracks; }
    void setWidthTracksTextView(bool on) { m_widthTracks = on; }
    bool heightTracksTextView() const noexcept { return m_heightTracks; }
    void setHeightTracksTextView(bool on) { m_heightTracks = on; }
    TextLayoutOrientation layoutOrientation() const noexcept
    {
        return TextLayoutOrientation::Horizontal;
    }

    /// True when lines wrap at the container's width.
    bool wrapsLines() const noexcept { return m_size.width() < DefaultSize.width(); }
    /// The width lines wrap at: the width less the padding at both ends.
    qreal lineWidth() const noexcept { return qMax<qreal>(0.0, m_size.width() - 2 * m_padding); }

Q_SIGNALS:
    /// Size or padding changed; layout managers mark their layout stale.
    void geometryChanged();

private:
    QSizeF m_size;
    qreal m_padding = 5.0;
    bool m_widthTracks = false;
    bool m_heightTracks = false;
};

} // namespace textkit
