/*
 * Draws laid-out paragraphs and the marks that go with them: symbols for blank characters, dotted
 * spelling underlines and the widgets of attachments. The fragment paints its lines and symbols,
 * reading styles and fonts from the document's text storage; the fragment view calls it with the
 * dirty area, then adds the underlines from the layout manager's rendering attributes. Segment
 * frames come in the layout's coordinates, so they are made relative to the fragment's frame
 * before the drawing origin is added. Attachment widgets take a separate path: the fragment view
 * keeps a list of them and matches it to its current fragment each time it is asked to lay them
 * out.
 */
#include "text/editor/EdTextLayoutFragment.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace editor {

using namespace textkit;

// The variable must be exactly "YES"; other values, or none, leave debug drawing off. It is read
// on each call, and drawing asks for every paint.
bool isLayoutDebugEnabled()
{
    return qgetenv("ED_LAYOUT_DEBUG") == "YES";
}

// Joins the frames of the range's text segments into one rectangle, so a range that wraps over two
// lines gives a box around both. An empty range stands for a caret position, which is how the
// symbols find their place. Without a segment the result is empty rather than a null rectangle, so
// callers can tell "nowhere" from "at zero".
std::optional<QRectF> textSegmentFrame(TextLayoutManager &manager, const TextRange &range)
{
    std::optional<QRectF> frame;
    manager.enumerateTextSegments(range, TextSegmentType::Standard,
                                  TextSegmentOption::RangeNotRequired |
                                      TextSegmentOption::UpstreamAffinity,
                                  [&](std::optional<TextRange>, QRectF f, qreal, TextContainer *) {
                                      // The first segment is taken as it is, since there is
                                      // nothing yet to unite it with; returning true goes on to
                                      // the next one.
                                      frame = frame ? frame->united(f) : f;
                                      return true;
                                  });
    return frame;
}

// Picks the symbol for one UTF-16 unit found by invisibleCharacterIndexes. A tab gives U+00BB; a
// plain space has no case of its own and gets the middle dot, as do the other blanks not listed,
// such as U+3000.
QString invisibleCharacterSymbol(char16_t unit)
{
    switch (unit) {
    case 0x0009:
        return QString(QChar(0x00BB));
    case 0x000A:
        return QString(QChar(0x00AC));
    case 0x000D:
        return QString(QChar(0x21A9));
    case 0x00A0:
        return QString(QChar(0x235F));
    case 0x200B:
        return QString(QChar(0x205F));
    case 0x200C:
        return QString(QChar(0x200C));
    case 0x200D:
        return QString(QChar(0x200D));
    case 0x2028:
        return QString(QChar(0x23CE));
    case 0x2029:
        return QString(QChar(0x00B6));
    case 0x2060:
        return QString(QChar(0x205F));
    default:
        return QString(QChar(0x00B7));
    }
}

namespace {

/// Blank and line-break characters, as the platform's whitespace-and-newline set has them.
bool isBlankOrNewline(char32_t c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
        return true;
    default:
        // The run of spaces from U+2000 to U+200A is tested as a range; U+200B to U+200D, just
        // after it, have their own cases above.
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

// Returns positions in UTF-16 units, in ascending order, so they can be added to a line's start in
// the storage. For a tab after "a", then an emoji stored as a surrogate pair, then a space, the
// result is 1 and 4: the pair takes up 2 and 3.
QList<qsizetype> invisibleCharacterIndexes(const QString &text)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // A surrogate pair is one character, and never a blank one: step over both halves.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (isBlankOrNewline(unit.unicode()))
            indexes.append(i);
    }
    return indexes;
}

EdTextLayoutFragment::EdTextLayoutFragment(std::shared_ptr<TextParagraph> element, TextRange range,
                                           ParagraphStyle defaultParagraphStyle)
    : TextLayoutFragment(std::move(element), range),
      m_defaultParagraphStyle(std::move(defaultParagraphStyle))
{
}

// The offset that moves a line by half of its extra height, to be added to its y. A height of 30
// with a multiple of 1.5 gives 30 * 0.5 * -0.5 = -7.5, so the line moves up; a multiple of 1 gives
// no shift, and one below 1 moves it down.
qreal EdTextLayoutFragment::lineShift(const ParagraphStyle &style, qreal height)
{
    return height * (style.effectiveLineHeightMultiple() - 1.0) * -0.5;
}

// A null clip means "no clip" and gives every line. Text and symbols both choose their lines here,
// so they agree on what is drawn.
QList<TextLineFragment> EdTextLayoutFragment::linesMeeting(const QRectF &clip) const
{
    return clip.isNull() ? textLineFragments() : textLineFragments(clip);
}

// Without a palette from the caller, the colours follow the widget being painted on; for another
// device, such as an image, they follow the application.
void EdTextLayoutFragment::draw(QPainter *painter, QPointF point, const QRectF &clip) const
{
    const auto *widget = dynamic_cast<const QWidget *>(painter->device());
    draw(painter, point, clip, widget ? widget->palette() : QGuiApplication::palette());
}

void EdTextLayoutFragment::draw(QPainter *painter, QPointF point, const QRectF &clip,
                                const QPalette &palette) const
{
    painter->save();
    // Attributes are read from the document's storage: asking a line for its paragraph's text
    // would keep a second reference to the text, and the next edit would then copy all of it.
    const TextStorage *storage = textLayoutManager() && textLayoutManager()->textContentManager()
                                     ? &textLayoutManager()->textContentManager()->textStorage()
                                     : nullptr;
    // A line's range counts from the start of the fragment, while the storage counts from the
    // start of the document. A line at 30 in a fragment at 120 reads its attributes at 150.
    const qsizetype fragmentStart = rangeInElement().location.offset;
    const QList<TextLineFragment> lines = linesMeeting(clip);
    for (const TextLineFragment &line : lines) {
        // The style starts again from the default for each line, so a line without a paragraph
        // style does not inherit that of the line before. The extra line after a final break has
        // no character to read, and an index at the storage's end would be out of range.
        ParagraphStyle style = m_defaultParagraphStyle;
        const qsizetype index = fragmentStart + line.characterRange().location;
        if (!line.isExtraLineFragment() && storage && index < storage->length()) {
            const QVariant v = storage->attribute(Attr::ParagraphStyle, index);
            if (v.userType() == qMetaTypeId<ParagraphStyle>())
                style = v.value<ParagraphStyle>();
        }
        const QRectF bounds = line.typographicBounds();
        const qreal dy = lineShift(style, bounds.height());
        line.draw(painter, QPointF(point.x() + bounds.x(), point.y() + bounds.y() + dy));
    }
    // Symbols come after the text and therefore lie on top of it.
    if (m_showsInvisibleCharacters)
        drawInvisibleCharacters(painter, point, clip, palette);
    painter->restore();
}

void EdTextLayoutFragment::drawInvisibleCharacters(QPainter *painter, QPointF point,
                                                   const QRectF &clip,
                                                   const QPalette &palette) const
{
    TextLayoutManager *manager = textLayoutManager();
    if (!manager || !manager->textContentManager())
        return;
    const TextStorage &storage = manager->textContentManager()->textStorage();
    const QRectF fragmentFrame = layoutFragmentFrame();
    const bool debug = isLayoutDebugEnabled();
    painter->save();
    const QList<TextLineFragment> lines = linesMeeting(clip);
    for (const TextLineFragment &line : lines) {
        CharRange chars = line.characterRange();
        // The paragraph's line break belongs to its last line, so that its symbol shows there
        // (also on an empty paragraph). The extra line after a final break shows nothing.
        const qsizetype terminator = textElement() ? textElement()->terminatorLength() : 0;
        // For a fragment holding "ab" and a line feed, the length is 3 and the terminator 1. A
        // last line covering 0 to 2 ends at 3 - 1, so it grows to 3 and takes in the break; an
        // earlier wrapped line ends before that and stays as it is.
        if (terminator > 0 && chars.end() == rangeInElement().length() - terminator)
            chars.length += terminator;
        if (chars.length == 0)
            continue;
        const qsizetype lineStart = rangeInElement().location.offset + chars.location;
        // A line reaching past the storage's end is passed over, as the text and attributes read
        // below must exist.
        if (lineStart + chars.length > storage.length())
            continue;
        const QString text = storage.string().mid(lineStart, chars.length);
        const bool leftToRight = manager->baseWritingDirection(TextLocation(lineStart)) !=
                                 ParagraphStyle::WritingDirection::RightToLeft;
        for (const qsizetype i : invisibleCharacterIndexes(text)) {
            const QChar unit = text.at(i);
            const TextLocation location(lineStart + i);
            // An empty range at the character gives the caret's frame there, whose y and x are the
            // first guess for the symbol.
            const std::optional<QRectF> frame = textSegmentFrame(*manager, TextRange(location));
            if (!frame)
                continue;
            const QVariant fontValue = storage.attribute(Attr::Font, lineStart + i);
            // The symbol uses the character's own font, so that it matches the size of the text
            // around it; the manager's default stands in when no font is set.
            const QFont font =
                fontValue.canConvert<QFont>() && fontValue.userType() == QMetaType::QFont
                    ? fontValue.value<QFont>()
                    : manager->defaultFont();
            const QString symbol = invisibleCharacterSymbol(unit.unicode());
            const QFontMetricsF metrics(font);
            const QSizeF size(metrics.horizontalAdvance(symbol), metrics.height());
            // The symbol starts at the caret position in left-to-right text and ends there in
            // right-to-left text. Where runs of both directions meet, the character's own box
            // says which way it runs, so the symbol never lands on a neighbouring glyph.
            // A symbol wider than its character is centred on it.
            const qreal y0 = frame->y() - fragmentFrame.y();
            // This position stays when the character has no box wider than half a unit, as there
            // is then no width to align the symbol with.
            qreal x0 = frame->x() - fragmentFrame.x();
            x0 = leftToRight ? x0 : x0 - size.width();
            // One unit is one whole character here, because the search for blanks steps over
            // surrogate pairs.
            const std::optional<QRectF> box =
                textSegmentFrame(*manager, TextRange(location, TextLocation(location.offset + 1)));
            if (box && box->width() > 0.5) {
                // The caret lies at the edge where the character begins, so the nearer edge tells
                // its direction. For a box from 10 to 18 with the caret at 18, a symbol 5 wide
                // ends at the right edge and starts at 13. A symbol 12 wide is centred instead: 14
                // - 6 = 8.
                const bool startsAtCaret =
                    std::abs(frame->x() - box->left()) <= std::abs(frame->x() - box->right());
                if (size.width() > box->width())
                    x0 = box->center().x() - size.width() / 2;
                else
                    x0 = startsAtCaret ? box->left() : box->right() - size.width();
                // The box is in layout coordinates, unlike the first guess, which already had the
                // fragment's x taken off.
                x0 -= fragmentFrame.x();
            }
            const QPointF topLeft = point + QPointF(x0, y0);
            painter->setFont(font);
            painter->setPen(EdColor::placeholderTextColor().resolve(palette));
            painter->drawText(QRectF(topLeft, size), Qt::AlignLeft | Qt::AlignTop, symbol);
            if (debug) {
                painter->setPen(QPen(EdColor::systemRedColor().resolve(palette), 1.0));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(QRectF(topLeft, size));
            }
        }
    }
    painter->restore();
}

EdTextLayoutFragmentView::EdTextLayoutFragmentView(TextLayoutFragmentPtr fragment,
                                                   const QRectF &frame)
    : EdLayer(frame), m_fragment(std::move(fragment))
{
    // Content may show outside the frame: lineShift can move a line past the edge, and clipping
    // would cut it.
    setClipsToBounds(false);
    if (isLayoutDebugEnabled())
        setBackgroundColor(EdColor::systemOrangeColor().withAlphaComponent(0.05));
}

namespace {

/// Takes an attachment view off screen and deletes it once control is back in the event loop:
/// the view may be the one whose click led to this layout.
void retireAttachmentView(QWidget *view)
{
    if (!view)
        return;
    // Hiding takes effect at once, so the widget does not linger on screen until its deletion.
    view->hide();
    view->deleteLater();
}

} // namespace

EdTextLayoutFragmentView::~EdTextLayoutFragmentView()
{
    for (const EdTextAttachmentViewProvider &provider : std::as_const(m_attachmentProviders))
        retireAttachmentView(provider.view);
}

// Rebuilds the list of widgets from the attachments the fragment has now. For each one it takes
// the widget from this view's earlier list, then from the adoptable list, and makes a new one if
// neither has it. What is left of the earlier list at the end is retired; what is left in the
// adoptable list stays the caller's concern.
void EdTextLayoutFragmentView::layoutAttachmentViews(QWidget *host, QPointF originInHost,
                                                     EdTextView *textView,
                                                     QList<EdTextAttachmentViewProvider> *adoptable)
{
    QList<EdTextAttachmentViewProvider> previous = std::move(m_attachmentProviders);
    m_attachmentProviders.clear();
    if (m_fragment) {
        for (const TextAttachmentViewProvider &wanted : m_fragment->textAttachmentViewProviders()) {
            const auto *withView =
                dynamic_cast<const EdViewTextAttachment *>(wanted.textAttachment.get());
            if (!withView)
                continue;
            EdTextAttachmentViewProvider provider{wanted.textAttachment, wanted.location, nullptr};
            // Text edited before the attachment moves it, yet it keeps its widget (and the
            // widget's state); only its recorded location follows.
            auto take = [&](QList<EdTextAttachmentViewProvider> &from) {
                // Identity decides, not position: the same attachment object keeps its widget
                // wherever it has moved.
                const auto kept = std::find_if(
                    from.begin(), from.end(), [&](const EdTextAttachmentViewProvider &p) {
                        return p.textAttachment == wanted.textAttachment && p.view;
                    });
                if (kept == from.end())
                    return false;
                provider.view = kept->view;
                // The bridge was installed with the earlier location, so it has to be told the new
                // one.
                if (EdTextAttachmentViewInteractionBridge *bridge =
                        attachmentInteractionBridge(provider.view))
                    bridge->setLocation(wanted.location);
                // Taking the entry out keeps the widget from being used twice, and from being
                // retired below while it is in use.
                from.erase(kept);
                return true;
            };
            // The order matters: makeView runs only when both lists fail, so a widget's state is
            // not lost to a fresh copy.
            if (!take(previous) && !(adoptable && take(*adoptable)))
                provider.view = withView->makeView();
            if (!provider.view)
                continue;
            // Recorded before the frame is known, so that a widget without a place yet is still
            // found by the next layout or retired by the destructor.
            m_attachmentProviders.append(provider);
            QWidget *view = provider.view;
            const std::optional<QRectF> frame = m_fragment->frameForTextAttachment(wanted.location);
            if (!frame || frame->isNull())
                continue;
            const QRectF placed = frame->translated(originInHost);
            // Far outside the viewport (a long paragraph), the widget's integer coordinates
            // could overflow: it waits hidden until it comes near.
            const QRectF nearby =
                QRectF(host->rect())
                    .adjusted(-host->width(), -host->height(), host->width(), host->height());
            // The margin is one host size on each side: for a host of 800 by 600, x from -800 to
            // 1600 and y from -600 to 1200.
            const bool near = nearby.intersects(placed);
            if (near)
                // Whole pixels, keeping the attachment's own size.
                view->setGeometry(QRect(qRound(placed.x()), qRound(placed.y()),
                                        qRound(placed.width()), qRound(placed.height())));
            // Accessibility and the bridge are set up when the widget enters this host, not at
            // each layout.
            if (view->parentWidget() != host) {
                view->setParent(host);
                configureAttachmentAccessibility(view, wanted.textAttachment);
                if (textView)
                    installAttachmentInteractionBridge(view, textView, wanted.textAttachment,
                                                       wanted.location);
            }
            // This has to follow setParent, which hides a widget even if it was visible before.
            view->setVisible(near);
        }
    }
    for (const EdTextAttachmentViewProvider &gone : std::as_const(previous))
        retireAttachmentView(gone.view);
}

// Only the drawing follows at once; the attachment widgets still match the earlier fragment until
// layoutAttachmentViews runs.
void EdTextLayoutFragmentView::setLayoutFragment(TextLayoutFragmentPtr fragment)
{
    m_fragment = std::move(fragment);
    setNeedsDisplay();
}

// The left edge moves in by 2.5 and the width shrinks by as much, so the right edge stays. A
// segment at x 100, 40 wide, in a fragment at x 20 gives x 82.5 and width 37.5, ending at 120.
QRectF EdTextLayoutFragmentView::decorationRect(const QRectF &segment, const QRectF &fragmentFrame)
{
    // Relative to the fragment in both axes, so fragments that do not start at x 0 (a gutter,
    // side-by-side blocks) keep their marks under the right characters.
    return QRectF(segment.x() + 2.5 - fragmentFrame.x(), segment.y() - fragmentFrame.y(),
                  segment.width() - 2.5, segment.height());
}

void EdTextLayoutFragmentView::drawContent(QPainter &painter, const QPalette &palette,
                                           const QRectF &dirty, QPointF origin)
{
    if (!m_fragment)
        return;
    painter.save();
    // Only what the dirty area meets is laid out and drawn, which keeps a long line cheap.
    if (const auto *ours = dynamic_cast<const EdTextLayoutFragment *>(m_fragment.get()))
        ours->draw(&painter, origin, dirty, palette);
    else
        m_fragment->draw(&painter, origin, dirty);
    if (TextLayoutManager *manager = m_fragment->textLayoutManager()) {
        const TextRange range = m_fragment->rangeInElement();
        // Decorations change the pen, so the painter's state is kept apart from the debug outline
        // that follows.
        painter.save();
        manager->enumerateRenderingAttributes(
            range.location, false,
            [&](TextLayoutManager &, const Attributes &attributes, const TextRange &run) {
                // Returning false ends the enumeration, so runs further down the document are not
                // visited.
                if (range.endLocation < run.location)
                    return false;
                drawRenderingAttributeDecoration(painter, palette, attributes, run, dirty, origin);
                return true;
            });
        painter.restore();
    }
    if (isLayoutDebugEnabled()) {
        painter.setPen(QPen(EdColor::systemOrangeColor().resolve(palette), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds().translated(origin));
    }
    painter.restore();
}

// Draws the underline for one run that carries a spelling state, and leaves other rendering
// attributes alone. State "1" is marked in red and "2" in the accent colour.
void EdTextLayoutFragmentView::drawRenderingAttributeDecoration(QPainter &painter,
                                                                const QPalette &palette,
                                                                const Attributes &attributes,
                                                                const TextRange &range,
                                                                const QRectF &dirty, QPointF origin)
{
    const auto it = attributes.constFind(Attr::SpellingState);
    if (it == attributes.constEnd())
        return;
    const QVariant value = it.value();
    if (!value.canConvert<QString>())
        return;
    const QString state = value.toString();
    QPen pen = painter.pen();
    if (state == QStringLiteral("1"))
        pen.setColor(EdColor::systemRedColor().withAlphaComponent(0.8).resolve(palette));
    else if (state == QStringLiteral("2"))
        pen.setColor(EdColor::controlAccentColor().withAlphaComponent(0.8).resolve(palette));
    TextLayoutManager *manager = m_fragment->textLayoutManager();
    const std::optional<QRectF> segment = textSegmentFrame(*manager, range);
    if (!segment)
        return;
    const QRectF mark = decorationRect(*segment, m_fragment->layoutFragmentFrame());
    // The mark and the dirty area are both relative to the fragment here; the origin is added only
    // for drawing.
    if (!mark.intersects(dirty))
        return;
    // The pen carries the colour to drawDottedUnderline, which reads it from the painter.
    painter.setPen(pen);
    drawDottedUnderline(painter, mark.translated(origin), 2.5);
}

void drawDottedUnderline(QPainter &painter, const QRectF &rect, qreal lineWidth)
{
    // Round dots of the line's width, one every 3.75 units: what a zero-length dash with round
    // caps draws elsewhere (Qt's stroker draws nothing for zero-length dashes).
    const QColor color = painter.pen().color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The dots are filled without an outline, which would make them larger; the colour was read
    // from the pen before this replaces it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // With a line width of 2.5 the centres lie 2.5 above the bottom and the radius is 1.25, so the
    // dots stay 1.25 clear of the edge.
    const qreal y = rect.bottom() - lineWidth;
    const qreal radius = lineWidth / 2;
    // The right edge is included: a rectangle from 0 to 10 gets dots at 0, 3.75 and 7.5, and one
    // from 0 to 7.5 gets the same three.
    for (qreal x = rect.left(); x <= rect.right(); x += 3.75)
        painter.drawEllipse(QPointF(x, y), radius, radius);
    painter.restore();
}

} // namespace editor
