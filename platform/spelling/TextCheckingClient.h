#pragma once

#include "platform/textkit/AttributedString.h"
#include "platform/textkit/TextRange.h"

#include <QFlags>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

namespace spelling {

/// Whether a text input trait (a kind of checking) is on for a client; "default" leaves it to
/// the system.
enum class TextInputTraitType
{
    Default = 0,
    No = 1,
    Yes = 2
};

/// The kinds of checking a request asks for. Only spelling has a checker here; the other kinds
/// are accepted and not acted on.
enum class TextCheckingType
{
    Spelling = 1 << 1,
    Grammar = 1 << 2,
    Quote = 1 << 7,
    Replacement = 1 << 8,
    Correction = 1 << 9,
};
Q_DECLARE_FLAGS(TextCheckingTypes, TextCheckingType)

/// The annotation key of a spelling mark: its value is "1" for a misspelled word and "2" for a
/// grammar flag.
inline const QString SpellingStateAnnotation = textkit::Attr::SpellingState;
inline const QString MisspelledValue = QStringLiteral("1");

/**
 * The text that a `TextCheckingController` checks: the stand-in for the platform's text checking
 * client protocol, plus the few things our controller needs to stay fast on huge documents.
 *
 * Ranges count UTF-16 code units. Annotations are attribute key and string value over a range;
 * a client keeps them outside its text (they are never copied or undone).
 */
class TextCheckingClient
{
public:
    virtual ~TextCheckingClient();

    // The checking client protocol.
    /// The text of a range with its current annotations; the range the client chose to give
    /// (which may be wider) goes to @p actualRange.
    virtual std::optional<textkit::AttributedString>
    annotatedSubstring(textkit::CharRange proposedRange, textkit::CharRange *actualRange) = 0;
    /// Adds each annotation over a non-empty range.
    virtual void setAnnotations(const textkit::Attributes &annotations,
                                textkit::CharRange range) = 0;
    virtual void addAnnotations(const textkit::Attributes &annotations,
                                textkit::CharRange range) = 0;
    virtual void removeAnnotation(const QString &key, textkit::CharRange range) = 0;
    /// Replaces the range with the plain text of @p string, as an edit of the user's.
    virtual void replaceCharactersWithAnnotatedString(textkit::CharRange range,
                                                      const textkit::AttributedString &string) = 0;
    virtual void selectAndShowRange(textkit::CharRange range) = 0;
    virtual QWidget *viewForRange(textkit::CharRange range, QRectF *firstRect,
                                  textkit::CharRange *actualRange) = 0;

    // The input traits: which kinds of checking are on.
    virtual TextInputTraitType spellCheckingType() const = 0;
    virtual TextInputTraitType grammarCheckingType() const = 0;
    virtual TextInputTraitType autocorrectionType() const = 0;
    virtual TextInputTraitType textCompletionType() const = 0;
    virtual TextInputTraitType textReplacementType() const = 0;
    virtual TextInputTraitType smartQuotesType() const = 0;

    // What our controller reads besides.
    /// Whether the user may edit the text; a text that is not editable is not checked.
    virtual bool isEditable() const = 0;
    virtual textkit::CharRange selectedRange() const = 0;
    /// The whole text, shared rather than copied: read it during a call and let it go.
    virtual QString textCheckingString() const = 0;
    /// The ranges the client shows now, each bounded to what is on screen (a long line
    /// scrolled sideways gives the part that shows, not the whole line).
    virtual QList<textkit::CharRange> visibleCharacterRanges() = 0;
};

} // namespace spelling

Q_DECLARE_OPERATORS_FOR_FLAGS(spelling::TextCheckingTypes)
