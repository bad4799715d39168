// RTF into an attributed string.
//
// One pass over the bytes with a stack of group states. Every byte is looked at a bounded number
// of times, group states are small plain values, and attributes are built once per distinct
// combination of character format, link and paragraph format, so reading stays linear whatever
// the input. Nesting deeper than MaxDepth keeps reading the text but no longer saves formats.

#include "text/common/Rtf.h"
#include "text/common/RtfFormat.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ed {

namespace {

using namespace textkit;
using rtf::LineBreak;

constexpr int MaxDepth = 512;
// Twentieths of a point: 1584 × 20 = 31680.
constexpr int MaxTwips = int(rtf::MaxLength * 20);
// 1584 × 2 = 3168, the bound for baseline shifts.
constexpr int MaxHalfPoints = int(rtf::MaxLength * 2);

// Keeps later sums small: a left indent plus a first-line indent is at most 63360 in size, far
// from overflowing an int.
int clampTwips(int value)
{
    return std::clamp(value, -MaxTwips, MaxTwips);
}

// Where the text of a group goes, and which handler its control words get in dispatch(). Inner
// groups inherit it, because openGroup() copies the outer group.
enum class Destination : quint8
{
    Text,             ///< the document's text
    Skip,             ///< read past, text and all
    UprSkip,          ///< the 8-bit half of "\upr"; its "\ud" half is read
    FontTable,        ///< font entries: numbers, families, names
    ColorTable,       ///< colour entries
    FieldInstruction, ///< a field's code, collected as text
    Extension,        ///< one of our own destinations, collected as text
};

// Says how applyExtension() interprets the text collected for a group with Destination::Extension.
// The two line-break words are not here, since they carry their value as a parameter and collect
// no text.
enum class Extension : quint8
{
    None,
    Font,
    ColorTable,
    Paragraph,
};

// The character format in force, in RTF's own units. It is copied with each group and used as a
// hash key by characterId(), so it holds plain numbers and resolves no font or colour until
// characterAttributes() does.
struct CharacterState
{
    int font = 0;
    int fontSize = 24; ///< half points
    // Colours are places in the colour table, -1 for none: an explicit 0 is the table's first
    // entry, which most writers leave empty (automatic) but some fill.
    int underline = 0; ///< underline style
    int underlineColor = -1;
    int strike = 0; ///< strikethrough style
    int strikeColor = -1;
    int foreground = -1;
    int background = -1;
    int kern = 0;     ///< twips
    int baseline = 0; ///< half points
    int superscript = 0;
    // Tells an explicit "\f0" from no font word at all; 0 is a valid font number. Without it the
    // document's default font could not be told from font 0.
    bool fontSet = false;
    // Tells an explicit "\fs24" from the default of 24, so that text with no size word need not
    // get a font attribute.
    bool fontSizeSet = false;
    bool bold = false;
    bool italic = false;
    bool hidden = false;
    bool operator==(const CharacterState &) const = default;
};

// Equal states must give equal hashes. The five flags are packed into one number, one bit each.
size_t qHash(const CharacterState &s, size_t seed = 0)
{
    return qHashMulti(seed, s.font, s.fontSize, s.underline, s.underlineColor, s.strike,
                      s.strikeColor, s.foreground, s.background, s.kern, s.baseline, s.superscript,
                      (s.fontSet << 4) | (s.fontSizeSet << 3) | (s.bold << 2) | (s.italic << 1) |
                          int(s.hidden));
}

// The paragraph format in force, copied with each group like the character format. It is looked at
// when the paragraph ends, so words that come after the text but before "\par" still apply to the
// whole paragraph.
struct ParagraphState
{
    // When -1, the alignment of the ParagraphStyle is left at its default.
    int alignment = -1; ///< a ParagraphStyle::Alignment; -1 for natural
    int direction = -1; ///< a ParagraphStyle::WritingDirection
    int leftIndent = 0; ///< twips, like the rest
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    // As read: twips, or 240ths of a line when lineMultiple is set. The sign matters in twips,
    // where a negative value means an exact height.
    int lineSpacing = 0;
    int defaultTab = 0;
    // An index into m_tabNodes. Keeping one number instead of a list makes copying the state for
    // each group cheap, however many tab stops there are.
    int tabs = -1;  ///< the last node of the tab-stop list
    // An index into m_exactParagraphs. When it is set, paragraphStyle() returns that style and
    // ignores the other fields here.
    int exact = -1; ///< our own exact style, when the document carries one
    bool lineMultiple = false;
    bool set = false; ///< a paragraph word was read since "\pard"
    bool operator==(const ParagraphState &) const = default;
};

size_t qHash(const ParagraphState &s, size_t seed = 0)
{
    return qHashMulti(seed, s.alignment, s.direction, s.leftIndent, s.firstIndent, s.spaceBefore,
                      s.spaceAfter, s.lineSpacing, s.defaultTab, s.tabs, s.exact,
                      (s.lineMultiple << 1) | int(s.set));
}

// All that a closing brace restores. It is small on purpose: each opening brace up to MaxDepth
// copies it.
struct Group
{
    CharacterState character;
    ParagraphState paragraph;
    Destination destination = Destination::Text;
    Destination uprDestination = Destination::Text;
    Extension extension = Extension::None;
    // True just for the group whose own word chose the destination, not for groups that inherited
    // it, so that closeGroup() finishes a colour table or extension once.
    bool ownsDestination = false;
    int unicodeSkip = 1;
    // An index into m_fields, or -1 outside a field. Inherited, so that the instruction and result
    // groups find the field that surrounds them.
    int field = -1;
    // An index into m_links, or -1. Inherited, so that nested formatting groups inside a field
    // result keep the link.
    int link = -1;
};

// One font of the font table, filled piece by piece by fontTableWord(), emitText() and
// applyExtension() while its entry is read.
struct FontEntry
{
    QString name;
    // The full font description of our own writer, if one was read. font() uses it as long as its
    // family equals the name.
    std::optional<QFont> exact;
    QFont::StyleHint hint = QFont::AnyStyle;
    int charset = -1;
    // From "\cpg"; when positive it takes precedence over the charset.
    int codePage = -1;
    bool fixedPitch = false;
    bool named = false; ///< the name has ended
};

// The code of a field, gathered in pieces, and the link made from it when the field's result
// begins.
struct Field
{
    QString instruction;
    int link = -2; ///< -2 until the instruction was looked at, then a link or -1
};

// One tab stop in a list linked backwards. Paragraphs that begin with the same stops share nodes:
// "\tx720\tx1440" makes node 0 {720, -1, 1} and node 1 {1440, 0, 2}, and the paragraph keeps just
// the 1.
struct TabNode
{
    int position; ///< twips
    int previous;
    // The length of the list up to here, so that addTabStop() can enforce the limit without
    // walking it.
    int count;
};

/// A stretch of text in the paragraph being read, waiting for the paragraph's format.
struct PendingRun
{
    // The run ends where the next one starts, or at the end of the text for the last, so no length
    // is kept.
    qsizetype start;
    int character;
    int link;
};

// Three indices that together decide a run's attributes; link and paragraph may be -1 for none.
// Comparing them is much cheaper than comparing whole formats.
struct AttributesKey
{
    int character;
    int link;
    int paragraph;
    bool operator==(const AttributesKey &) const = default;
};

size_t qHash(const AttributesKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.character, k.link, k.paragraph);
}

// What a control word means to the reader. Several spellings can share a value, such as "cb" and
// "chcbpat", so the handlers switch over meanings and not over strings.
enum class Word
{
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    DefaultTab,
    UnicodeSkip,
    Unicode,
    Binary,
    // destinations
    FontTable,
    ColorTable,
    // Also stands in for words missing from the table; word() keeps a separate flag to tell the
    // two apart.
    SkippedDestination,
    Field,
    FieldInstruction,
    FieldResult,
    TextDestination,
    Upr,
    Ud,
    ExtensionFont,
    ExtensionColorTable,
    ExtensionParagraph,
    ExtensionBreaks,
    ExtensionBreak,
    // font and colour tables
    Font,
    FontFamilyNil,
    FontFamilyRoman,
    FontFamilySwiss,
    FontFamilyModern,
    FontFamilyScript,
    FontFamilyDecor,
    FontCharset,
    FontCodePage,
    FontPitch,
    Red,
    Green,
    Blue,
    // character format
    Plain,
    Bold,
    Italic,
    Hidden,
    Underline,
    UnderlineNone,
    UnderlineColor,
    Strike,
    StrikeDouble,
    StrikeColor,
    Foreground,
    Background,
    Highlight,
    FontSize,
    Expand,
    ExpandTwips,
    Up,
    Down,
    Super,
    Sub,
    NoSuperSub,
    // paragraph format
    Pard,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustified,
    AlignNatural,
    LeftIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    LineSpacing,
    LineMultiple,
    TabStop,
    ParagraphDefaultTab,
    LeftToRight,
    RightToLeft,
    NaturalDirection,
    // text
    Par,
    Sect,
    Line,
    Tab,
    Cell,
    Row,
    Character,
};

struct WordInfo
{
    Word word;
    char16_t character = 0; ///< for Word::Character
    int underline = 0;      ///< for Word::Underline
};

// Built on the first call and shared from then on. The keys view string literals and constants,
// which live as long as the program, and a lookup with a view of the input needs no copy.
const std::unordered_map<std::string_view, WordInfo> &words()
{
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t{
            {"ansi", {Word::Ansi}},
            {"mac", {Word::Mac}},
            {"pc", {Word::Pc}},
            {"pca", {Word::Pca}},
            {"ansicpg", {Word::AnsiCodePage}},
            {"deff", {Word::DefaultFont}},
            {"deftab", {Word::DefaultTab}},
            {"uc", {Word::UnicodeSkip}},
            {"u", {Word::Unicode}},
            {"bin", {Word::Binary}},
            {"fonttbl", {Word::FontTable}},
            {"colortbl", {Word::ColorTable}},
            {"field", {Word::Field}},
            {"fldinst", {Word::FieldInstruction}},
            {"fldrslt", {Word::FieldResult}},
            {"listtext", {Word::TextDestination}},
            {"pntext", {Word::TextDestination}},
            {"upr", {Word::Upr}},
            {"ud", {Word::Ud}},
            {rtf::FontWord, {Word::ExtensionFont}},
            {rtf::ColorTableWord, {Word::ExtensionColorTable}},
            {rtf::ParagraphWord, {Word::ExtensionParagraph}},
            {rtf::BreaksWord, {Word::ExtensionBreaks}},
            {rtf::BreakWord, {Word::ExtensionBreak}},
            {"f", {Word::Font}},
            {"fnil", {Word::FontFamilyNil}},
            {"froman", {Word::FontFamilyRoman}},
            {"fswiss", {Word::FontFamilySwiss}},
            {"fmodern", {Word::FontFamilyModern}},
            {"fscript", {Word::FontFamilyScript}},
            {"fdecor", {Word::FontFamilyDecor}},
            {"fcharset", {Word::FontCharset}},
            {"cpg", {Word::FontCodePage}},
            {"fprq", {Word::FontPitch}},
            {"red", {Word::Red}},
            {"green", {Word::Green}},
            {"blue", {Word::Blue}},
            {"plain", {Word::Plain}},
            {"b", {Word::Bold}},
            {"i", {Word::Italic}},
            {"v", {Word::Hidden}},
            {"ulnone", {Word::UnderlineNone}},
            {"ulc", {Word::UnderlineColor}},
            {"strike", {Word::Strike}},
            {"striked", {Word::StrikeDouble}},
            {"strikec", {Word::StrikeColor}},
            {"cf", {Word::Foreground}},
            {"cb", {Word::Background}},
            {"chcbpat", {Word::Background}},
            {"highlight", {Word::Highlight}},
            {"fs", {Word::FontSize}},
            {"expnd", {Word::Expand}},
            {"expndtw", {Word::ExpandTwips}},
            {"up", {Word::Up}},
            {"dn", {Word::Down}},
            {"super", {Word::Super}},
            {"sub", {Word::Sub}},
            {"nosupersub", {Word::NoSuperSub}},
            {"pard", {Word::Pard}},
            {"ql", {Word::AlignLeft}},
            {"qr", {Word::AlignRight}},
            {"qc", {Word::AlignCenter}},
            {"qj", {Word::AlignJustified}},
            {"qd", {Word::AlignJustified}},
            {"qnatural", {Word::AlignNatural}},
            {"li", {Word::LeftIndent}},
            {"fi", {Word::FirstIndent}},
            {"sb", {Word::SpaceBefore}},
            {"sa", {Word::SpaceAfter}},
            {"sl", {Word::LineSpacing}},
            {"slmult", {Word::LineMultiple}},
            {"tx", {Word::TabStop}},
            {"pardeftab", {Word::ParagraphDefaultTab}},
            {"ltrpar", {Word::LeftToRight}},
            {"rtlpar", {Word::RightToLeft}},
            {"pardirnatural", {Word::NaturalDirection}},
            {"par", {Word::Par}},
            {"sect", {Word::Sect}},
            {"line", {Word::Line}},
            {"tab", {Word::Tab}},
            {"cell", {Word::Cell}},
            {"nestcell", {Word::Cell}},
            {"row", {Word::Row}},
            {"nestrow", {Word::Row}},
            {"emdash", {Word::Character, 0x2014}},
            {"endash", {Word::Character, 0x2013}},
            {"emspace", {Word::Character, 0x2003}},
            {"enspace", {Word::Character, 0x2002}},
            {"qmspace", {Word::Character, 0x2005}},
            {"bullet", {Word::Character, 0x2022}},
            {"lquote", {Word::Character, 0x2018}},
            {"rquote", {Word::Character, 0x2019}},
            {"ldblquote", {Word::Character, 0x201c}},
            {"rdblquote", {Word::Character, 0x201d}},
            {"zwj", {Word::Character, 0x200d}},
            {"zwnj", {Word::Character, 0x200c}},
            {"zwbo", {Word::Character, 0x200b}},
            {"zwnbo", {Word::Character, 0x2060}},
            {"ltrmark", {Word::Character, 0x200e}},
            {"rtlmark", {Word::Character, 0x200f}},
        };
        // Destinations whose content is not text of the document.
        for (std::string_view skipped : {"stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "footnote",
                                         "annotation",
                                         "pn",
                                         "shp",
                                         "shpinst",
                                         "nonshppict",
                                         "ftnsep",
                                         "ftnsepc",
                                         "ftncn",
                                         "aftnsep",
                                         "aftnsepc",
                                         "aftncn",
                                         "comment",
                                         "listtable",
                                         "listoverridetable",
                                         "revtbl",
                                         "rsidtbl",
                                         "themedata",
                                         "colorschememapping",
                                         "datastore",
                                         "latentstyles",
                                         "xmlnstbl",
                                         "filetbl",
                                         "mmathPr",
                                         "generator",
                                         "pgdsctbl",
                                         "template",
                                         "docvar",
                                         "userprops",
                                         "bkmkstart",
                                         "bkmkend",
                                         "atnid",
                                         "atnauthor",
                                         "atrfstart",
                                         "atrfend",
                                         "txe",
                                         "xe",
                                         "tc",
                                         "tcn",
                                         "fontemb",
                                         "fontfile",
                                         "panose",
                                         "falt",
                                         "objdata",
                                         "result"})
            t.emplace(skipped, WordInfo{Word::SkippedDestination});
        // The style comes from the writer's table, so both directions agree. Each word listed here
        // must be in that table, since the result is dereferenced unchecked. "ulnone" is left to
        // its own entry above.
        for (std::string_view underline :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulth", "ulthd", "ulthdash",
              "ulthdashd", "ulthdashdd", "ulw", "ulwave", "ulhwave", "ululdbwave", "ulldash",
              "ulthldash"})
            t.emplace(underline,
                      WordInfo{Word::Underline, 0, *rtf::underlineStyleForWord(underline)});
        return t;
    }();
    return table;
}

/// Destinations that may follow "\*" and that this reader reads.
bool isKnownIgnorable(Word word)
{
    // A known word that is missing here makes its group be skipped when it follows "\*": the text
    // of "{\*\b text}" is dropped, while that of "{\b text}" is read.
    switch (word) {
    case Word::FieldInstruction:
    case Word::FieldResult:
    case Word::Ud:
    case Word::ExtensionFont:
    case Word::ExtensionColorTable:
    case Word::ExtensionParagraph:
    case Word::ExtensionBreaks:
    case Word::ExtensionBreak:
        return true;
    default:
        return false;
    }
}

// The code page that a font's charset number implies, for instance 204 for 1251. A result of -1
// makes codePage() use the document's own; a font without a charset ends there too, since its
// charset is -1.
int codePageForCharset(int charset)
{
    switch (charset) {
    case 0: // "ANSI": Western, whatever the document's code page
        return 1252;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return -1; // the document's code page (1 is "default", 2 the symbol font)
    }
}

/// One decoder per code page, made on first use; an unknown code page reads as Windows-1252.
class Decoders
{
public:
    // Takes all the bytes gathered so far at once, so that the bytes of one character are decoded
    // together even when they came from separate escapes.
    QString decode(int codePage, const QByteArray &bytes)
    {
        QStringDecoder &decoder = decoderFor(codePage);
        // A lead byte without its trail would be held back as incomplete and lost; a control
        // character that is never a trail byte makes the decoder give it up as U+FFFD.
        QString text = decoder.decode(bytes + '\x01');
        // The decoder is kept and used again, so nothing of this text may carry over into the
        // next.
        decoder.resetState();
        // The added character is normally still at the end. Where the decoder used it up while
        // giving up a broken sequence, there is nothing to remove.
        if (text.endsWith(QChar(0x01)))
            text.chop(1);
        // Some codecs mark bytes they cannot read with the control character SUB.
        if (!bytes.contains('\x1a'))
            text.replace(QChar(0x1a), QChar::ReplacementCharacter);
        return text;
    }

private:
    QStringDecoder &decoderFor(int codePage)
    {
        // Most documents switch between a few code pages, so a decoder is looked up far more often
        // than made.
        auto it = m_decoders.find(codePage);
        if (it != m_decoders.end())
            return *it->second;
        std::unique_ptr<QStringDecoder> decoder;
        // The names are alternatives for one code page, tried in order until the codec library
        // knows one: for 437 first "ibm-437", then "cp437".
        for (const QByteArray &name : namesFor(codePage)) {
            decoder =
                std::make_unique<QStringDecoder>(name.constData(), QStringDecoder::Flag::Stateless);
            if (decoder->isValid())
                break;
            decoder.reset();
        }
        // Reached when no name worked or namesFor() gave none.
        if (!decoder)
            decoder =
                std::make_unique<QStringDecoder>("windows-1252", QStringDecoder::Flag::Stateless);
        // Stored under the number that was asked for, fallback included, so the names are tried
        // once per code page. The map owns the decoder, and the reference stays good as long as
        // the map does.
        return *m_decoders.emplace(codePage, std::move(decoder)).first->second;
    }

    /// The code pages RTF writers use. Others read as Windows-1252 without asking the codec
    /// library, so that a document naming thousands of code pages cannot make thousands of
    /// codecs.
    static QList<QByteArray> namesFor(int codePage)
    {
        switch (codePage) {
        case 10000:
            return {"macintosh"};
        case 65001:
            return {"UTF-8"};
        case 20127:
            return {"US-ASCII"};
        case 936:
            return {"GBK"};
        case 950:
            return {"Big5"};
        case 437:
        case 737:
        case 775:
        case 850:
        case 852:
        case 855:
        case 857:
        case 860:
        case 861:
        case 862:
        case 863:
        case 864:
        case 865:
        case 866:
        case 869:
            return {"ibm-" + QByteArray::number(codePage), "cp" + QByteArray::number(codePage)};
        case 874:
        case 932:
        case 949:
        case 1361:
            return {"windows-" + QByteArray::number(codePage), "cp" + QByteArray::number(codePage)};
        default:
            break;
        }
        // The Windows family is named by its own number: 1251 gives "windows-1251".
        if (codePage >= 1250 && codePage <= 1258)
            return {"windows-" + QByteArray::number(codePage)};
        // The last digit is the part of ISO 8859: 28592 - 28590 gives "ISO-8859-2".
        if (codePage >= 28591 && codePage <= 28599)
            return {"ISO-8859-" + QByteArray::number(codePage - 28590)};
        return {};
    }

    std::unordered_map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

/// The target of a HYPERLINK field code, with its "\l" anchor; empty when the code is another.
QString hyperlinkTarget(const QString &code)
{
    // A piece of the field code. Switches are kept apart from words, so that a quoted "\l" is not
    // mistaken for one.
    struct Token
    {
        QString text;
        bool isSwitch;
    };
    QList<Token> tokens;
    const qsizetype n = code.size();
    // The loop has no step of its own: each branch moves i forward by at least one.
    for (qsizetype i = 0; i < n;) {
        if (code[i].isSpace()) {
            ++i;
        } else if (code[i] == u'"') {
            QString text;
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the string.
            for (++i; i < n && code[i] != u'"'; ++i) {
                if (code[i] == u'\\' && i + 1 < n)
                    ++i;
                text += code[i];
            }
            // Steps over the closing quote. When it is missing, i goes past n, which ends the
            // loop, and the rest of the code has become the string.
            ++i;
            tokens.append({text, false});
        } else if (code[i] == u'\\' && i + 1 < n) {
            // A switch is the backslash and one character, so an argument may follow it without a
            // space.
            tokens.append({code.mid(i, 2), true});
            i += 2;
        } else {
            // A bare word runs to the next space. A single backslash at the very end of the code
            // comes here as well and is taken as a word.
            const qsizetype start = i;
            while (i < n && !code[i].isSpace())
                ++i;
            tokens.append({code.mid(start, i - start), false});
        }
    }
    // The first token must be the word HYPERLINK, in any case; the codes of other fields give no
    // target.
    if (tokens.isEmpty() || tokens[0].isSwitch ||
        tokens[0].text.compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return {};
    QString target;
    QString anchor;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.isSwitch) {
            const QString name = t.text.toLower();
            // These switches are followed by an argument. It has to be consumed with them, or the
            // tooltip after "\o" could be taken for the target.
            const bool takesArgument = name == u"\\l" || name == u"\\o" || name == u"\\t";
            if (takesArgument && i + 1 < tokens.size() && !tokens[i + 1].isSwitch) {
                if (name == u"\\l")
                    anchor = tokens[i + 1].text;
                ++i;
            }
        } else if (target.isEmpty()) {
            // The first word that belongs to no switch is the target; later ones are ignored.
            target = t.text;
        }
    }
    // HYPERLINK "page.html" \l "top" gives "page.html#top", and a code with just the anchor gives
    // "#top".
    if (!anchor.isEmpty())
        target += u'#' + anchor;
    return target;
}

/// Replaces each unpaired surrogate by U+FFFD, so that the text is valid UTF-16.
void repairSurrogates(QString &text)
{
    const qsizetype n = text.size();
    // Stays null while the text is valid. Asking for writable data may copy a shared string, so
    // that is put off until the first repair.
    QChar *data = nullptr;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        // A proper pair: step over its second half too, which would otherwise look unpaired.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!data)
            data = text.data();
        // One unit replaces one unit. The length stays the same, so run lengths measured before
        // the repair still fit the text.
        data[i] = QChar::ReplacementCharacter;
    }
}

// Control words consist of ASCII letters, whatever the locale, so the library's locale-dependent
// tests are not used.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a hex digit in either case, or -1 for another character, which ends the digits of
// an escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one document and is then used up. read() hands each token to openGroup(), closeGroup(),
// readControl() or readText(). Bytes wait in m_bytes until their code page is certain, decoded
// text goes through emitText() to where the group's destination wants it, and body text waits in
// m_pending until finishParagraph() knows the paragraph's format. Characters, paragraphs and links
// are numbered, and attributes are cached by those numbers.
class RtfReader
{
public:
    // Keeps a view and no copy, so the data must outlive the reader.
    explicit RtfReader(QByteArrayView data) : m_data(data.data()), m_size(data.size()) {}

    std::optional<AttributedString> read(QString *error)
    {
        // The first group has not been opened yet at this point, so a failure leaves nothing to
        // undo.
        if (!skipToDocument()) {
            if (error)
                *error = QStringLiteral("The data is not RTF: it does not begin with {\\rtf.");
            return std::nullopt;
        }
        // The input size serves as a guess for the text size, capped at 67,108,864 units so that
        // huge input does not claim its full size up front.
        m_text.reserve(std::min<qsizetype>(m_size, qsizetype(1) << 26));
        bool open = true;
        // Ends with the document's own closing brace; what comes after it is ignored. Each branch
        // consumes at least one byte, so the loop cannot stall. The data begins with a brace, so
        // the other branches find a group on the stack.
        while (open && m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                open = closeGroup();
            } else if (c == '\\') {
                readControl();
            } else {
                readText();
            }
        }
        if (open && !m_groups.empty()) {
            // Truncated: keep what was read.
            flushBytes();
            finishParagraph(group().paragraph);
        }
        // The last run is still being gathered, since finishParagraph() adds a run when a
        // different one follows.
        endRun();
        repairSurrogates(m_text);
        // Input that is mostly markup or pictures reserves far more than it needs: 10,000
        // characters out of a 1,000,000-byte file exceed the bound of 24,096, so the rest is given
        // back.
        if (m_text.capacity() > 2 * m_text.size() + 4096)
            m_text.squeeze();
        // Each unit of text belongs to exactly one run. appendBody() opens a pending run before it
        // adds text, which keeps this true.
        Q_ASSERT(m_runs.length() == m_text.size());
        return AttributedString(std::move(m_text), std::move(m_runs));
    }

private:
    bool skipToDocument()
    {
        // A UTF-8 byte order mark in front of the data is allowed and skipped, and then white
        // space.
        if (m_size >= 3 && std::string_view(m_data, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        while (m_pos < m_size && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t' ||
                                  m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
            ++m_pos;
        // Just looks at the opening and leaves m_pos on the brace, so that the main loop opens the
        // document's group like any other.
        return m_size - m_pos >= 5 && std::string_view(m_data + m_pos, 5) == "{\\rtf";
    }

    // The innermost group. The stack must not be empty, which holds from the document's first
    // brace to its last.
    Group &group() { return m_groups.back(); }

    // ---- groups ------------------------------------------------------------------------------

    void openGroup()
    {
        // The waiting bytes belong to the outer group and are decoded before anything in the inner
        // one can change the font.
        flushBytes();
        // A fallback does not reach across a brace, so what is left of it is forgotten here and in
        // closeGroup().
        m_unicodeFallback = 0;
        // "\*" followed by a brace names no destination. The outer group is marked as skipped
        // first, so that the inner one inherits it.
        if (m_starPending)
            skipStarredGroup();
        if (m_groups.empty()) {
            m_groups.push_back(Group{});
            return;
        }
        // At the limit groups are counted, not saved. Format words in them then act on the deepest
        // saved group and stay in force until that one closes.
        if (m_groups.size() >= size_t(MaxDepth) || m_overflow > 0) {
            ++m_overflow;
            return;
        }
        // The inner group starts with the format and destination of the outer one. As the
        // character format is the same, m_characterId stays valid and is not marked dirty.
        Group inner = m_groups.back();
        inner.ownsDestination = false;
        m_groups.push_back(inner);
    }

    /// False once the document's own group has closed.
    bool closeGroup()
    {
        // Must come before the group is popped: its destination and font decide where the bytes go
        // and how they are decoded.
        flushBytes();
        m_unicodeFallback = 0;
        m_starPending = false;
        // Closes the uncounted depth first, so that braces beyond MaxDepth still match and the
        // saved groups are popped at the right ones.
        if (m_overflow > 0) {
            --m_overflow;
            return true;
        }
        // The document's own group. Its last paragraph may have no "\par", so it is finished here
        // while the group's paragraph format still exists.
        if (m_groups.size() == 1) {
            finishParagraph(group().paragraph);
            m_groups.clear();
            return false;
        }
        // A copy, because the steps below need the closed group after it has left the stack.
        const Group closed = m_groups.back();
        m_groups.pop_back();
        // The outer group may have another character format, so its number has to be looked up
        // again before more text is added.
        m_characterDirty = true;
        // Stands before the ownership test on purpose: an entry such as "{\f0 Arial}" inherits the
        // font table's destination, and its brace ends a name that has no semicolon.
        if (closed.destination == Destination::FontTable)
            endFontName();
        if (!closed.ownsDestination)
            return true;
        // The last colour may lack its semicolon. Without a component there is nothing to add, as
        // "}" straight after ";" is no further entry.
        if (closed.destination == Destination::ColorTable && m_colorComponentSet)
            endColor();
        // Runs after the pop, so that a paragraph style lands in the enclosing group and outlives
        // the destination that carried it.
        if (closed.destination == Destination::Extension)
            applyExtension(closed.extension);
        return true;
    }

    /// "\*" not followed by a word: an ignorable destination of a kind no one knows.
    void skipStarredGroup()
    {
        m_starPending = false;
        if (!m_groups.empty() && group().destination != Destination::Skip &&
            group().destination != Destination::UprSkip)
            setDestination(Destination::Skip);
    }

    // Changes the innermost group until it closes. m_destinationSet tells word() that the control
    // word did choose a destination.
    void setDestination(Destination destination)
    {
        Group &g = group();
        g.destination = destination;
        g.ownsDestination = true;
        m_destinationSet = true;
    }

    // ---- tokens ------------------------------------------------------------------------------

    void readControl()
    {
        ++m_pos; // the backslash
        // A backslash as the very last byte has nothing to escape.
        if (m_pos >= m_size)
            return;
        const char c = m_data[m_pos];
        if (isLetter(c)) {
            const qsizetype start = m_pos;
            while (m_pos < m_size && isLetter(m_data[m_pos]))
                ++m_pos;
            // A view of the input, so long names cost no memory.
            const std::string_view name(m_data + start, size_t(m_pos - start));
            bool negative = false;
            // A hyphen is a sign only when a digit follows; otherwise it stays in place and is
            // read as text.
            if (m_pos + 1 < m_size && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
                negative = true;
                ++m_pos;
            }
            bool hasParameter = false;
            qint64 value = 0;
            while (m_pos < m_size && isDigit(m_data[m_pos])) {
                hasParameter = true;
                // Capped at 2147483648 after each digit, so that a number with thousands of digits
                // cannot overflow. The extra one beyond the int range leaves room for the most
                // negative int.
                value = std::min<qint64>(value * 10 + (m_data[m_pos] - '0'), qint64(1) << 31);
                ++m_pos;
            }
            // One space after a control word belongs to the word. A second space is text.
            if (m_pos < m_size && m_data[m_pos] == ' ')
                ++m_pos;
            // Brings the number into int range: 2147483648 becomes 2147483647, and its negative
            // fits as it is.
            const int parameter =
                int(std::clamp<qint64>(negative ? -value : value, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()));
            word(name, hasParameter, parameter);
        } else if (c == '\'') {
            ++m_pos;
            int value = 0;
            int digits = 0;
            // Up to two hex digits: "\'e9" gives 14 × 16 + 9 = 233.
            while (digits < 2 && m_pos < m_size && hexValue(m_data[m_pos]) >= 0) {
                value = value * 16 + hexValue(m_data[m_pos]);
                ++m_pos;
                ++digits;
            }
            m_starPending = false;
            // The fallback is asked first, so that a malformed escape still counts as one dropped
            // token. An escape with fewer than two digits adds nothing.
            if (consumeFallback() || digits < 2)
                return;
            // Kept as a byte and not decoded yet: in code page 932 "\'82\'a0" is one character
            // made of two escapes.
            addByte(char(value));
        } else {
            // Consumes the character before it is handled, so that an escaped brace never reaches
            // the main loop as a group.
            ++m_pos;
            symbol(c);
        }
    }

    /// True when the token is part of a "\u" fallback and so is dropped.
    bool consumeFallback()
    {
        if (m_unicodeFallback <= 0)
            return false;
        --m_unicodeFallback;
        return true;
    }

    // The destinations whose text is kept somewhere. addByte() drops bytes for the others, so that
    // escapes inside a picture or colour table do not pile up in m_bytes.
    bool readsText() const
    {
        switch (m_groups.back().destination) {
        case Destination::Text:
        case Destination::FontTable:
        case Destination::FieldInstruction:
        case Destination::Extension:
            return true;
        default:
            return false;
        }
    }

    void addByte(char byte)
    {
        if (readsText())
            m_bytes += byte;
    }

    void readText()
    {
        // Text straight after "\*" means that no destination word follows, so the group is
        // skipped. This comes before the destination is read, since it may change it.
        if (m_starPending)
            skipStarredGroup();
        const Destination destination = group().destination;
        auto isPlain = [](char c) { return c != '\\' && c != '{' && c != '}'; };
        switch (destination) {
        case Destination::Skip:
        case Destination::UprSkip:
            // Passes skipped content in one sweep and stops at backslashes and braces, which still
            // matter for nesting and for binary data.
            while (m_pos < m_size && isPlain(m_data[m_pos]))
                ++m_pos;
            return;
        case Destination::ColorTable:
            // In a colour table the semicolon is the one character with a meaning; all others are
            // passed over one at a time.
            if (m_data[m_pos] == ';')
                endColor();
            ++m_pos;
            return;
        default:
            break;
        }
        const char c = m_data[m_pos];
        // Line ends in the source are just layout. They are dropped before the fallback is asked,
        // so they do not use it up.
        if (c == '\r' || c == '\n') {
            ++m_pos;
            return;
        }
        // Drops a single character and returns, so that text after the fallback is kept.
        if (consumeFallback()) {
            ++m_pos;
            return;
        }
        // The semicolon ends the name and is not part of it. endFontName() also brings in bytes of
        // the name that are still waiting.
        if (destination == Destination::FontTable && c == ';') {
            ++m_pos;
            endFontName();
            return;
        }
        // A raw tab means the same as "\tab". It needs its own case, because the next test drops
        // control characters.
        if (c == '\t') {
            ++m_pos;
            emitCharacter(u'\t');
            return;
        }
        if (uchar(c) < 0x20) {
            ++m_pos;
            return;
        }
        // The first character has passed all the tests above, so the loop below takes at least one
        // byte.
        const qsizetype start = m_pos;
        bool ascii = true;
        while (m_pos < m_size) {
            const char d = m_data[m_pos];
            // The conversion to uchar matters: where char is signed, a byte such as 0xE9 is
            // negative and would pass for a control character.
            if (!isPlain(d) || uchar(d) < 0x20 ||
                (d == ';' && destination == Destination::FontTable))
                break;
            ascii = ascii && uchar(d) < 0x80;
            ++m_pos;
        }
        // Waiting bytes rule out the short cut. They come first in the text, and the last of them
        // may be a lead byte whose trail is an ASCII letter: in code page 932 "\'83A" is the
        // single character U+30A2.
        if (ascii && m_bytes.isEmpty()) {
            // Every code page reads ASCII alike; straight into the text, with no copies between.
            emitText(QLatin1StringView(m_data + start, m_pos - start));
            return;
        }
        m_bytes.append(m_data + start, m_pos - start);
    }

    void symbol(char c)
    {
        if (c == '*') {
            // Just remembered: the next token decides whether the group is a destination this
            // reader knows.
            m_starPending = true;
            return;
        }
        m_starPending = false;
        if (consumeFallback())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Added as a byte and not as a character, because it can be a trail byte: in code page
            // 932 "\'95\\" is the bytes 95 5C, which make one character.
            addByte(c);
            break;
        case '~':
            // A no-break space; the two cases after it are the soft hyphen and the no-break
            // hyphen.
            emitCharacter(0x00a0);
            break;
        case '-':
            emitCharacter(0x00ad);
            break;
        case '_':
            emitCharacter(0x2011);
            break;
        case '\n':
        case '\r':
            // A backslash before a line end is another way to write "\par". paragraphBreak()
            // ignores it outside the document's text.
            paragraphBreak(breakText());
            break;
        default:
            break;
        }
    }

    void word(std::string_view name, bool hasParameter, int parameter)
    {
        // The word may change the font, the code page or the destination, so the bytes before it
        // are settled first.
        flushBytes();
        const auto &table = words();
        const auto found = table.find(name);
        const bool known = found != table.end();
        // The placeholder for an unknown word is never dispatched: the tests on the known flag
        // below return first.
        const WordInfo info = known ? found->second : WordInfo{Word::SkippedDestination};
        const Destination destination = group().destination;
        // Handled before everything else, in skipped groups too. The data may hold braces and
        // backslashes that would upset the nesting if they were read as RTF.
        if (info.word == Word::Binary && known) {
            // Binary data: its bytes are not RTF, whatever they hold.
            const qint64 length = hasParameter ? std::max(parameter, 0) : 0;
            // Never moves past the end of the input: "\bin100" with 40 bytes left goes to the end.
            // A missing or negative length skips nothing.
            m_pos += qsizetype(std::min<qint64>(length, m_size - m_pos));
            m_starPending = false;
            // The word and its data count as one token of a fallback.
            consumeFallback();
            return;
        }
        // A control word standing in a fallback is dropped whole, without any effect.
        if (consumeFallback()) {
            m_starPending = false;
            return;
        }
        const bool starred = m_starPending;
        m_starPending = false;
        // "\*" allows a reader to ignore what it does not know, so the group's text is skipped.
        // Without the star, the group of an unknown word is read as normal text.
        if (starred && (!known || !isKnownIgnorable(info.word))) {
            if (destination != Destination::Skip && destination != Destination::UprSkip)
                setDestination(Destination::Skip);
            return;
        }
        if (!known)
            return;
        // Cleared right before the dispatch, so that the test below sees what this word did and
        // not an earlier one.
        m_destinationSet = false;
        dispatch(info, destination, hasParameter, parameter);
        // An ignorable destination that means nothing here is skipped, not read as text.
        if (starred && !m_destinationSet && group().destination != Destination::Skip &&
            group().destination != Destination::UprSkip)
            setDestination(Destination::Skip);
    }

    void dispatch(const WordInfo &info, Destination destination, bool hasParameter, int parameter)
    {
        switch (destination) {
        case Destination::Skip:
            // Nothing in a skipped group is interpreted, and its inner groups inherit that. The
            // group's closing brace is the way out.
            return;
        case Destination::UprSkip:
            if (info.word == Word::Ud)
                setDestination(group().uprDestination);
            return;
        case Destination::ColorTable:
            colorWord(info.word, parameter);
            return;
        case Destination::FontTable:
            fontTableWord(info, hasParameter, parameter);
            return;
        case Destination::FieldInstruction:
        case Destination::Extension:
            // Format words have no meaning while text is collected, so the result is not looked at
            // and they fall away.
            textWord(info, hasParameter, parameter);
            return;
        case Destination::Text:
            documentWord(info, hasParameter, parameter);
            return;
        }
    }

    /// Words that add characters, in any destination that reads text.
    bool textWord(const WordInfo &info, bool hasParameter, int parameter)
    {
        // Returns whether the word was dealt with. The callers try this first and go on to their
        // own words when it was not.
        switch (info.word) {
        case Word::Unicode:
            // Without a number there is no character to add, and no fallback to drop either.
            if (hasParameter)
                unicode(parameter);
            return true;
        case Word::UnicodeSkip:
            group().unicodeSkip = hasParameter ? std::max(parameter, 0) : 1;
            return true;
        case Word::Character:
            emitCharacter(info.character);
            return true;
        case Word::Tab:
            emitCharacter(u'\t');
            return true;
        case Word::Line:
            // A line separator: it breaks the line but does not end the paragraph, unlike "\par".
            emitCharacter(0x2028);
            return true;
        default:
            return false;
        }
    }

    void fontTableWord(const WordInfo &info, bool hasParameter, int parameter)
    {
        if (textWord(info, hasParameter, parameter))
            return;
        if (info.word == Word::Font) {
            m_currentFont = parameter;
            // Begins a fresh entry and replaces an earlier one of the same number. As the word
            // itself starts the entry, tables that do not give each font its own group are read as
            // well.
            m_fonts.insert(parameter, FontEntry{});
            m_hasCurrentFont = true;
            return;
        }
        if (info.word == Word::ExtensionFont) {
            startExtension(Extension::Font);
            return;
        }
        if (info.word == Word::Upr) {
            group().uprDestination = group().destination;
            setDestination(Destination::UprSkip);
            return;
        }
        if (info.word == Word::SkippedDestination) {
            // Keeps alternative names and embedded data inside an entry from being added to the
            // font's name.
            setDestination(Destination::Skip);
            return;
        }
        FontEntry *entry = currentFontEntry();
        // No "\f" has been read in this table yet, so there is no entry to describe.
        if (!entry)
            return;
        switch (info.word) {
        case Word::FontFamilyNil:
            entry->hint = QFont::AnyStyle;
            break;
        case Word::FontFamilyRoman:
            entry->hint = QFont::Serif;
            break;
        case Word::FontFamilySwiss:
            entry->hint = QFont::SansSerif;
            break;
        case Word::FontFamilyModern:
            entry->hint = QFont::TypeWriter;
            break;
        case Word::FontFamilyScript:
            entry->hint = QFont::Cursive;
            break;
        case Word::FontFamilyDecor:
            entry->hint = QFont::Decorative;
            break;
        case Word::FontCharset:
            entry->charset = parameter;
            break;
        case Word::FontCodePage:
            entry->codePage = parameter;
            break;
        case Word::FontPitch:
            // Pitch 1 is fixed and 2 is variable; a missing number arrives as 0 and leaves the
            // pitch open.
            entry->fixedPitch = parameter == 1;
            break;
        default:
            break;
        }
    }

    void colorWord(Word word, int parameter)
    {
        // Components are bytes: 300 becomes 255 and -1 becomes 0.
        const int value = std::clamp(parameter, 0, 255);
        switch (word) {
        case Word::Red:
            m_colorComponents[0] = value;
            break;
        case Word::Green:
            m_colorComponents[1] = value;
            break;
        case Word::Blue:
            m_colorComponents[2] = value;
            break;
        default:
            // Other words leave the flag below alone, so an entry that holds nothing but them
            // still counts as having no colour.
            return;
        }
        // Tells black, written as "\red0\green0\blue0;", from the bare ";" of an automatic colour.
        m_colorComponentSet = true;
    }

    void documentWord(const WordInfo &info, bool hasParameter, int parameter)
    {
        if (textWord(info, hasParameter, parameter))
            return;
        Group &g = group();
        // References into the innermost group. They stay valid throughout, because no group is
        // pushed or popped in this method.
        CharacterState &ch = g.character;
        ParagraphState &para = g.paragraph;
        // Toggle words: "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !hasParameter || parameter != 0;
        switch (info.word) {
        case Word::Ansi:
            // The code page belongs to the document, not to a group, so a closing brace does not
            // bring back an earlier one.
            m_codePage = 1252;
            break;
        case Word::Mac:
            m_codePage = 10000;
            break;
        case Word::Pc:
            m_codePage = 437;
            break;
        case Word::Pca:
            m_codePage = 850;
            break;
        case Word::AnsiCodePage:
            // Usually follows "\ansi" and then replaces the 1252 that the word set.
            if (hasParameter)
                m_codePage = parameter;
            break;
        case Word::DefaultFont:
            m_defaultFont = parameter;
            m_hasDefaultFont = true;
            m_characterDirty = true;
            break;
        case Word::DefaultTab:
            m_defaultTab = std::clamp(parameter, 0, MaxTwips);
            break;
        case Word::FontTable:
            setDestination(Destination::FontTable);
            // Forgets the entry of an earlier table, so that text before the first "\f" is not
            // added to it.
            m_hasCurrentFont = false;
            break;
        case Word::ColorTable:
            setDestination(Destination::ColorTable);
            m_colorComponentSet = false;
            m_colorComponents = {0, 0, 0};
            break;
        case Word::SkippedDestination:
            setDestination(Destination::Skip);
            break;
        case Word::Field:
            m_fields.push_back({});
            // The number is kept in the group around the field, and the instruction and result
            // groups inside inherit it. A nested field gets a number of its own.
            g.field = int(m_fields.size()) - 1;
            break;
        case Word::FieldInstruction:
            setDestination(Destination::FieldInstruction);
            break;
        case Word::FieldResult:
            setDestination(Destination::Text);
            // The instruction has to come before the result, since it is turned into a link here,
            // once. If it is no usable hyperlink, a link inherited from an outer field stays in
            // force.
            if (g.field >= 0)
                if (const int link = fieldLink(g.field); link >= 0)
                    g.link = link;
            break;
        case Word::Upr:
            g.uprDestination = g.destination;
            setDestination(Destination::UprSkip);
            break;
        case Word::ExtensionColorTable:
            startExtension(Extension::ColorTable);
            break;
        case Word::ExtensionParagraph:
            startExtension(Extension::Paragraph);
            break;
        case Word::ExtensionBreaks:
            // The number of a LineBreak enumerator; any other leaves the setting as it was. The
            // group is then skipped, since the parameter is all it says.
            if (hasParameter && parameter >= 0 && parameter <= 3)
                m_defaultBreak = LineBreak(parameter);
            setDestination(Destination::Skip);
            break;
        case Word::ExtensionBreak:
            // Holds for a single break: breakText() uses it up and then returns to the default
            // kind.
            if (hasParameter && parameter >= 0 && parameter <= 3)
                m_nextBreak = LineBreak(parameter);
            setDestination(Destination::Skip);
            break;
        case Word::Font:
            ch.font = parameter;
            ch.fontSet = true;
            break;
        case Word::Plain:
            // Resets the whole character format, hidden text included. The paragraph format and
            // the link are not part of it.
            ch = CharacterState{};
            break;
        case Word::Bold:
            ch.bold = on;
            break;
        case Word::Italic:
            ch.italic = on;
            break;
        case Word::Hidden:
            ch.hidden = on;
            break;
        case Word::Underline:
            ch.underline = on ? info.underline : 0;
            break;
        case Word::UnderlineNone:
            ch.underline = 0;
            break;
        case Word::UnderlineColor:
            // The index into the colour table. A negative number is read as entry 0, since -1 is
            // kept for "no colour".
            ch.underlineColor = std::max(parameter, 0);
            break;
        case Word::Strike:
            ch.strike = on ? rtf::Underline::Single : 0;
            break;
        case Word::StrikeDouble:
            ch.strike = on ? rtf::Underline::Double : 0;
            break;
        case Word::StrikeColor:
            ch.strikeColor = std::max(parameter, 0);
            break;
        case Word::Foreground:
            ch.foreground = std::max(parameter, 0);
            break;
        case Word::Background:
            ch.background = std::max(parameter, 0);
            break;
        case Word::Highlight:
            // Highlights count from 1; 0 is none.
            ch.background = parameter > 0 ? parameter : -1;
            break;
        case Word::FontSize:
            // "\fs" without a number changes nothing. With one, the size is held between 2 and
            // 3276 half points.
            if (hasParameter) {
                ch.fontSize =
                    std::clamp(parameter, int(rtf::MinFontSize * 2), int(rtf::MaxFontSize * 2));
                ch.fontSizeSet = true;
            }
            break;
        case Word::Expand:
            // The number counts quarter points of 5 twips each, so 4 becomes 20 twips, or 1 point.
            // The product is formed in 64 bits, because five times a large int would overflow.
            ch.kern =
                clampTwips(int(std::clamp<qint64>(qint64(parameter) * 5, -MaxTwips, MaxTwips)));
            break;
        case Word::ExpandTwips:
            ch.kern = clampTwips(parameter);
            break;
        case Word::Up:
            // Without a number the shift is 6 half points, which is 3 points.
            ch.baseline = std::clamp(hasParameter ? parameter : 6, -MaxHalfPoints, MaxHalfPoints);
            break;
        case Word::Down:
            // Clamped first and then negated, which also keeps the most negative int from being
            // negated.
            ch.baseline = -std::clamp(hasParameter ? parameter : 6, -MaxHalfPoints, MaxHalfPoints);
            break;
        case Word::Super:
            ch.superscript = 1;
            break;
        case Word::Sub:
            ch.superscript = -1;
            break;
        case Word::NoSuperSub:
            ch.superscript = 0;
            break;
        case Word::Pard:
            // Also clears the flag that a paragraph word was read, so a paragraph with nothing
            // after "\pard" gets no paragraph style at all.
            para = ParagraphState{};
            break;
        case Word::AlignLeft:
            paragraphWord(para).alignment = int(ParagraphStyle::Alignment::Left);
            break;
        case Word::AlignRight:
            paragraphWord(para).alignment = int(ParagraphStyle::Alignment::Right);
            break;
        case Word::AlignCenter:
            paragraphWord(para).alignment = int(ParagraphStyle::Alignment::Center);
            break;
        case Word::AlignJustified:
            paragraphWord(para).alignment = int(ParagraphStyle::Alignment::Justified);
            break;
        case Word::AlignNatural:
            // Natural alignment still goes through paragraphWord(), so the paragraph gets a style
            // even though the value equals the default.
            paragraphWord(para).alignment = -1;
            break;
        case Word::LeftIndent:
            paragraphWord(para).leftIndent = clampTwips(parameter);
            break;
        case Word::FirstIndent:
            paragraphWord(para).firstIndent = clampTwips(parameter);
            break;
        case Word::SpaceBefore:
            paragraphWord(para).spaceBefore = clampTwips(parameter);
            break;
        case Word::SpaceAfter:
            paragraphWord(para).spaceAfter = clampTwips(parameter);
            break;
        case Word::LineSpacing:
            paragraphWord(para).lineSpacing = clampTwips(parameter);
            break;
        case Word::LineMultiple:
            paragraphWord(para).lineMultiple = on;
            break;
        case Word::TabStop:
            addTabStop(paragraphWord(para), parameter);
            break;
        case Word::ParagraphDefaultTab:
            paragraphWord(para).defaultTab = std::clamp(parameter, 0, MaxTwips);
            break;
        case Word::LeftToRight:
            paragraphWord(para).direction = int(ParagraphStyle::WritingDirection::LeftToRight);
            break;
        case Word::RightToLeft:
            paragraphWord(para).direction = int(ParagraphStyle::WritingDirection::RightToLeft);
            break;
        case Word::NaturalDirection:
            paragraphWord(para).direction = int(ParagraphStyle::WritingDirection::Natural);
            break;
        case Word::Par:
            paragraphBreak(breakText());
            break;
        case Word::Sect:
            // A section ends its last paragraph, which usually has ended already.
            if (!m_pending.empty())
                paragraphBreak(QStringLiteral("\n"));
            break;
        case Word::Cell:
            // A table becomes text with a tab after each cell. The tab is kept in hidden text too,
            // so that the cells do not run together.
            appendBody(QStringLiteral("\t"), true);
            // The place of this tab, so that "\row" can tell whether anything came after the last
            // cell.
            m_cellTab = m_text.size() - 1;
            break;
        case Word::Row:
            // "a\cell b\cell\row" becomes "a", tab, "b", line break. A second "\row" straight
            // after finds the same place again and adds nothing.
            if (m_cellTab >= 0 && m_cellTab == m_text.size() - 1) {
                // Rows end with their last cell: one line break instead of tab and break.
                m_text[m_cellTab] = u'\n';
                // The tab is in a pending run already, so the paragraph is finished without adding
                // text.
                finishParagraph(group().paragraph);
            } else {
                paragraphBreak(QStringLiteral("\n"));
            }
            break;
        default:
            break;
        }
        // Words that change the character format have to be listed here. One that is missing would
        // take effect only once something else marks the format as changed, because appendBody()
        // would go on using the old number.
        switch (info.word) {
        case Word::Font:
        case Word::Plain:
        case Word::Bold:
        case Word::Italic:
        case Word::Hidden:
        case Word::Underline:
        case Word::UnderlineNone:
        case Word::UnderlineColor:
        case Word::Strike:
        case Word::StrikeDouble:
        case Word::StrikeColor:
        case Word::Foreground:
        case Word::Background:
        case Word::Highlight:
        case Word::FontSize:
        case Word::Expand:
        case Word::ExpandTwips:
        case Word::Up:
        case Word::Down:
        case Word::Super:
        case Word::Sub:
        case Word::NoSuperSub:
            m_characterDirty = true;
            break;
        default:
            break;
        }
    }

    static ParagraphState &paragraphWord(ParagraphState &para)
    {
        // paragraphId() gives a style only to paragraphs with this flag, so each paragraph word
        // has to pass through here.
        para.set = true;
        return para;
    }

    void addTabStop(ParagraphState &para, int position)
    {
        const int previous = para.tabs;
        const int count = previous >= 0 ? m_tabNodes[size_t(previous)].count : 0;
        // Stops beyond the 256th are ignored, which keeps one paragraph from building an endless
        // list.
        if (count >= rtf::MaxTabStops)
            return;
        const int twips = std::clamp(position, 0, MaxTwips);
        // A node is known by what precedes it and its own position. A hundred paragraphs with the
        // same two stops thus make two nodes and end with the same index, so their states compare
        // equal and share one style.
        const auto key = std::make_pair(previous, twips);
        auto it = m_tabNodeIndex.constFind(key);
        if (it == m_tabNodeIndex.constEnd()) {
            m_tabNodes.push_back({twips, previous, count + 1});
            it = m_tabNodeIndex.insert(key, int(m_tabNodes.size()) - 1);
        }
        // Just the group's index moves on. Nodes are never changed, because other groups may still
        // refer to them.
        para.tabs = *it;
    }

    // ---- text --------------------------------------------------------------------------------

    int codePage()
    {
        const FontEntry *entry = nullptr;
        // A name in the font table is written in the charset of the entry being read, while text
        // elsewhere follows the font in force.
        if (group().destination == Destination::FontTable) {
            entry = currentFontEntry();
        } else {
            entry = fontEntry(group().character);
        }
        // From the most to the least specific: the font's own code page, the one its charset
        // implies, then the document's.
        if (entry && entry->codePage > 0)
            return entry->codePage;
        if (entry) {
            if (const int page = codePageForCharset(entry->charset); page > 0)
                return page;
        }
        return m_codePage;
    }

    // Decodes the waiting bytes and passes them on. It has to run before anything changes the
    // group, the font or the code page, and before a character is added in another way, or text
    // would be misread or out of order.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        // Pure ASCII needs no decoder, and so no search for the code page either.
        const bool ascii =
            std::all_of(m_bytes.cbegin(), m_bytes.cend(), [](char c) { return uchar(c) < 0x80; });
        if (ascii)
            emitText(QString::fromLatin1(m_bytes));
        else
            emitText(m_decoders.decode(codePage(), m_bytes));
        m_bytes.clear();
    }

    void emitCharacter(char16_t c)
    {
        // Bytes read earlier come first in the text.
        flushBytes();
        const QChar character(c);
        emitText(QStringView(&character, 1));
    }

    void unicode(int value)
    {
        if (value < 0 && value >= -32768)
            value += 65536;
        if (value >= 0 && value <= 0xffff) {
            emitCharacter(char16_t(value));
        } else if (value > 0xffff && value <= 0x10ffff) {
            // Some writers put whole code points where RTF wants UTF-16 units.
            const char32_t codePoint = char32_t(value);
            flushBytes();
            emitText(QString::fromUcs4(&codePoint, 1));
        } else {
            // Beyond U+10FFFF or below -32768 there is no such character. A replacement keeps its
            // place in the text.
            emitCharacter(QChar::ReplacementCharacter);
        }
        m_unicodeFallback = group().unicodeSkip;
    }

    /// Routes text to where the destination collects it.
    template<typename Text> void emitText(Text text)
    {
        // Empty text must not open a pending run, since that run would have no length.
        if (text.isEmpty())
            return;
        switch (group().destination) {
        case Destination::Text:
            appendBody(text, false);
            break;
        case Destination::FontTable:
            // Once the name has ended, further text in the entry is not part of it.
            if (FontEntry *entry = currentFontEntry(); entry && !entry->named)
                entry->name += text;
            break;
        case Destination::FieldInstruction:
            // An instruction outside any field has nowhere to go and is dropped.
            if (group().field >= 0)
                m_fields[size_t(group().field)].instruction += text;
            break;
        case Destination::Extension:
            m_extensionText += text;
            break;
        default:
            break;
        }
    }

    /// Adds text to the document in the current format; hidden text is left out unless it must
    /// stay (the characters that end paragraphs and cells).
    template<typename Text> void appendBody(Text text, bool evenIfHidden)
    {
        const Group &g = group();
        if (g.character.hidden && !evenIfHidden)
            return;
        // The number is looked up when the format may have changed and not for each piece of text,
        // which saves hashing the whole state.
        if (m_characterDirty) {
            m_characterId = characterId(g.character);
            m_characterDirty = false;
        }
        // The link is compared by itself, because it is not part of the character format and a
        // change of it does not mark the format as dirty.
        if (m_pending.empty() || m_pending.back().character != m_characterId ||
            m_pending.back().link != g.link)
            m_pending.push_back({m_text.size(), m_characterId, g.link});
        // Comes after the run was opened, whose start is the length of the text before this piece.
        m_text.append(text);
    }

    QString breakText()
    {
        const LineBreak kind = m_nextBreak.value_or(m_defaultBreak);
        m_nextBreak.reset();
        return rtf::lineBreakText(kind);
    }

    void paragraphBreak(const QString &text)
    {
        flushBytes();
        // symbol() can come here from any destination, and a break means nothing in a font name or
        // field code.
        if (group().destination != Destination::Text)
            return;
        // The break itself belongs to the paragraph it ends, so it is added before the paragraph
        // is finished. It stays even when hidden, so that two paragraphs do not merge.
        appendBody(text, true);
        finishParagraph(group().paragraph);
    }

    /// Gives the text read since the last paragraph end its attributes, now that the paragraph's
    /// format is known.
    void finishParagraph(const ParagraphState &para)
    {
        // Bytes still waiting belong to this paragraph and have to be in a pending run before the
        // runs are counted.
        flushBytes();
        if (m_pending.empty())
            return;
        const int paragraph = paragraphId(para);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            const PendingRun &run = m_pending[i];
            // With "ab" plain and "cd" bold the starts are 0 and 2 and the text ends at 4, so both
            // runs are 2 long.
            const qsizetype end = i + 1 < m_pending.size() ? m_pending[i + 1].start : m_text.size();
            const Attributes a = attributes({run.character, run.link, paragraph});
            // Compares the attributes themselves and not their numbers, because different formats
            // can end in equal attributes, such as two colour entries with the same colour.
            if (m_runLength > 0 && a == m_runAttributes) {
                m_runLength += end - run.start;
            } else {
                endRun();
                m_runAttributes = a;
                m_runLength = end - run.start;
            }
        }
        m_pending.clear();
    }

    /// Adds the run being gathered to the result: neighbours with equal attributes are gathered
    /// into one first, so that a run is added once however many paragraphs it spans.
    void endRun()
    {
        if (m_runLength > 0)
            m_runs.append(AttributeRuns(m_runLength, m_runAttributes));
        // A length of 0 means that nothing is being gathered, so a second call adds nothing.
        m_runLength = 0;
    }

    // ---- tables ------------------------------------------------------------------------------

    FontEntry *currentFontEntry()
    {
        // The entry is found by number each time. A pointer is good only until the next entry is
        // inserted, which may move the others.
        if (!m_hasCurrentFont)
            return nullptr;
        const auto it = m_fonts.find(m_currentFont);
        return it == m_fonts.end() ? nullptr : &*it;
    }

    /// The font table's entry for the format's font: its own, or the document's default.
    const FontEntry *fontEntry(const CharacterState &s) const
    {
        // Neither a font word nor a default font: the text names no font, and
        // characterAttributes() may then leave the font out.
        if (!s.fontSet && !m_hasDefaultFont)
            return nullptr;
        const auto it = m_fonts.constFind(s.fontSet ? s.font : m_defaultFont);
        return it == m_fonts.constEnd() ? nullptr : &*it;
    }

    void endFontName()
    {
        flushBytes();
        // An empty name does not count as ended. A nested group that closes before the name begins
        // would otherwise keep the name from being read.
        if (FontEntry *entry = currentFontEntry(); entry && !entry->name.isEmpty()) {
            entry->name = entry->name.trimmed();
            entry->named = true;
        }
    }

    void endColor()
    {
        // An entry without components still takes a place, because colour words count by position:
        // in "{\colortbl;\red255\green0\blue0;}" entry 0 is empty and red is entry 1.
        if (m_colorComponentSet)
            m_colors.push_back(
                QColor(m_colorComponents[0], m_colorComponents[1], m_colorComponents[2]));
        else
            m_colors.push_back(std::nullopt);
        m_colorComponentSet = false;
        m_colorComponents = {0, 0, 0};
    }

    std::optional<QColor> color(int index) const
    {
        // An index outside the table or an entry left empty gives no colour, and the attribute is
        // then left out.
        if (index < 0 || size_t(index) >= m_colors.size() || !m_colors[size_t(index)])
            return std::nullopt;
        const QColor standard = *m_colors[size_t(index)];
        // The exact colours stand at the same positions as the standard ones, but the list may be
        // shorter, or empty in RTF from other programs.
        if (size_t(index) < m_exactColors.size() && m_exactColors[size_t(index)]) {
            // Our own exact colour, unless the table was edited since.
            const QColor exact = *m_exactColors[size_t(index)];
            if (exact.red() == standard.red() && exact.green() == standard.green() &&
                exact.blue() == standard.blue())
                return exact;
        }
        return standard;
    }

    // ---- our own destinations ----------------------------------------------------------------

    void startExtension(Extension extension)
    {
        setDestination(Destination::Extension);
        group().extension = extension;
        // One buffer serves all extensions, so what an earlier one may have left is cleared.
        m_extensionText.clear();
    }

    // Called when the extension's group has closed, so the innermost group is now the one around
    // it. Text that does not parse leaves the standard words in force.
    void applyExtension(Extension extension)
    {
        repairSurrogates(m_extensionText);
        switch (extension) {
        case Extension::Font:
            if (FontEntry *entry = currentFontEntry())
                entry->exact = rtf::fontFromDescription(m_extensionText);
            break;
        case Extension::ColorTable: {
            const QStringList entries = m_extensionText.split(u';');
            // Starts all places empty, so that an entry that cannot be read leaves a gap and does
            // not shift those after it.
            m_exactColors.assign(size_t(entries.size()), std::nullopt);
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const QString entry = entries[i].trimmed();
                bool ok = false;
                // Sixteen hex digits, four each for red, green, blue and alpha: "ffff000000008000"
                // is full red with an alpha of 0x8000, about half. An entry of another length is
                // ignored.
                const quint64 v = entry.toULongLong(&ok, 16);
                if (ok && entry.size() == 16)
                    m_exactColors[size_t(i)] = QColor::fromRgba64(
                        quint16(v >> 48), quint16(v >> 32), quint16(v >> 16), quint16(v));
            }
            break;
        }
        case Extension::Paragraph:
            if (const auto style = rtf::decodeParagraphStyle(m_extensionText)) {
                m_exactParagraphs.push_back(*style);
                ParagraphState &para = group().paragraph;
                // Stays in force over paragraph words that follow, until "\pard" or another exact
                // style replaces it.
                para.exact = int(m_exactParagraphs.size()) - 1;
                para.set = true;
            }
            break;
        case Extension::None:
            break;
        }
        m_extensionText.clear();
    }

    // ---- fields ------------------------------------------------------------------------------

    int fieldLink(int field)
    {
        Field &f = m_fields[size_t(field)];
        // The link is made once per field; a later result group gets the same answer.
        if (f.link != -2)
            return f.link;
        // Set before the checks, so that each early return also records that the field has no
        // link.
        f.link = -1;
        repairSurrogates(f.instruction);
        const QString target = hyperlinkTarget(f.instruction);
        if (target.isEmpty())
            return f.link;
        // The encoded form is the one a link is written in, so a link read is made from it:
        // a target such as "a##b" would otherwise read back as another URL.
        const QUrl url = QUrl::fromEncoded(QUrl(target).toEncoded());
        // A target that does not parse as a URL leaves the text without a link; the text itself is
        // kept.
        if (!url.isValid() || url.isEmpty())
            return f.link;
        m_links.push_back(url);
        f.link = int(m_links.size()) - 1;
        return f.link;
    }

    // ---- attributes --------------------------------------------------------------------------

    int characterId(const CharacterState &state)
    {
        // Gives equal formats the same number, which is the index into m_characters. Entries are
        // never removed, so a number stays good for the whole document.
        const auto it = m_characterIndex.constFind(state);
        if (it != m_characterIndex.constEnd())
            return *it;
        m_characters.push_back(state);
        const int id = int(m_characters.size()) - 1;
        m_characterIndex.insert(state, id);
        return id;
    }

    int paragraphId(const ParagraphState &state)
    {
        // No paragraph word since "\pard": the text gets no paragraph style, rather than one full
        // of defaults.
        if (!state.set)
            return -1;
        const auto it = m_paragraphIndex.constFind(state);
        if (it != m_paragraphIndex.constEnd())
            return *it;
        // Built when the format is first met, with the default tab interval known by then, and
        // shared by later paragraphs with the same format.
        m_paragraphStyles.push_back(paragraphStyle(state));
        const int id = int(m_paragraphStyles.size()) - 1;
        m_paragraphIndex.insert(state, id);
        return id;
    }

    ParagraphStyle paragraphStyle(const ParagraphState &p) const
    {
        // The exact style holds all values itself, so the rounded standard ones are not mixed in.
        if (p.exact >= 0)
            return m_exactParagraphs[size_t(p.exact)];
        ParagraphStyle style;
        if (p.alignment >= 0)
            style.alignment = ParagraphStyle::Alignment(p.alignment);
        style.baseWritingDirection = ParagraphStyle::WritingDirection(p.direction);
        // Twips to points; a negative result becomes 0, as a style takes no negative lengths here.
        auto points = [](int twips) { return std::clamp(twips / 20.0, 0.0, rtf::MaxLength); };
        style.headIndent = points(p.leftIndent);
        // The first-line indent counts from the left indent: "\li720\fi-360" gives a head indent
        // of 36 points and a first line at 18.
        style.firstLineHeadIndent = points(p.leftIndent + p.firstIndent);
        style.paragraphSpacingBefore = points(p.spaceBefore);
        style.paragraphSpacing = points(p.spaceAfter);
        // 0 means automatic and sets nothing. With "\slmult1" the unit is 1/240 of a line, so
        // "\sl360" is 1.5 lines. Otherwise a positive value is a minimum and a negative one an
        // exact height: "\sl-240" sets minimum and maximum to 12 points.
        if (p.lineSpacing != 0) {
            if (p.lineMultiple)
                style.lineHeightMultiple =
                    std::min(std::abs(p.lineSpacing) / 240.0, rtf::MaxLineHeightMultiple);
            else if (p.lineSpacing > 0)
                style.minimumLineHeight = points(p.lineSpacing);
            else
                style.minimumLineHeight = style.maximumLineHeight = points(-p.lineSpacing);
        }
        // The list is linked backwards, so the stops come out last first and are sorted below.
        for (int node = p.tabs; node >= 0; node = m_tabNodes[size_t(node)].previous)
            style.tabStops.append(m_tabNodes[size_t(node)].position / 20.0);
        std::sort(style.tabStops.begin(), style.tabStops.end());
        // Finds neighbouring duplicates only, so it depends on the sort before it.
        style.tabStops.erase(std::unique(style.tabStops.begin(), style.tabStops.end()),
                             style.tabStops.end());
        // The paragraph's own interval, if it has one, or else the document's.
        const int defaultTab = p.defaultTab > 0 ? p.defaultTab : m_defaultTab;
        style.defaultTabInterval = points(defaultTab);
        return style;
    }

    Attributes attributes(const AttributesKey &key)
    {
        // The cache is what keeps reading fast: fonts and colours are worked out once for each
        // combination, however often it returns.
        const auto it = m_attributes.constFind(key);
        if (it != m_attributes.constEnd())
            return *it;
        Attributes a = characterAttributes(m_characters[size_t(key.character)]);
        if (key.link >= 0)
            a.insert(Attr::Link, m_links[size_t(key.link)]);
        if (key.paragraph >= 0)
            a.insert(Attr::ParagraphStyle,
                     QVariant::fromValue(m_paragraphStyles[size_t(key.paragraph)]));
        // Fixed from here on. The font and colour tables are consulted when a combination is first
        // built, so they have to be read before the text that uses them.
        m_attributes.insert(key, a);
        return a;
    }

    // Puts in just what the document asked for. Values that equal "none" are left out, so that
    // plain text ends up with no attributes.
    Attributes characterAttributes(const CharacterState &s)
    {
        Attributes a;
        const FontEntry *entry = fontEntry(s);
        // Size, bold or italic call for a font even when the document names none. font() then
        // starts from the default one.
        if (entry || s.fontSizeSet || s.bold || s.italic)
            a.insert(Attr::Font, font(s, entry));
        auto putColor = [&](const QString &key, int index) {
            if (const auto c = color(index))
                a.insert(key, *c);
        };
        putColor(Attr::ForegroundColor, s.foreground);
        putColor(Attr::BackgroundColor, s.background);
        putColor(Attr::UnderlineColor, s.underlineColor);
        putColor(Attr::StrikethroughColor, s.strikeColor);
        if (s.underline != 0)
            a.insert(Attr::UnderlineStyle, s.underline);
        if (s.strike != 0)
            a.insert(Attr::StrikethroughStyle, s.strike);
        // Twips to points: 30 becomes 1.5.
        if (s.kern != 0)
            a.insert(Attr::Kern, qreal(s.kern / 20.0));
        // Half points to points: the default shift of 6 becomes 3.
        if (s.baseline != 0)
            a.insert(Attr::BaselineOffset, qreal(s.baseline / 2.0));
        if (s.superscript != 0)
            a.insert(rtf::SuperscriptKey, s.superscript);
        return a;
    }

    static QFont font(const CharacterState &s, const FontEntry *entry)
    {
        const bool italic = s.italic;
        // As QFont::fromString() would give it back: no space around, valid UTF-16.
        QString family = entry ? entry->name.trimmed() : QString();
        repairSurrogates(family);
        // The family is compared so that a font changed by another program, which may have kept
        // our description, follows its new name.
        if (entry && entry->exact && entry->exact->family() == family) {
            // Our own exact font, corrected where the standard words say otherwise.
            QFont f = *entry->exact;
            // Compared in the writer's rounding: a font of 12.3 points is written as "\fs25",
            // reads as unchanged here and keeps its exact 12.3.
            if (rtf::halfPoints(f) != s.fontSize)
                f.setPointSizeF(s.fontSize / 2.0);
            // Just the side of the bold boundary is compared, so a heavier or lighter weight than
            // the two standard ones is kept as long as it agrees with "\b".
            if ((f.weight() >= QFont::DemiBold) != s.bold)
                f.setWeight(s.bold ? QFont::Bold : QFont::Normal);
            // An oblique font counts as italic and stays oblique.
            if ((f.style() != QFont::StyleNormal) != italic)
                f.setStyle(italic ? QFont::StyleItalic : QFont::StyleNormal);
            return rtf::sanitized(f);
        }
        QFont f;
        if (entry) {
            if (!family.isEmpty())
                f.setFamily(family);
            f.setStyleHint(entry->hint);
            if (entry->fixedPitch)
                f.setFixedPitch(true);
        }
        // Without a size word this is 24 half points, so 12 points.
        f.setPointSizeF(s.fontSize / 2.0);
        f.setWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setItalic(italic);
        return rtf::sanitized(f);
    }

    // ---- state -------------------------------------------------------------------------------

    const char *m_data;
    qsizetype m_size;
    // The next byte to read. It only ever moves forward.
    qsizetype m_pos = 0;

    // The open groups, the innermost last. Empty before the document's first brace and after its
    // last.
    std::vector<Group> m_groups;
    int m_overflow = 0; ///< groups opened beyond MaxDepth and not closed yet
    // "\*" was read and the token after it has not been seen yet.
    bool m_starPending = false;
    bool m_destinationSet = false; ///< the last word set the group's destination
    int m_unicodeFallback = 0;     ///< tokens still to drop after a "\u"
    QByteArray m_bytes;            ///< text bytes not decoded yet
    Decoders m_decoders;

    // Used when neither the font's code page nor its charset says otherwise.
    int m_codePage = 1252;
    int m_defaultFont = 0;
    bool m_hasDefaultFont = false;
    int m_defaultTab = 0;
    LineBreak m_defaultBreak = LineBreak::LineFeed;
    // Set by a destination for the next break alone; empty means that the default kind applies.
    std::optional<LineBreak> m_nextBreak;

    // By the number that "\f" uses, which need be neither dense nor in order.
    QHash<int, FontEntry> m_fonts;
    int m_currentFont = 0;
    bool m_hasCurrentFont = false;
    std::vector<std::optional<QColor>> m_colors;
    std::vector<std::optional<QColor>> m_exactColors;
    std::array<int, 3> m_colorComponents{};
    bool m_colorComponentSet = false;
    // The text of the extension being read. startExtension() and applyExtension() both clear it.
    QString m_extensionText;
    std::vector<ParagraphStyle> m_exactParagraphs;
    std::vector<Field> m_fields;
    std::vector<QUrl> m_links;
    // The tab stops of all paragraphs, added to and never changed, so that indices kept in groups
    // stay valid.
    std::vector<TabNode> m_tabNodes;
    QHash<std::pair<int, int>, int> m_tabNodeIndex;

    QString m_text;
    AttributeRuns m_runs;
    Attributes m_runAttributes;
    qsizetype m_runLength = 0;
    // Runs of the paragraph being read. Empty means that no text has come since the last paragraph
    // end.
    std::vector<PendingRun> m_pending;
    // The position of the last tab written for "\cell", or -1 before the first.
    qsizetype m_cellTab = -1;
    // True at the start, because m_characterId means nothing until the first format has been
    // numbered.
    bool m_characterDirty = true;
    int m_characterId = 0;
    std::vector<CharacterState> m_characters;
    QHash<CharacterState, int> m_characterIndex;
    std::vector<ParagraphStyle> m_paragraphStyles;
    QHash<ParagraphState, int> m_paragraphIndex;
    QHash<AttributesKey, Attributes> m_attributes;
};

} // namespace

std::optional<AttributedString> attributedStringFromRtf(QByteArrayView rtf, QString *error)
{
    // Each call needs a new reader, since read() moves the text and runs out of it.
    return RtfReader(rtf).read(error);
}

} // namespace ed
