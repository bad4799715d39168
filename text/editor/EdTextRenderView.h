#pragma once

#include "platform/textkit/TextLayoutManager.h"
#include "platform/textkit/TextRange.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace editor {

/// Draws the text of one range exactly as the editor lays it out, in a widget of its own, and
/// gives it as an image (the picture that follows the pointer when selected text is dragged).
class EdTextRenderView : public QWidget
{
    Q_OBJECT
public:
    EdTextRenderView(textkit::TextLayoutManager *manager, const textkit::TextRange &range,
                     QWidget *parent = nullptr);

    /// When true the view is only as tall as the range's own lines, stacked from the top; when
    /// false it is as tall as the fragments that hold the range.
    bool clipsToContent() const { return m_clipsToContent; }
    void setClipsToContent(bool clips);

    /// Sizes the view to the range.
    void layout();
    bool needsLayout() const { return m_needsLayout; }

    /// The drawing, laid out first when needed; none when there is nothing to draw.
    std::optional<QImage> image();

    QSize sizeHint() const override { return size(); }

    /// Draws the range with the view's top left at the painter's origin.
    void render(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template<typename Fn> void forEachFragment(Fn &&fn);

    QPointer<textkit::TextLayoutManager> m_manager;
    textkit::TextRange m_range;
    bool m_clipsToContent = false;
    bool m_needsLayout = true;
};

} // namespace editor
