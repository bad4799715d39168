#pragma once

#include "text/editor/EdLayer.h"
#include "text/editor/EdTextAttachment.h"

#include "platform/textkit/TextLayoutFragment.h"
#include "platform/textkit/TextLayoutManager.h"

#include <utility>

namespace editor {

/// Whether layout debugging is on: the environment variable ED_LAYOUT_DEBUG is exactly "YES".
bool isLayoutDebugEnabled();

/// The union of the standard segments of @p range (a zero-width caret rectangle for an empty
/// range), in container coordinates; none when the range has no segment.
std::optional<QRectF> textSegmentFrame(textkit::TextLayoutManager &manager,
                                       const textkit::TextRange &range);

/// The indexes of the characters of @p text drawn as invisible-character symbols: blank and
/// line-break characters. A surrogate pair is one character and never one of them.
QList<qsizetype> invisibleCharacterIndexes(const QString &text);

/// The symbol drawn for an invisible character.
QString invisibleCharacterSymbol(char16_t codeUnit);

/// A paragraph's layout as the editor draws it: lines are lifted by half the extra height that a
/// line-height multiple adds, and blank and line-break characters can be shown as symbols.
class EdTextLayoutFragment : public textkit::TextLayoutFragment
{
public:
    EdTextLayoutFragment(std::shared_ptr<textkit::TextParagraph> element, textkit::TextRange range,
                         textkit::ParagraphStyle defaultParagraphStyle);

    const textkit::ParagraphStyle &defaultParagraphStyle() const { return m_defaultParagraphStyle; }
    bool showsInvisibleCharacters() const { return m_showsInvisibleCharacters; }
    void setShowsInvisibleCharacters(bool shows) { m_showsInvisibleCharacters = shows; }

    /// Draws with the palette of the widget painted on, or the application's.
    void draw(QPainter *painter, QPointF point, const QRectF &clipInFragment = {}) const override;
    /// Draws with @p palette: the invisible-character symbols take its colours.
    void draw(QPainter *painter, QPointF point, const QRectF &clipInFragment,
              const QPalette &palette) const;

    /// Draws the symbols of the invisible characters of the lines meeting the clip.
    void drawInvisibleCharacters(QPainter *painter, QPointF point, const QRectF &clipInFragment,
                                 const QPalette &palette) const;

    /// The vertical shift of a line of height @p height under @p style.
    static qreal lineShift(const textkit::ParagraphStyle &style, qreal height);

private:
    QList<textkit::TextLineFragment> linesMeeting(const QRectF &clipInFragment) const;

    textkit::ParagraphStyle m_defaultParagraphStyle;
    bool m_showsInvisibleCharacters = false;
};

/// The layer that shows one layout fragment: it draws the fragment, then the decorations of the
/// rendering attributes (spelling and grammar marks) over it. The fragment's attachments that
/// have views are shown by real child widgets of the text view's viewport, which this layer
/// places and owns: they go when the layer goes.
class EdTextLayoutFragmentView : public EdLayer
{
    Q_OBJECT
public:
    EdTextLayoutFragmentView(textkit::TextLayoutFragmentPtr fragment, const QRectF &frame);
    ~EdTextLayoutFragmentView() override;

    /// Makes, places and drops the attachment views: one per attachment of the fragment that has
    /// a view, made on first use, added to @p host (with its accessibility and the interaction
    /// bridge to @p textView) and placed at the attachment's frame, with the fragment's origin at
    /// @p originInHost. An attachment without a frame leaves its view where it is; views of
    /// attachments the fragment no longer has are deleted.
    /// Views that @p adoptable holds (views of fragments that went) are taken over, by attachment,
    /// before any new view is made, so that a paragraph laid out anew keeps its widgets.
    void layoutAttachmentViews(QWidget *host, QPointF originInHost, EdTextView *textView,
                               QList<EdTextAttachmentViewProvider> *adoptable = nullptr);
    /// Hands over the attachment views, which this layer then no longer owns.
    QList<EdTextAttachmentViewProvider> takeAttachmentViews()
    {
        return std::exchange(m_attachmentProviders, {});
    }
    /// The attachments of the fragment that have a view, with their views.
    const QList<EdTextAttachmentViewProvider> &textAttachmentViewProviders() const
    {
        return m_attachmentProviders;
    }

    const textkit::TextLayoutFragmentPtr &layoutFragment() const { return m_fragment; }
    void setLayoutFragment(textkit::TextLayoutFragmentPtr fragment);

    /// The rectangle of a spelling or grammar mark for a run whose segment frame is @p segment
    /// (container coordinates), in the fragment's coordinates.
    static QRectF decorationRect(const QRectF &segment, const QRectF &fragmentFrame);

protected:
    void drawContent(QPainter &painter, const QPalette &palette, const QRectF &dirty,
                     QPointF origin) override;

private:
    void drawRenderingAttributeDecoration(QPainter &painter, const QPalette &palette,
                                          const textkit::Attributes &attributes,
                                          const textkit::TextRange &range, const QRectF &dirty,
                                          QPointF origin);

    textkit::TextLayoutFragmentPtr m_fragment;
    QList<EdTextAttachmentViewProvider> m_attachmentProviders;
};

/// A dotted underline along the bottom of @p rect: round dots of @p lineWidth diameter.
void drawDottedUnderline(QPainter &painter, const QRectF &rect, qreal lineWidth);

} // namespace editor
