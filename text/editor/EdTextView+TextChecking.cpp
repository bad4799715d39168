// Text checking: the spelling marks (rendering attributes of the layout manager), the view's side
// of its checking controller, the spelling commands and the checking switches.

#include "text/editor/EdTextView.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/TextCheckingController.h"
#include "platform/textkit/TextSelectionNavigation.h"
#include "text/common/AttributeUtilities.h"

#include <QMenu>

#include <algorithm>

namespace editor {

using namespace textkit;
using spelling::SpellChecker;
using spelling::TextInputTraitType;

namespace {

// Connects the view to its spelling controller in both directions. Edits reach the controller
// through the text change hook, and the commands and menu entries are handed on to it. In return
// the controller reads text through annotatedSubstring() and visibleCharacterRanges() and puts its
// marks on the layout manager as rendering attributes, so marks never become part of the stored
// text. setUpTextChecking() has to run first: many commands do nothing without the controller,
// while others rely on it being there. The switches are kept in the view, and the text input
// traits are a second way to read and set them.
TextInputTraitType traitOf(bool on)
{
    return on ? TextInputTraitType::Yes : TextInputTraitType::No;
}

// Only Yes counts as on. Setting a trait to any other value therefore turns its switch off.
bool isOn(TextInputTraitType type)
{
    return type == TextInputTraitType::Yes;
}

// A paragraph longer than this is looked at only where it shows.
constexpr qsizetype LongParagraph = 8192;
// Some text on each side of what shows, so that a short scroll finds it checked.
constexpr qsizetype VisibleMargin = 256;
// What one visible range holds at most, whatever the font and the window.
constexpr qsizetype VisibleRangeLimit = 65536;

} // namespace

// Creates the controller before registering the hook, so the first change the hook reports already
// finds it.
void EdTextView::setUpTextChecking()
{
    m_textCheckingController = new spelling::TextCheckingController(this, this);
    addTextChangeObserver(&m_textCheckingHook);
}

void EdTextView::TextCheckingHook::textViewDidChangeCharacters(EdTextView &view,
                                                               const EdTextChange &change)
{
    // The new text, not the replaced range: a paste of several words into an empty place has
    // them all checked.
    view.textCheckingDidChangeText(
        CharRange{change.insertedRange.location.offset, change.insertedRange.length()},
        change.delta());
}

// ---- The checking switches ---------------------------------------------------------------------

void EdTextView::setIsContinuousSpellCheckingEnabled(bool enabled)
{
    // Setting the same value again does not send the controller a settings change.
    if (m_isContinuousSpellCheckingEnabled == enabled)
        return;
    m_isContinuousSpellCheckingEnabled = enabled;
    textCheckingSettingsDidChange();
}

// Before setUpTextChecking() this does nothing, so switches such as setIsEditable() can be used
// while the view is still being set up.
void EdTextView::textCheckingSettingsDidChange()
{
    if (m_textCheckingController)
        m_textCheckingController->checkingSettingsDidChange();
}

void EdTextView::textCheckingVisibleTextMayHaveChanged()
{
    if (m_textCheckingController)
        m_textCheckingController->visibleTextMayHaveChanged();
}

void EdTextView::setIsGrammarCheckingEnabled(bool enabled)
{
    // Kept for the checking controller to read; there is no grammar checker here.
    m_isGrammarCheckingEnabled = enabled;
}

// The shared default is asked for on the first read only and then kept in the view. A later change
// of that default no longer reaches this view, and a value set through the setter before the first
// read means the default is never asked for. The three switches below work the same way.
bool EdTextView::isAutomaticTextCompletionEnabled() const
{
    if (!m_isAutomaticTextCompletionEnabled)
        m_isAutomaticTextCompletionEnabled = SpellChecker::isAutomaticTextCompletionEnabled();
    return *m_isAutomaticTextCompletionEnabled;
}

void EdTextView::setIsAutomaticTextCompletionEnabled(bool enabled)
{
    m_isAutomaticTextCompletionEnabled = enabled;
}

// Looks up the shared default once, on the first read, unless the setter has already stored a
// value.
bool EdTextView::isAutomaticSpellingCorrectionEnabled() const
{
    if (!m_isAutomaticSpellingCorrectionEnabled)
        m_isAutomaticSpellingCorrectionEnabled =
            SpellChecker::isAutomaticSpellingCorrectionEnabled();
    return *m_isAutomaticSpellingCorrectionEnabled;
}

void EdTextView::setIsAutomaticSpellingCorrectionEnabled(bool enabled)
{
    m_isAutomaticSpellingCorrectionEnabled = enabled;
}

// The optional member tells "never asked" from "off": an empty one triggers the lookup, a stored
// false does not.
bool EdTextView::isAutomaticTextReplacementEnabled() const
{
    if (!m_isAutomaticTextReplacementEnabled)
        m_isAutomaticTextReplacementEnabled = SpellChecker::isAutomaticTextReplacementEnabled();
    return *m_isAutomaticTextReplacementEnabled;
}

void EdTextView::setIsAutomaticTextReplacementEnabled(bool enabled)
{
    m_isAutomaticTextReplacementEnabled = enabled;
}

// Can write its member although it is const, because the first read stores the answer.
bool EdTextView::isAutomaticQuoteSubstitutionEnabled() const
{
    if (!m_isAutomaticQuoteSubstitutionEnabled)
        m_isAutomaticQuoteSubstitutionEnabled = SpellChecker::isAutomaticQuoteSubstitutionEnabled();
    return *m_isAutomaticQuoteSubstitutionEnabled;
}

void EdTextView::setIsAutomaticQuoteSubstitutionEnabled(bool enabled)
{
    m_isAutomaticQuoteSubstitutionEnabled = enabled;
}

// ---- Text input traits -------------------------------------------------------------------------

TextInputTraitType EdTextView::spellCheckingType() const
{
    // Has no state of its own: the trait is worked out from the switch on each call, so the two
    // cannot disagree.
    return traitOf(isContinuousSpellCheckingEnabled());
}

void EdTextView::setSpellCheckingType(TextInputTraitType type)
{
    setIsContinuousSpellCheckingEnabled(isOn(type));
}

TextInputTraitType EdTextView::grammarCheckingType() const
{
    return traitOf(isGrammarCheckingEnabled());
}

void EdTextView::setGrammarCheckingType(TextInputTraitType type)
{
    setIsGrammarCheckingEnabled(isOn(type));
}

TextInputTraitType EdTextView::autocorrectionType() const
{
    // Reading the trait goes through the lazy getter, so it also fixes the view's value if nothing
    // has been stored yet.
    return traitOf(isAutomaticSpellingCorrectionEnabled());
}

void EdTextView::setAutocorrectionType(TextInputTraitType type)
{
    setIsAutomaticSpellingCorrectionEnabled(isOn(type));
}

TextInputTraitType EdTextView::textCompletionType() const
{
    return traitOf(isAutomaticTextCompletionEnabled());
}

void EdTextView::setTextCompletionType(TextInputTraitType type)
{
    setIsAutomaticTextCompletionEnabled(isOn(type));
}

TextInputTraitType EdTextView::textReplacementType() const
{
    return traitOf(isAutomaticTextReplacementEnabled());
}

void EdTextView::setTextReplacementType(TextInputTraitType type)
{
    setIsAutomaticTextReplacementEnabled(isOn(type));
}

TextInputTraitType EdTextView::smartQuotesType() const
{
    return traitOf(isAutomaticQuoteSubstitutionEnabled());
}

void EdTextView::setSmartQuotesType(TextInputTraitType type)
{
    setIsAutomaticQuoteSubstitutionEnabled(isOn(type));
}

// ---- Toggles -----------------------------------------------------------------------------------

void EdTextView::toggleContinuousSpellChecking(const QVariant &)
{
    // Goes through the setter, so the controller hears of the change before the panels are
    // refreshed.
    setIsContinuousSpellCheckingEnabled(!isContinuousSpellCheckingEnabled());
    SpellChecker::shared().updatePanels();
}

void EdTextView::toggleGrammarChecking(const QVariant &)
{
    setIsGrammarCheckingEnabled(!isGrammarCheckingEnabled());
    SpellChecker::shared().updatePanels();
}

void EdTextView::toggleAutomaticSpellingCorrection(const QVariant &)
{
    // The getter supplies the shared default when nothing is stored yet: if that default is on,
    // the first toggle stores off for this view.
    setIsAutomaticSpellingCorrectionEnabled(!isAutomaticSpellingCorrectionEnabled());
    SpellChecker::shared().updatePanels();
}

void EdTextView::toggleAutomaticTextCompletion(const QVariant &)
{
    setIsAutomaticTextCompletionEnabled(!isAutomaticTextCompletionEnabled());
    SpellChecker::shared().updatePanels();
}

void EdTextView::toggleAutomaticQuoteSubstitution(const QVariant &)
{
    setIsAutomaticQuoteSubstitutionEnabled(!isAutomaticQuoteSubstitutionEnabled());
    SpellChecker::shared().updatePanels();
}

// ---- Forwarded requests and commands -----------------------------------------------------------

int EdTextView::spellCheckerDocumentTag()
{
    // The controller is used here without a check, as it is in checkTextIn() and
    // considerTextCheckingFor(), so these three may be called only after setUpTextChecking().
    return m_textCheckingController->spellCheckerDocumentTag();
}

void EdTextView::checkTextIn(const CharRange &range, spelling::TextCheckingTypes types,
                             const QVariantMap &options)
{
    m_textCheckingController->checkTextInRange(range, types, options);
}

void EdTextView::considerTextCheckingFor(const CharRange &range)
{
    m_textCheckingController->considerTextCheckingForRange(range);
}

// This command and the ones after it up to ignoreSpelling() do nothing while there is no
// controller.
void EdTextView::checkTextInDocument(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->checkTextInDocument(sender);
}

void EdTextView::checkTextInSelection(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->checkTextInSelection(sender);
}

void EdTextView::checkSpelling(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->checkSpelling(sender);
}

void EdTextView::showGuessPanel(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->showGuessPanel(sender);
}

void EdTextView::orderFrontSubstitutionsPanel(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->orderFrontSubstitutionsPanel(sender);
}

void EdTextView::changeSpelling(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->changeSpelling(sender);
}

void EdTextView::ignoreSpelling(const QVariant &sender)
{
    if (m_textCheckingController)
        m_textCheckingController->ignoreSpelling(sender);
}

// ---- The context menu --------------------------------------------------------------------------

QMenu *EdTextView::textCheckingMenu(TextLocation location)
{
    // A null result means that there is no checking menu to show, so the caller has to allow for
    // it.
    if (!m_textCheckingController)
        return nullptr;
    const CharRange selected = selectedRange();
    // Both ends count: for a selection of {4, 3} the offsets 4 to 7 are on it, and a caret at 4 is
    // matched by 4 alone. NotFound is ruled out first, since it is no real position.
    const bool onSelection = selected.location != CharRange::NotFound &&
                             selected.location <= location.offset &&
                             location.offset <= selected.end();
    return m_textCheckingController->menuAtIndex(location.offset, onSelection, nullptr, this);
}

void EdTextView::addSpellingSubmenu(QMenu *menu)
{
    QMenu *spelling = menu->addMenu(tr("Spelling"));
    const bool editable = isEditable();
    QAction *show = spelling->addAction(tr("Show Spelling"));
    show->setEnabled(editable);
    // The lambda drops the checked flag that triggered() carries, so the flag is not taken for the
    // command's sender. Passing the view as context ends the connection when the view is
    // destroyed.
    connect(show, &QAction::triggered, this, [this] { showGuessPanel(); });
    QAction *check = spelling->addAction(tr("Check Document Now"));
    check->setEnabled(editable);
    connect(check, &QAction::triggered, this, [this] { checkTextInDocument(); });
    spelling->addSeparator();
    QAction *whileTyping = spelling->addAction(tr("Check Spelling While Typing"));
    whileTyping->setCheckable(true);
    // Set when the menu is built. A click flips the action's own mark while the handler flips the
    // switch, so both must start from the same value to stay in step.
    whileTyping->setChecked(isContinuousSpellCheckingEnabled());
    whileTyping->setEnabled(editable);
    connect(whileTyping, &QAction::triggered, this, [this] { toggleContinuousSpellChecking(); });
}

// ---- After an edit -----------------------------------------------------------------------------

void EdTextView::textCheckingDidChangeText(const CharRange &editedRange, qsizetype changeInLength)
{
    if (!m_textCheckingController)
        return;
    // The controller is told first, even when the range does not convert and no marks can be
    // removed below.
    m_textCheckingController->didChangeTextInRange(editedRange, changeInLength);
    const std::optional<TextRange> edited = m_contentManager->textRange(editedRange);
    if (!edited)
        return;
    // The marks of the words on both sides of the edit go at once, before the controller has
    // checked again: the marked word was changed. Only runs that touch the edit count; a mark
    // further away is left alone.
    const QStringList valid = m_textCheckingController->validAnnotations();
    // Runs are collected during the two walks and removed afterwards, so the rendering attributes
    // are not changed while they are being enumerated.
    QList<std::pair<QString, TextRange>> stale;
    // Takes only the keys the controller names as its annotations; other rendering attributes
    // survive the edit. The whole run is noted, not just the part next to the edit, so a marked
    // word loses its mark completely.
    auto collect = [&](const Attributes &attributes, const TextRange &run) {
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
            if (valid.contains(it.key()))
                stale.append({it.key(), run});
        }
    };
    // Walks backwards from the start of the edit and stops after one run. For an edit covering 10
    // to 12, a run from 5 to 10 touches it and is taken, while one from 3 to 8 is not.
    m_layoutManager->enumerateRenderingAttributes(
        edited->location, true, [&](TextLayoutManager &, const Attributes &a, const TextRange &r) {
            if (r.endLocation >= edited->location)
                collect(a, r);
            return false;
        });
    m_layoutManager->enumerateRenderingAttributes(
        edited->location, false, [&](TextLayoutManager &, const Attributes &a, const TextRange &r) {
            // A run that starts exactly at the end of the edit still touches it: for the same
            // edit, a run from 12 to 15 is taken and one from 13 to 15 ends the walk.
            if (r.location > edited->endLocation)
                return false;
            collect(a, r);
            return true;
        });
    for (const auto &[key, run] : std::as_const(stale))
        m_layoutManager->removeRenderingAttribute(key, run);
}

// ---- The checking client -----------------------------------------------------------------------

namespace {

/// The range a checking request works on: the proposed range clamped into the document and
/// widened to the whole of the paragraph it ends in; none for a range that is not found.
std::optional<CharRange> adjustedRange(const TextContentStorage &content,
                                       TextSelectionNavigation &navigation, CharRange proposed)
{
    const CharRange document{0, content.length()};
    // The range {NotFound, 0} stands for the whole document; it has to be replaced before
    // clamping.
    if (proposed.location == CharRange::NotFound && proposed.length == 0)
        proposed = document;
    const std::optional<CharRange> clamped = ed::clamped(proposed, document);
    if (!clamped)
        return std::nullopt;
    const std::optional<TextRange> converted = content.textRange(*clamped);
    if (!converted)
        return clamped;
    // The paragraph before the end with upstream affinity: a range that ends where a paragraph
    // starts belongs to the paragraph before.
    qsizetype at = converted->endLocation.offset;
    // In "ab\ncd" the second paragraph starts at 3. The range {0, 3} ends there, so the position
    // steps back to 2 and the result stays {0, 3}; without the step the second paragraph would be
    // drawn in. An empty range at 3 is not moved, because its end does not lie beyond its start.
    if (at > 0 && at > converted->location.offset && at < content.length()) {
        const qsizetype paragraph = content.paragraphIndex(at);
        if (paragraph >= 0 && content.paragraphRange(paragraph).location.offset == at)
            --at;
    } else if (at > 0 && at == content.length()) {
        // No character stands at the document's end, so the last one is used to find the last
        // paragraph.
        --at;
    }
    const TextSelection caret(TextRange(TextLocation(at)), TextSelection::Affinity::Upstream);
    const TextSelection paragraph =
        navigation.textSelection(TextSelection::Granularity::Paragraph, caret);
    // The union can only widen the range, and only by the paragraph found at its end. In
    // "ab\ncd\n" the range {1, 4} becomes {1, 5}: the end grows to 6 while the start stays inside
    // the first paragraph.
    TextRange united = *converted;
    for (const TextRange &r : paragraph.textRanges())
        united = united.unionWith(r);
    return content.charRange(united);
}

} // namespace

// Returns a copy of the text for the adjusted range, with the controller's live marks written in
// as attributes. The stored text itself is not changed. Positions in the result count from the
// start of the adjusted range, so a caller needs actualRange to map them back to the document.
std::optional<AttributedString> EdTextView::annotatedSubstring(CharRange proposedRange,
                                                               CharRange *actualRange)
{
    const std::optional<CharRange> adjusted =
        adjustedRange(*m_contentManager, m_layoutManager->textSelectionNavigation(), proposedRange);
    if (!adjusted)
        return std::nullopt;
    // An empty range gives an empty string, not "none", and leaves actualRange unwritten.
    if (adjusted->length == 0)
        return AttributedString();
    AttributedString substring = m_contentManager->textStorage().attributedSubstring(*adjusted);
    if (actualRange)
        *actualRange = *adjusted;
    const std::optional<TextRange> range = m_contentManager->textRange(*adjusted);
    if (!range)
        return std::nullopt;
    const QStringList valid = m_textCheckingController->validAnnotations();
    // Annotations kept in the text itself are stale: only the live ones count.
    const QSet<QString> keys = ed::attributeKeys(substring, substring.range());
    // The keys were gathered into a set beforehand, so removing attributes does not disturb this
    // loop.
    for (const QString &key : keys) {
        if (valid.contains(key))
            substring.removeAttribute(substring.range(), key);
    }
    // Document offsets minus this origin are offsets in the substring.
    const qsizetype origin = range->location.offset;
    const qsizetype length = substring.length();
    m_layoutManager->enumerateRenderingAttributes(
        range->location, false, [&](TextLayoutManager &, const Attributes &a, const TextRange &r) {
            // Clipped to the substring: runs beyond it are not its business.
            const qsizetype start = std::max<qsizetype>(r.location.offset - origin, 0);
            // With origin 100 and length 20, a run from 95 to 108 is clipped to 0 and 8, and one
            // from 115 to 130 to 15 and 20.
            const qsizetype end = std::min<qsizetype>(r.endLocation.offset - origin, length);
            // The walk goes forward, so once a run starts past the substring the later ones do
            // too.
            if (start >= length)
                return false;
            // Nothing of this run is left after clipping, but a later run may still fall inside,
            // so the walk goes on.
            if (end <= start)
                return true;
            for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
                // Other rendering attributes at the same place are display matters and stay out of
                // the controller's copy.
                if (valid.contains(it.key()))
                    substring.addAttribute(CharRange{start, end - start}, it.key(), it.value());
            }
            return true;
        });
    return substring;
}

void EdTextView::setAnnotations(const Attributes &annotations, CharRange range)
{
    // Empty and negative lengths are dropped here, before any conversion.
    if (range.length < 1)
        return;
    addAnnotations(annotations, range);
}

// Adds each key by itself, so annotations under other keys in the range stay. A range that does
// not convert is ignored.
void EdTextView::addAnnotations(const Attributes &annotations, CharRange range)
{
    const std::optional<TextRange> converted = m_contentManager->textRange(range);
    if (!converted)
        return;
    for (auto it = annotations.constBegin(); it != annotations.constEnd(); ++it)
        m_layoutManager->addRenderingAttribute(it.key(), it.value(), *converted);
}

void EdTextView::removeAnnotation(const QString &key, CharRange range)
{
    if (const std::optional<TextRange> converted = m_contentManager->textRange(range))
        m_layoutManager->removeRenderingAttribute(key, *converted);
}

void EdTextView::replaceCharactersWithAnnotatedString(CharRange range,
                                                      const AttributedString &string)
{
    // A correction is an edit: a view the user cannot edit keeps its text.
    if (!isEditable())
        return;
    // Only the characters of the correction are used; attributes carried by the annotated string
    // are not passed on.
    replaceCharacters(range, string.string());
}

void EdTextView::selectAndShowRange(CharRange range)
{
    scrollRangeToVisible(range);
    setSelectedRange(range);
}

QWidget *EdTextView::viewForRange(CharRange range, QRectF *, CharRange *actualRange)
{
    if (actualRange) {
        // Uses the same adjustment as annotatedSubstring(), so both report the same range for the
        // same request. If nothing can be adjusted, the proposed range is handed back.
        const std::optional<CharRange> adjusted =
            adjustedRange(*m_contentManager, m_layoutManager->textSelectionNavigation(), range);
        *actualRange = adjusted.value_or(range);
    }
    return this;
}

QString EdTextView::textCheckingString() const
{
    return m_contentManager->string();
}

// Gives the controller the text worth checking now: whole paragraphs when they are short, and only
// a stretch around what shows when they are long, which bounds the work for a huge single-line
// document.
QList<CharRange> EdTextView::visibleCharacterRanges()
{
    QList<CharRange> out;
    // Shifts the rectangle into the text's coordinates, which begin to the right of the gutter:
    // with a gutter 40 wide, x 40 in the view is x 0 in the text.
    const QRectF rect = visibleRect().translated(-gutterWidth(), 0);
    if (rect.isEmpty() || documentRange().isEmpty())
        return out;
    const TextLayoutFragmentPtr first = m_layoutManager->textLayoutFragment(rect.topLeft());
    if (!first)
        return out;
    m_layoutManager->enumerateTextLayoutFragments(
        first->rangeInElement().location, EnumerationOption::None,
        [&](const TextLayoutFragmentPtr &fragment) {
            const QRectF frame = fragment->layoutFragmentFrame();
            // Fragments come from top to bottom, so the first one below the visible area ends the
            // walk.
            if (frame.top() > rect.bottom())
                return false;
            const TextRange range = fragment->rangeInElement();
            if (range.length() <= LongParagraph) {
                out.append(m_contentManager->charRange(range));
                return true;
            }
            // A long paragraph: from what shows at the top left to what shows at the bottom
            // right, which is the visible stretch whether the paragraph wraps or runs sideways.
            const qreal top = std::max(rect.top(), frame.top()) + 0.5;
            // The half-unit insets keep both points inside the fragment and off the edge it shares
            // with its neighbour.
            const qreal bottom = std::min(rect.bottom(), frame.bottom()) - 0.5;
            const qsizetype a = m_layoutManager->caretLocation(QPointF(rect.left(), top)).offset;
            // A very thin visible slice can put bottom above top: 0.6 high gives 0.5 and 0.1 from
            // its upper edge. Taking the larger one keeps the point from rising above the first.
            const qsizetype b =
                m_layoutManager->caretLocation(QPointF(rect.right(), std::max(top, bottom))).offset;
            // The two locations may come in either order, hence min and max. With 20000 and 21000
            // in a paragraph from 10000 to 60000, the margins give 19744 to 21256, which is 1512
            // characters. The paragraph's own bounds keep the margins from reaching into its
            // neighbours.
            qsizetype start = std::max(range.location.offset, std::min(a, b) - VisibleMargin);
            qsizetype end = std::min(range.endLocation.offset, std::max(a, b) + VisibleMargin);
            // Cuts at the far end, so the stretch always begins near the top of what shows.
            end = std::min(end, start + VisibleRangeLimit);
            if (end > start)
                out.append(CharRange{start, end - start});
            return true;
        });
    return out;
}

} // namespace editor
