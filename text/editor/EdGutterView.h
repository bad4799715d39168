#pragma once

#include "text/editor/EdColor.h"
#include "text/editor/EdLayer.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace editor {

/// Space before and after a line number.
struct EdRulerInsets
{
    qreal leading = 0.0;
    qreal trailing = 0.0;
    friend bool operator==(const EdRulerInsets &, const EdRulerInsets &) = default;
};

/// One line number, typeset once when it is made, drawn right-aligned against its trailing
/// inset. The text view's layout pass makes one per numbered line that shows and throws them all
/// away on the next pass.
class EdGutterLineNumberCell : public EdLayer
{
    Q_OBJECT
public:
    /// @p firstBaseline is the baseline's distance from the cell's top.
    EdGutterLineNumberCell(qreal firstBaseline, const QFont &font, const EdColor &color,
                           int number);

    int lineNumber() const { return m_lineNumber; }
    qreal firstBaseline() const { return m_firstBaseline; }
    QString text() const { return m_text; }
    EdColor textColor() const { return m_color; }
    /// Width: the number's ink width rounded up; height: the font's line height.
    QSizeF textSize() const { return m_textSize; }
    EdRulerInsets insets() const { return m_insets; }
    void setInsets(const EdRulerInsets &insets) { m_insets = insets; }
    /// The number's width with the insets beside it.
    QSizeF intrinsicContentSize() const;

protected:
    void drawContent(QPainter &painter, const QPalette &palette, const QRectF &dirty,
                     QPointF origin) override;

private:
    int m_lineNumber;
    qreal m_firstBaseline;
    QString m_text;
    QFont m_font;
    EdColor m_color;
    QSizeF m_textSize;
    EdRulerInsets m_insets;
};

/// The tag-shaped badge the gutter puts on a marked line.
class EdGutterMarkerView : public QWidget
{
    Q_OBJECT
public:
    explicit EdGutterMarkerView(QWidget *parent = nullptr);
    /// The tag outline fitted into width × height less @p inset on every side.
    static QPainterPath markerPath(qreal width, qreal height, qreal inset);

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// A line with a view that marks it. The gutter owns the views of the markers it holds.
struct EdGutterMarker
{
    EdGutterMarker(int line, QWidget *markerView) : lineNumber(line), view(markerView) {}
    /// A marker shown by a new `EdGutterMarkerView`.
    explicit EdGutterMarker(int line) : lineNumber(line), view(new EdGutterMarkerView) {}

    int lineNumber = 0;
    QPointer<QWidget> view;
    friend bool operator==(const EdGutterMarker &a, const EdGutterMarker &b)
    {
        return a.lineNumber == b.lineNumber && a.view == b.view;
    }
};

class EdGutterView;

/// Asked before a click on a line number puts a marker on it.
class EdGutterViewDelegate
{
public:
    virtual ~EdGutterViewDelegate() = default;
    virtual bool gutterViewShouldAddMarker(EdGutterView *gutter) = 0;
};

/**
 * The strip at the text view's left that shows line numbers: a child of the text view's
 * viewport that stays put when the text scrolls sideways. It keeps the settings the numbers are
 * made with, paints its background, its separator and the number cells the text view's layout
 * pass puts into `containerView()`, and holds the line markers.
 *
 * The cells lie in document coordinates (y from the top of the text); the gutter paints them
 * shifted by the vertical scroll offset the text view gives it, so scrolling only repaints.
 */
class EdGutterView : public QWidget
{
    Q_OBJECT
public:
    explicit EdGutterView(QWidget *parent = nullptr);
    ~EdGutterView() override;

    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    EdRulerInsets insets() const { return m_insets; }
    void setInsets(const EdRulerInsets &insets);
    qreal minimumThickness() const { return m_minimumThickness; }
    void setMinimumThickness(qreal thickness);
    EdColor textColor() const { return m_textColor; }
    void setTextColor(const EdColor &color);
    bool highlightSelectedLine() const { return m_highlightSelectedLine; }
    void setHighlightSelectedLine(bool on);
    /// None paints the palette's base colour behind the numbers.
    std::optional<EdColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<EdColor> &color);
    EdColor selectedLineHighlightColor() const { return m_selectedLineHighlightColor; }
    void setSelectedLineHighlightColor(const EdColor &color);
    /// None draws selected numbers in `textColor()`.
    std::optional<EdColor> selectedLineTextColor() const { return m_selectedLineTextColor; }
    void setSelectedLineTextColor(const std::optional<EdColor> &color);
    bool drawSeparator() const { return m_drawSeparator; }
    void setDrawSeparator(bool draw);
    EdColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const EdColor &color);

    /// The width a number of @p digits digits needs with the insets, never below the minimum
    /// thickness.
    qreal thicknessForDigits(int digits) const;

    /// The layer the line-number cells go into (document coordinates).
    EdLayer *containerView() const { return m_containerView; }
    /// The cells, in the order they were added.
    QList<EdGutterLineNumberCell *> lineNumberCells() const;
    /// The cell showing @p lineNumber, or nullptr when that line is not shown.
    EdGutterLineNumberCell *lineNumberCell(int lineNumber) const;
    /// Where the document's top is, against the gutter's top (minus the vertical scroll).
    qreal documentOffset() const { return m_documentOffset; }
    void setDocumentOffset(qreal offset);

    // Markers.
    QList<EdGutterMarker> markers() const { return m_markers; }
    bool areMarkersEnabled() const { return m_areMarkersEnabled; }
    void setAreMarkersEnabled(bool enabled) { m_areMarkersEnabled = enabled; }
    EdGutterViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(EdGutterViewDelegate *delegate) { m_delegate = delegate; }
    /// Adds the marker unless its line has one already (then its view is deleted, unless it
    /// belongs to some other widget).
    void addMarker(const EdGutterMarker &marker);
    /// Removes every marker of the line and deletes their views.
    void removeMarker(int lineNumber);
    std::optional<EdGutterMarker> marker(int lineNumber) const;
    /// Places every marker's view over its line's cell; hides those whose line is not shown.
    void layoutMarkers();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    /// The second press of a double click is not a click on a number.
    void mouseDoubleClickEvent(QMouseEvent *event) override { QWidget::mousePressEvent(event); }
    void changeEvent(QEvent *event) override;

private:
    QFont m_font;
    EdRulerInsets m_insets{6.0, 6.0};
    qreal m_minimumThickness = 40.0;
    EdColor m_textColor = EdColor::role(QPalette::Text, 0.55);
    bool m_highlightSelectedLine = false;
    std::optional<EdColor> m_backgroundColor;
    EdColor m_selectedLineHighlightColor =
        EdColor::selectedTextBackgroundColor().withAlphaComponent(0.25);
    std::optional<EdColor> m_selectedLineTextColor;
    bool m_drawSeparator = true;
    EdColor m_separatorColor = EdColor::role(QPalette::Text, 0.1);
    EdLayer *m_containerView = nullptr;
    QWidget *m_markerContainerView = nullptr;
    QList<EdGutterMarker> m_markers;
    bool m_areMarkersEnabled = false;
    EdGutterViewDelegate *m_delegate = nullptr;
    qreal m_documentOffset = 0.0;
};

} // namespace editor
