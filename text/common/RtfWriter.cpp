// RTF out of an attributed string. Standard words first, so that word processors keep what they
// can; then our own ignorable destinations for what standard RTF cannot hold exactly.

#include "text/common/Rtf.h"
#include "text/common/RtfFormat.h"

#include "platform/textkit/TextAttachment.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace ed {

namespace {

using namespace textkit;
using rtf::LineBreak;

// Turns an attributed string into the bytes of an RTF document. A first pass over the text gathers
// the fonts and colours and finds the commonest kind of line break, since the tables stand in the
// header and the body refers to their entries by number. The body is then written run by run, with
// paragraph settings outermost, a link's field inside them and a character format's group
// innermost, so a change at an outer level first closes what is open within it. Format changes are
// found by comparing with a record of what the output has set so far. One shared flag tells the
// next piece of text whether a space must part it from the control word before it.
constexpr double TwipsPerPoint = 20.0;

// A missing font and a value of another type both give nothing. The table pass and characterWords
// both ask here, so they agree on which runs have a font.
std::optional<QFont> fontIn(const Attributes &a)
{
    const auto it = a.constFind(Attr::Font);
    if (it == a.constEnd() || !it->canConvert<QFont>())
        return std::nullopt;
    return it->value<QFont>();
}

// An invalid QColor counts as no colour, so it takes no table entry and writes no control word.
std::optional<QColor> colorIn(const Attributes &a, const QString &key)
{
    const auto it = a.constFind(key);
    if (it == a.constEnd() || !it->canConvert<QColor>())
        return std::nullopt;
    const QColor color = it->value<QColor>();
    if (!color.isValid())
        return std::nullopt;
    return color;
}

std::optional<ParagraphStyle> paragraphStyleIn(const Attributes &a)
{
    const auto it = a.constFind(Attr::ParagraphStyle);
    if (it == a.constEnd() || !it->canConvert<ParagraphStyle>())
        return std::nullopt;
    return it->value<ParagraphStyle>();
}

/// The link as the text of a HYPERLINK field's target; empty for none.
QString linkIn(const Attributes &a)
{
    const auto it = a.constFind(Attr::Link);
    if (it == a.constEnd())
        return {};
    // An encoded URL is plain ASCII, so going through Latin-1 loses nothing.
    if (it->userType() == QMetaType::QUrl)
        return QString::fromLatin1(it->toUrl().toEncoded());
    if (it->userType() == QMetaType::QString) {
        const QString text = it->toString();
        const QUrl url(text);
        // Text that does not parse as a URL is kept as it stands rather than dropped.
        return url.isValid() ? QString::fromLatin1(url.toEncoded()) : text;
    }
    return {};
}

// Points to whole twentieths of a point: 12.5 becomes 250. Infinities and NaN become 0, as lround
// has no defined result for them, and the clamp keeps the product within what an int can hold.
int twips(double points)
{
    if (!std::isfinite(points))
        return 0;
    return int(std::lround(std::clamp(points, -rtf::MaxLength, rtf::MaxLength) * TwipsPerPoint));
}

int halfPoints(double points)
{
    if (!std::isfinite(points))
        return 0;
    return int(std::lround(std::clamp(points, -rtf::MaxLength, rtf::MaxLength) * 2));
}

// The characters that end a paragraph here. U+2028 is not among them: it stays inside its
// paragraph and is written as \line.
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029;
}

// The family word helps a reader without the named font to choose a substitute.
const char *fontFamilyWord(const QFont &font)
{
    switch (font.styleHint()) {
    case QFont::Serif:
        return "\\froman";
    case QFont::SansSerif:
        return "\\fswiss";
    case QFont::TypeWriter:
    case QFont::Monospace:
        return "\\fmodern";
    case QFont::Cursive:
        return "\\fscript";
    case QFont::Decorative:
    case QFont::Fantasy:
        return "\\fdecor";
    default:
        return "\\fnil"; // a fixed pitch is said by \fprq1
    }
}

// Packs the four 16-bit channels into one number, red highest and alpha lowest, so colours that
// differ only in alpha or in the low bits stay apart. Opaque red gives ffff00000000ffff in
// hexadecimal.
quint64 colorKey(const QColor &color)
{
    const QRgba64 c = color.rgba64();
    return (quint64(c.red()) << 48) | (quint64(c.green()) << 32) | (quint64(c.blue()) << 16) |
           quint64(c.alpha());
}

/// Whether the colour table's 8-bit red, green and blue hold the colour exactly.
bool fitsColorTable(const QColor &color)
{
    // The rebuilt colour is opaque and its 8-bit channels widen by repetition, 0x80 to 0x8080. A
    // translucent colour, or a channel such as 0x8081, therefore compares unequal.
    return QColor(color.red(), color.green(), color.blue()).rgba64() == color.rgba64();
}

enum class TextContext
{
    Body,     ///< the document's text: tabs and line separators as words
    FontName, ///< a font table entry: ';' would end the name
    Other,    ///< field instructions and our own destinations
};

// Writes one text once: the tables, the output and the record of open groups build up in the
// members and are not reset. The text is held by reference and must outlive the writer.
class RtfWriter
{
public:
    explicit RtfWriter(const AttributedString &text) : m_text(text) {}

    // The order matters: the header needs the finished tables and the chosen default break, and
    // the body relies on both. The last brace closes the group that writeHeader opens.
    QByteArray write()
    {
        m_out.reserve(m_text.length() + m_text.length() / 8 + 256);
        collectTables();
        writeHeader();
        writeBody();
        m_out += "}\n";
        return m_out;
    }

private:
    // Must look at the same font and colour attributes as characterWords. One met for the first
    // time there would get a number after the tables had already been written.
    void collectTables()
    {
        for (const auto &run : m_text.runs().runs()) {
            const Attributes &a = run.attributes;
            if (const auto font = fontIn(a))
                fontIndex(*font);
            for (const QString &key : {Attr::ForegroundColor, Attr::BackgroundColor,
                                       Attr::UnderlineColor, Attr::StrikethroughColor})
                if (const auto color = colorIn(a, key))
                    colorIndex(*color);
        }
        std::array<qsizetype, 4> counts{};
        const QString &s = m_text.string();
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (!isLineBreak(s[i].unicode()))
                continue;
            const auto [kind, length] = lineBreakAt(i);
            ++counts[size_t(kind)];
            // Steps over the second half of a CR LF pair, so that it is not counted again as a
            // lone line feed.
            i += length - 1;
        }
        // The commonest kind goes unmarked in the body, which keeps the output short. The
        // enumerator's value is the index into the counts, and on a tie the lowest value wins.
        m_defaultBreak = LineBreak(std::max_element(counts.begin(), counts.end()) - counts.begin());
    }

    // Finds or adds the font, numbering from 0. The key is the font's full description, size
    // included, so one family at 12 and at 14 points takes two entries.
    int fontIndex(const QFont &font)
    {
        const QString key = font.toString();
        const auto it = m_fontIndex.constFind(key);
        if (it != m_fontIndex.constEnd())
            return *it;
        const int index = int(m_fonts.size());
        m_fonts.append(font);
        m_fontIndex.insert(key, index);
        return index;
    }

    /// The colour's place in the colour table; 0 is the automatic colour, so tables start at 1.
    int colorIndex(const QColor &color)
    {
        const quint64 key = colorKey(color);
        const auto it = m_colorIndex.constFind(key);
        if (it != m_colorIndex.constEnd())
            return *it;
        m_colors.append(color);
        // Taken after the append, so the first colour gets 1.
        const int index = int(m_colors.size());
        m_colorIndex.insert(key, index);
        return index;
    }

    // Expects a line break at i, since what is neither a line feed nor U+2029 is taken for a
    // carriage return. It looks at the text alone; writeBody deals with a pair that falls into two
    // runs.
    std::pair<LineBreak, qsizetype> lineBreakAt(qsizetype i) const
    {
        const QString &s = m_text.string();
        if (s[i] == u'\n')
            return {LineBreak::LineFeed, 1};
        if (s[i] == QChar(0x2029))
            return {LineBreak::ParagraphSeparator, 1};
        if (i + 1 < s.size() && s[i + 1] == u'\n')
            return {LineBreak::CarriageReturnLineFeed, 2};
        return {LineBreak::CarriageReturn, 1};
    }

    void writeHeader()
    {
        m_out += "{\\rtf1\\ansi\\ansicpg1252\\uc1";
        if (!m_fonts.isEmpty()) {
            m_out += "\n{\\fonttbl";
            for (qsizetype i = 0; i < m_fonts.size(); ++i) {
                const QFont &font = m_fonts[i];
                m_out += "{\\f" + QByteArray::number(i) + fontFamilyWord(font) + "\\fcharset0";
                if (font.fixedPitch())
                    m_out += "\\fprq1";
                // QFont's description is a list split at commas: a family with one cannot be in it.
                if (!font.family().contains(u',')) {
                    m_out += "{\\*\\";
                    m_out += rtf::FontWord;
                    m_out += ' ';
                    writeText(font.toString(), TextContext::Other);
                    m_out += '}';
                    // The closing brace has ended the control word, and a space here would become
                    // part of the name.
                    m_needsDelimiter = false;
                } else {
                    m_needsDelimiter = true; // a name that starts with a digit is not a number
                }
                writeText(font.family(), TextContext::FontName);
                m_out += ";}";
            }
            m_out += '}';
        }
        if (!m_colors.isEmpty()) {
            // The bare semicolon is entry 0, the automatic colour, which makes the numbers from
            // colorIndex match the entries that follow.
            m_out += "\n{\\colortbl;";
            for (const QColor &color : std::as_const(m_colors))
                m_out += "\\red" + QByteArray::number(color.red()) + "\\green" +
                         QByteArray::number(color.green()) + "\\blue" +
                         QByteArray::number(color.blue()) + ';';
            m_out += '}';
            // One colour that the standard table cannot hold brings in a second table with all of
            // them. It has the same empty first entry, so an index means the same colour in both.
            if (!std::all_of(m_colors.begin(), m_colors.end(), fitsColorTable)) {
                m_out += "\n{\\*\\";
                m_out += rtf::ColorTableWord;
                m_out += " ;";
                // Padded to 16 digits because a small key, such as one with no red, would
                // otherwise come out shorter.
                for (const QColor &color : std::as_const(m_colors))
                    m_out += QByteArray::number(colorKey(color), 16).rightJustified(16, '0') + ';';
                m_out += '}';
            }
        }
        // Line feed is the kind that goes without saying, so the header names the default only
        // when it is another.
        if (m_defaultBreak != LineBreak::LineFeed)
            writeBreakDestination(rtf::BreaksWord, m_defaultBreak);
        m_out += '\n';
        m_needsDelimiter = false;
    }

    // Serves both the header's default and a single break in the body. The kind's number directly
    // follows the word, and the brace ends it.
    void writeBreakDestination(std::string_view word, LineBreak kind)
    {
        m_out += "{\\*\\";
        m_out += word;
        m_out += QByteArray::number(int(kind));
        m_out += '}';
        m_needsDelimiter = false;
    }

    /// What one run of the text asks of the output, worked out once per run.
    struct RunFormat
    {
        QByteArray words;
        QString link;
        std::optional<ParagraphStyle> paragraph;
        bool attachment = false;
    };

    /// Highlighted text alternates between a few formats: the last ones are kept.
    const RunFormat &runFormat(const Attributes &a)
    {
        // A hit leaves the order alone, so when the list is full the entry that was added first
        // goes, however recently it was used.
        for (const auto &[attributes, format] : m_recentFormats)
            if (attributes == a)
                return format;
        constexpr size_t Kept = 16;
        RunFormat format{characterWords(a), linkIn(a), paragraphStyleIn(a),
                         a.contains(Attr::Attachment)};
        if (m_recentFormats.size() == Kept)
            m_recentFormats.pop_back();
        // Inserting at the front moves the other entries, so a reference returned earlier is no
        // longer good after this. writeBody fetches a new one at each run it enters and drops the
        // old.
        m_recentFormats.emplace(m_recentFormats.begin(), a, std::move(format));
        return m_recentFormats.front().second;
    }

    // Walks the text in pieces that end at a line break or at the end of a run, whichever comes
    // first. A \par stands for a break in the text, so a text without a final break ends without
    // one. For an empty text the loop does nothing.
    void writeBody()
    {
        const QString &s = m_text.string();
        const auto &runs = m_text.runs().runs();
        const qsizetype n = s.size();
        size_t run = 0;
        qsizetype runEnd = 0;
        const RunFormat *format = nullptr;
        bool paragraphStart = true;
        qsizetype i = 0;
        while (i < n) {
            if (i >= runEnd) {
                // Counts on the runs covering the whole string; the loop has no other bound. Runs
                // that end at or before i are passed over.
                while (m_text.runs().runRange(qsizetype(run)).end() <= i)
                    ++run;
                runEnd = m_text.runs().runRange(qsizetype(run)).end();
                format = &runFormat(runs[run].attributes);
            }
            // The style of a paragraph's first character holds for all of it; a different style on
            // later runs of the same paragraph is not written.
            if (paragraphStart) {
                setParagraph(format->paragraph);
                paragraphStart = false;
            }
            if (isLineBreak(s[i].unicode())) {
                auto [kind, length] = lineBreakAt(i);
                // With CR at 4, LF at 5 and a run ending at 5, 4 + 1 >= 5 holds and the pair is
                // split.
                if (length == 2 && i + 1 >= runEnd) {
                    // CR and LF in different formats: two breaks, each in its own.
                    kind = LineBreak::CarriageReturn;
                    length = 1;
                }
                setLink(format->link);
                setCharacterFormat(format->words);
                // The mark has to stand before the \par it describes.
                if (kind != m_defaultBreak)
                    writeBreakDestination(rtf::BreakWord, kind);
                m_out += "\\par\n";
                // The newline after \par already ends the control word.
                m_needsDelimiter = false;
                i += length;
                paragraphStart = true;
                continue;
            }
            qsizetype end = i;
            while (end < runEnd && !isLineBreak(s[end].unicode()))
                ++end;
            const QStringView piece = QStringView(s).mid(i, end - i);
            if (format->attachment) {
                // Plain RTF has no attachments: leave out the characters that stand for them.
                QString kept = piece.toString();
                kept.remove(QChar(AttachmentCharacter));
                // A piece made up of nothing but markers opens no group and leaves the current
                // link and format as they were.
                if (!kept.isEmpty()) {
                    setLink(format->link);
                    setCharacterFormat(format->words);
                    writeText(kept, TextContext::Body);
                }
            } else {
                setLink(format->link);
                setCharacterFormat(format->words);
                writeText(piece, TextContext::Body);
            }
            i = end;
        }
        // Comes before setLink, which returns at once when no link is open and would leave the
        // character group unclosed.
        closeRun();
        setLink({});
    }

    // RTF carries paragraph settings on past \par, so an unchanged style needs no output. A first
    // paragraph without a style needs none either, as the document starts from the defaults.
    void setParagraph(const std::optional<ParagraphStyle> &style)
    {
        if (m_paragraphWritten && style == m_paragraph)
            return;
        if (!m_paragraphWritten && !style) {
            m_paragraphWritten = true;
            return;
        }
        m_paragraphWritten = true;
        m_paragraph = style;
        // Settings made inside a group end with it, so \pard has to stand outside the character
        // group and the link's field. writeBody opens both again for the text that follows.
        closeRun();
        setLink({});
        m_out += "\\pard";
        if (style) {
            m_out += paragraphWords(*style);
            m_out += "{\\*\\";
            m_out += rtf::ParagraphWord;
            m_out += ' ';
            m_out += rtf::encodeParagraphStyle(*style);
            m_out += '}';
            m_needsDelimiter = false;
        } else {
            // \pard is the last thing written, so plain text after it needs a space. With a style,
            // the destination's closing brace does that job.
            m_needsDelimiter = true;
        }
    }

    // The nearest standard words for a style. They follow \pard, which has just set indents and
    // spacing to 0, so zero values of those can be left out.
    static QByteArray paragraphWords(const ParagraphStyle &style)
    {
        QByteArray w;
        switch (style.alignment) {
        case ParagraphStyle::Alignment::Left:
            w += "\\ql";
            break;
        case ParagraphStyle::Alignment::Right:
            w += "\\qr";
            break;
        case ParagraphStyle::Alignment::Center:
            w += "\\qc";
            break;
        case ParagraphStyle::Alignment::Justified:
            w += "\\qj";
            break;
        case ParagraphStyle::Alignment::Natural:
            break;
        }
        if (style.baseWritingDirection == ParagraphStyle::WritingDirection::RightToLeft)
            w += "\\rtlpar";
        else if (style.baseWritingDirection == ParagraphStyle::WritingDirection::LeftToRight)
            w += "\\ltrpar";
        auto word = [&](const char *name, int value) {
            if (value != 0)
                w += name + QByteArray::number(value);
        };
        word("\\li", twips(style.headIndent));
        // \fi counts from \li, not from the margin: a head indent of 30 points and a first line at
        // 10 give \li600\fi-400.
        word("\\fi", twips(style.firstLineHeadIndent - style.headIndent));
        word("\\sb", twips(style.paragraphSpacingBefore));
        word("\\sa", twips(style.paragraphSpacing));
        const double multiple = style.effectiveLineHeightMultiple();
        // With \slmult1 the number is in 240ths of a single line, so 1.5 gives \sl360. With
        // \slmult0 it is in twips, where a negative value means an exact height and a positive one
        // a minimum: 18 points for both limits gives \sl-360. A multiple other than 1 wins over
        // both, and a maximum without a minimum gets no word.
        if (multiple != 1.0 && std::isfinite(multiple))
            w += "\\sl" +
                 QByteArray::number(
                     std::lround(std::clamp(multiple, 0.0, rtf::MaxLineHeightMultiple) * 240)) +
                 "\\slmult1";
        else if (style.minimumLineHeight > 0 && style.maximumLineHeight == style.minimumLineHeight)
            w += "\\sl-" + QByteArray::number(twips(style.minimumLineHeight)) + "\\slmult0";
        else if (style.minimumLineHeight > 0)
            w += "\\sl" + QByteArray::number(twips(style.minimumLineHeight)) + "\\slmult0";
        for (qreal stop : style.tabStops)
            w += "\\tx" + QByteArray::number(twips(stop));
        word("\\pardeftab", twips(style.defaultTabInterval));
        return w;
    }

    // Moves the output from the current link to the given one, where empty means none. The field
    // encloses the character groups, so an open one is closed first. An unchanged link keeps its
    // field open across runs.
    void setLink(const QString &link)
    {
        if (link == m_link)
            return;
        closeRun();
        if (!m_link.isEmpty()) {
            // One brace ends the field's result, the other the field itself.
            m_out += "}}";
            m_needsDelimiter = false;
        }
        m_link = link;
        if (link.isEmpty())
            return;
        // Field codes escape their own quotes and backslashes.
        QString target = link;
        // Backslashes go first, or those added for the quotes would be doubled too. writeText then
        // escapes for RTF on top of this: a"b becomes a\"b here and a\\"b in the output.
        target.replace(u'\\', QStringLiteral("\\\\"));
        target.replace(u'"', QStringLiteral("\\\""));
        m_out += "{\\field{\\*\\fldinst{HYPERLINK \"";
        m_needsDelimiter = false;
        writeText(target, TextContext::Other);
        m_out += "\"}}{\\fldrslt ";
        m_needsDelimiter = false;
    }

    /// Each format gets a group of its own, as word processors write it, so that leaving the
    /// group is all it takes to return to no format.
    void setCharacterFormat(const QByteArray &words)
    {
        // Also covers plain text after plain text, where both are empty and no group is needed.
        if (words == m_characterFormat)
            return;
        closeRun();
        if (words.isEmpty())
            return;
        m_out += '{';
        m_out += words;
        m_characterFormat = words;
        m_runOpen = true;
        // The group opens with control words, and text set right against the last one would be
        // read as part of it.
        m_needsDelimiter = true;
    }

    // Clearing the remembered format along with the flag makes the next setCharacterFormat open a
    // group again, even for the same words.
    void closeRun()
    {
        if (!m_runOpen)
            return;
        m_out += '}';
        m_runOpen = false;
        m_characterFormat.clear();
        m_needsDelimiter = false;
    }

    // The control words for a run's character attributes, empty when nothing calls for one.
    // Different attributes can give the same words, and such neighbouring runs share a group if
    // paragraph and link allow.
    QByteArray characterWords(const Attributes &a)
    {
        QByteArray w;
        if (const auto font = fontIn(a)) {
            w += "\\f" + QByteArray::number(fontIndex(*font));
            w += "\\fs" + QByteArray::number(rtf::halfPoints(*font));
            // Standard RTF knows bold or not bold, so weights from DemiBold up all count as bold.
            if (font->weight() >= QFont::DemiBold)
                w += "\\b";
            if (font->style() != QFont::StyleNormal)
                w += "\\i";
        }
        if (const auto color = colorIn(a, Attr::ForegroundColor))
            w += "\\cf" + QByteArray::number(colorIndex(*color));
        if (const auto color = colorIn(a, Attr::BackgroundColor)) {
            const QByteArray index = QByteArray::number(colorIndex(*color));
            // Readers differ in which of the two background words they follow, so both are
            // written.
            w += "\\cb" + index + "\\chcbpat" + index;
        }
        if (const int underline = a.value(Attr::UnderlineStyle).toInt(); underline != 0) {
            w += '\\';
            w += rtf::underlineWordForStyle(underline);
        }
        if (const auto color = colorIn(a, Attr::UnderlineColor))
            w += "\\ulc" + QByteArray::number(colorIndex(*color));
        if (const int strike = a.value(Attr::StrikethroughStyle).toInt(); strike != 0)
            w += strike == rtf::Underline::Double ? "\\striked1" : "\\strike";
        if (const auto color = colorIn(a, Attr::StrikethroughColor))
            w += "\\strikec" + QByteArray::number(colorIndex(*color));
        // Tested after rounding: 0.02 points is 0.4 twips, rounds to 0 and writes nothing.
        if (const int kern = twips(a.value(Attr::Kern).toDouble()); kern != 0)
            w += "\\expndtw" + QByteArray::number(kern);
        const int halfPointOffset = halfPoints(a.value(Attr::BaselineOffset).toDouble());
        if (halfPointOffset > 0)
            w += "\\up" + QByteArray::number(halfPointOffset);
        else if (halfPointOffset < 0)
            w += "\\dn" + QByteArray::number(-halfPointOffset);
        if (const int superscript = a.value(rtf::SuperscriptKey).toInt(); superscript > 0)
            w += "\\super";
        else if (superscript < 0)
            w += "\\sub";
        return w;
    }

    // Printable ASCII that RTF takes literally. In a font name the semicolon is left out because
    // it ends the entry.
    static bool isPlainCharacter(char16_t c, TextContext context)
    {
        return c >= 0x20 && c < 0x7f && c != u'\\' && c != u'{' && c != u'}' &&
               (c != u';' || context != TextContext::FontName);
    }

    // Escapes text for RTF, one UTF-16 unit at a time apart from plain stretches. Only a plain
    // stretch can need the delimiting space, as the other spellings begin with a backslash, which
    // itself ends the control word before.
    void writeText(QStringView text, TextContext context)
    {
        static constexpr char Hex[] = "0123456789abcdef";
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = text[i].unicode();
            if (isPlainCharacter(c, context)) {
                // A stretch of characters that stand for themselves, copied in one go.
                qsizetype end = i + 1;
                while (end < n && isPlainCharacter(text[end].unicode(), context))
                    ++end;
                // A reader swallows one space after a control word. Without it, \b followed by
                // "old" would be read as \bold, and a space that belongs to the text would be
                // lost.
                if (m_needsDelimiter) {
                    m_out += ' ';
                    m_needsDelimiter = false;
                }
                const qsizetype at = m_out.size();
                m_out.resize(at + (end - i));
                char *out = m_out.data() + at;
                for (qsizetype k = i; k < end; ++k)
                    *out++ = char(text[k].unicode());
                i = end - 1;
            } else if (c >= 0x20 && c < 0x7f) {
                if (c == u'\\' || c == u'{' || c == u'}') {
                    m_out += '\\';
                    m_out += char(c);
                    m_needsDelimiter = false;
                } else {
                    m_out += "\\'3b"; // ';' would end a font name
                    m_needsDelimiter = false;
                }
            } else if (c == u'\t' && context == TextContext::Body) {
                m_out += "\\tab";
                m_needsDelimiter = true;
            } else if (c == 0x2028 && context == TextContext::Body) {
                m_out += "\\line";
                m_needsDelimiter = true;
            } else if (c == 0xa0) {
                m_out += "\\~";
                // \~ is a control symbol, complete in itself, so a space after it would show up as
                // text.
                m_needsDelimiter = false;
            } else if (c > 0xa0 && c <= 0xff) {
                m_out += "\\'";
                m_out += Hex[c >> 4];
                m_out += Hex[c & 0xf];
                m_needsDelimiter = false;
            } else {
                // RTF's parameters are signed 16-bit numbers; '?' is the fallback for old readers.
                m_out += "\\u";
                m_out += QByteArray::number(int(qint16(c)));
                m_out += '?';
                m_needsDelimiter = false;
            }
        }
    }

    const AttributedString &m_text;
    QByteArray m_out;
    QList<QFont> m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QColor> m_colors;
    QHash<quint64, int> m_colorIndex;
    LineBreak m_defaultBreak = LineBreak::LineFeed;

    // What the output has set so far.
    bool m_needsDelimiter = false;
    // Set by the first paragraph, even one that writes nothing; until then m_paragraph does not
    // describe the output.
    bool m_paragraphWritten = false;
    std::optional<ParagraphStyle> m_paragraph;
    QString m_link;
    // The words of the open group, empty when m_runOpen is false.
    QByteArray m_characterFormat;
    bool m_runOpen = false;
    // Newest first. writeBody holds a pointer into it, which the next insertion makes stale.
    std::vector<std::pair<Attributes, RunFormat>> m_recentFormats;
};

} // namespace

QByteArray rtfFromAttributedString(const AttributedString &text)
{
    return RtfWriter(text).write();
}

// A range that does not fit the text gives empty bytes, not a document without text. For a part of
// the text, the tables and the default break are worked out from that part alone.
QByteArray rtfFromAttributedString(const AttributedString &text, CharRange range)
{
    if (!text.fits(range))
        return {};
    if (range == text.range())
        return rtfFromAttributedString(text);
    return rtfFromAttributedString(text.substring(range));
}

} // namespace ed
