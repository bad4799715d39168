/*
 * Checks the conversion between attributed strings and RTF in both directions, through
 * ed::rtfFromAttributedString and ed::attributedStringFromRtf. One group of tests writes text and
 * reads it back, demanding equal text and attributes; another reads finished RTF, from files or
 * byte literals, and compares the text and chosen attributes. The rest feed damaged, oversized or
 * foreign data and check that the reader gives what text it can, or refuses with an error. Most
 * tests are driven by tables: the function ending in _data fills rows, and its namesake runs once
 * per row. Differences are located by firstDifference(), and single attributes are looked up by
 * observed().
 */
#include "text/common/Rtf.h"

#include "platform/textkit/TextAttachment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using namespace textkit;

namespace {

// Serves both as the key when text is built here and as the name in an expectation, which
// observed() passes on unchanged as an attribute key.
const QString Superscript = QStringLiteral("NSSuperScript");

// The size is a real number so that half points such as 13.5 can be tested. It has to be above
// zero, since QFont rejects other point sizes.
QFont font(const QString &family, qreal points, QFont::Weight weight = QFont::Normal,
           bool italic = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

ParagraphStyle paragraph(ParagraphStyle::Alignment alignment)
{
    ParagraphStyle style;
    style.alignment = alignment;
    return style;
}

// Wraps the style in exactly the type that observed() and the attribute comparison take out again;
// a QVariant has no constructor for custom types.
QVariant styleValue(const ParagraphStyle &style)
{
    return QVariant::fromValue(style);
}

// A file that can't be opened gives the same empty array as an empty file. Callers either check
// for that themselves or rely on the reader refusing empty data, so a missing file fails the test
// instead of passing it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The directory macro has to expand to a string literal, because it is joined with "/rtf/" at
// compile time.
QString dataPath(const QString &name)
{
    return QStringLiteral(QUORVANE_TEST_DATA_DIR "/rtf/") + name;
}

/// Prints the first run whose text or attributes differ, so that a failure says where.
QString firstDifference(const AttributedString &actual, const AttributedString &expected)
{
    if (actual.string() != expected.string()) {
        qsizetype i = 0;
        // Stops at the end of the shorter string, so when one is a prefix of the other the
        // difference lies at its length. "ab" against "abc" gives 2, with an empty excerpt for the
        // actual text and "c" for the expected one.
        while (i < actual.length() && i < expected.length() &&
               actual.string()[i] == expected.string()[i])
            ++i;
        return QStringLiteral("text differs at %1: actual \"%2\", expected \"%3\"")
            .arg(i)
            .arg(actual.string().mid(i, 20), expected.string().mid(i, 20));
    }
    // The strings are equal from here on, so one index is valid in both. Attributes are compared
    // at each position rather than run by run, so it doesn't matter how either side splits its
    // runs.
    for (qsizetype i = 0; i < actual.length(); ++i) {
        const Attributes a = actual.attributes(i);
        const Attributes e = expected.attributes(i);
        if (a == e)
            continue;
        // Keys found on both sides appear twice in the joined list, hence the contains() check. A
        // key that only one side has is compared with an invalid QVariant and so is reported too.
        QStringList keys;
        for (const QString &key : a.keys() + e.keys())
            if (a.value(key) != e.value(key) && !keys.contains(key))
                keys.append(key);
        // Only the first differing key is shown with its values, while the message below names
        // each of them. value(0) gives an empty key instead of asserting if the list is empty.
        QString detail;
        // The temporary QDebug writes into the string and is destroyed at the end of the
        // statement, so the text is complete before it is used.
        QDebug(&detail) << "actual" << a.value(keys.value(0)) << "expected"
                        << e.value(keys.value(0));
        return QStringLiteral("attributes differ at %1 in %2: %3")
            .arg(i)
            .arg(keys.join(QStringLiteral(", ")), detail);
    }
    // An empty result means equal; callers test it with isEmpty().
    return {};
}

/// One expectation about the text read from a snippet: the value of an attribute (or of one
/// property of its font) at a position.
struct Expectation
{
    // Index in UTF-16 units, as in QString, so a character outside the basic plane, such as an
    // emoji, takes two.
    qsizetype at;
    // Either one of the short property names that observed() knows, such as "points", or an
    // attribute key.
    QString what;
    // An invalid QVariant says that the attribute must be absent at that position. Lengths and
    // sizes are given as doubles, because only a pair of doubles is compared with a tolerance.
    QVariant value;
};

// Short names are tried first, and whatever matches none of them is taken as an attribute key, so
// a misspelt property name reads as an absent attribute. A new short name must not equal an
// existing key, or it would hide it.
QVariant observed(const AttributedString &text, qsizetype at, const QString &what)
{
    // Without a font attribute this is a default-constructed QFont, so the font properties then
    // describe the application's default font and not something read from the RTF.
    const QFont f = text.attribute(Attr::Font, at).value<QFont>();
    if (what == u"family")
        return f.family();
    if (what == u"points")
        return f.pointSizeF();
    // Heavier weights than Bold count as bold too; DemiBold does not.
    if (what == u"bold")
        return f.weight() >= QFont::Bold;
    if (what == u"italic")
        return f.italic();
    // As with the font, a missing paragraph style is seen as a default one. The short names
    // therefore can't tell "no style" from "default style"; the round trip tests do that by
    // comparing whole attribute sets.
    const ParagraphStyle p = text.attribute(Attr::ParagraphStyle, at).value<ParagraphStyle>();
    // Given as an int to match the int constants that the table of snippets uses for its expected
    // alignments.
    if (what == u"alignment")
        return int(p.alignment);
    if (what == u"lineHeightMultiple")
        return p.lineHeightMultiple;
    if (what == u"paragraphSpacing")
        return p.paragraphSpacing;
    if (what == u"headIndent")
        return p.headIndent;
    if (what == u"firstLineHeadIndent")
        return p.firstLineHeadIndent;
    // A list is not a double variant, so its entries are compared exactly, without the tolerance
    // that single lengths get.
    if (what == u"tabStops")
        return QVariant::fromValue(p.tabStops);
    if (what == u"defaultTabInterval")
        return p.defaultTabInterval;
    return text.attribute(what, at);
}

} // namespace

// Lets a list of expectations travel in a QVariant, as the table's addColumn and QFETCH require.
// The macro has to stand outside the unnamed namespace and before its first use.
Q_DECLARE_METATYPE(QList<Expectation>)

class TestRtf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration, with initTestCase() once before the
    // others. It finds the table for a test by its name plus _data, so the two have to be renamed
    // together.
    void initTestCase();
    void roundTripKeepsTextAndAttributes_data();
    void roundTripKeepsTextAndAttributes();
    void roundTripOfEditorText();
    void writesStandardRtf();
    void writesOnlyTheRange();
    void leavesAttachmentsOut();
    void readsRealWorldSnippets_data();
    void readsRealWorldSnippets();
    void decodesCharacters_data();
    void decodesCharacters();
    void readsMalformedInput_data();
    void readsMalformedInput();
    void refusesDataThatIsNotRtf_data();
    void refusesDataThatIsNotRtf();
    void readsLargeHostileInputs_data();
    void readsLargeHostileInputs();
    void fuzzerFindingsWriteBackUnchanged_data();
    void fuzzerFindingsWriteBackUnchanged();
};

void TestRtf::initTestCase()
{
    // Sends QStandardPaths to separate test locations, so that nothing the tests touch reads or
    // changes the user's own files. It has to happen before the first conversion.
    QStandardPaths::setTestModeEnabled(true);
}

// Rows are built in memory, not from RTF, so each states what the writer has to express and the
// reader has to restore without loss. Where standard RTF words are coarser than the attributes, a
// row passes only if the writer adds the missing detail.
void TestRtf::roundTripKeepsTextAndAttributes_data()
{
    QTest::addColumn<AttributedString>("text");

    // Even no text has to give a complete document: the test wants the rtf header and a successful
    // read of zero characters.
    QTest::newRow("empty") << AttributedString();
    QTest::newRow("plain text without attributes")
        << AttributedString(QStringLiteral("<svg viewBox=\"0 0 10 10\"/>"));

    {
        // Standard RTF knows bold only as on or off and sizes only in half points. 13.5 points is
        // \fs27, but the medium and light weights need more than \b to come back.
        AttributedString t;
        t.append(QStringLiteral("regular "),
                 {{Attr::Font, font(QStringLiteral("DejaVu Sans"), 11)}});
        t.append(QStringLiteral("bold "),
                 {{Attr::Font, font(QStringLiteral("DejaVu Sans"), 11, QFont::Bold)}});
        t.append(QStringLiteral("medium "),
                 {{Attr::Font, font(QStringLiteral("DejaVu Sans"), 11, QFont::Medium)}});
        t.append(QStringLiteral("light italic "),
                 {{Attr::Font, font(QStringLiteral("DejaVu Serif"), 13.5, QFont::Light, true)}});
        // A font sized in pixels reports a point size of -1, so the size can't simply be written
        // as points, and it must still be in pixels after reading.
        QFont pixels(QStringLiteral("DejaVu Sans Mono"));
        pixels.setPixelSize(15);
        t.append(QStringLiteral("pixel sized "), {{Attr::Font, pixels}});
        // The name contains the semicolon that ends a font table entry as well as braces and a
        // backslash, which are RTF syntax. Underline and letter spacing are set on the QFont
        // itself here, apart from the underline attribute, and take part in its comparison.
        QFont effects = font(QStringLiteral("Family; with {odd} \\ name"), 9);
        effects.setUnderline(true);
        effects.setLetterSpacing(QFont::PercentageSpacing, 110);
        t.append(QStringLiteral("odd family "), {{Attr::Font, effects}});
        t.append(QStringLiteral("system fixed"),
                 {{Attr::Font, QFontDatabase::systemFont(QFontDatabase::FixedFont)}});
        // Has to come back without a font attribute, although RTF readers otherwise fall back to a
        // default font.
        t.append(QStringLiteral(" no font"));
        QTest::newRow("fonts: families, sizes, weights, styles") << t;
    }
    {
        AttributedString t;
        t.append(QStringLiteral("red "), {{Attr::ForegroundColor, QColor(255, 0, 0)}});
        t.append(QStringLiteral("on yellow "), {{Attr::ForegroundColor, QColor(0, 0, 128)},
                                                {Attr::BackgroundColor, QColor(255, 255, 0)}});
        // An RTF colour table entry holds red, green and blue from 0 to 255 and has no place for
        // alpha.
        t.append(QStringLiteral("half transparent "),
                 {{Attr::ForegroundColor, QColor(10, 20, 30, 128)}});
        // Cut to eight bits, 0x1234 becomes 0x12, which QColor widens to 0x1212. Equality
        // therefore needs the full sixteen bits to be preserved.
        t.append(QStringLiteral("sixteen bit"),
                 {{Attr::ForegroundColor, QColor::fromRgba64(0x1234, 0x5678, 0x9abc, 0xffff)}});
        QTest::newRow("colours: 8-bit, alpha, 16-bit") << t;
    }
    {
        AttributedString t;
        // Runs with a line colour are followed by runs without one, so a colour that isn't reset
        // shows up as a difference in the next run.
        t.append(QStringLiteral("single "), {{Attr::UnderlineStyle, 0x01}});
        t.append(QStringLiteral("double coloured "),
                 {{Attr::UnderlineStyle, 0x09}, {Attr::UnderlineColor, QColor(0, 128, 0)}});
        t.append(QStringLiteral("thick dashes "), {{Attr::UnderlineStyle, 0x0202}});
        t.append(QStringLiteral("dotted "), {{Attr::UnderlineStyle, 0x0101}});
        t.append(QStringLiteral("by word "), {{Attr::UnderlineStyle, 0x8001}});
        t.append(QStringLiteral("struck "),
                 {{Attr::StrikethroughStyle, 0x01}, {Attr::StrikethroughColor, QColor(200, 0, 0)}});
        t.append(QStringLiteral("double struck"), {{Attr::StrikethroughStyle, 0x09}});
        QTest::newRow("underline and strikethrough styles with colours") << t;
    }
    {
        AttributedString t;
        // These values are exact in RTF's own units: 1.5 points is 30 twips, -0.25 is -5 twips,
        // and a baseline lowered by 2.5 points is 5 half points. The casts make sure that the
        // variants hold a double.
        t.append(QStringLiteral("spaced "), {{Attr::Kern, qreal(1.5)}});
        t.append(QStringLiteral("tight "), {{Attr::Kern, qreal(-0.25)}});
        t.append(QStringLiteral("raised "), {{Attr::BaselineOffset, qreal(3)}});
        t.append(QStringLiteral("lowered "), {{Attr::BaselineOffset, qreal(-2.5)}});
        t.append(QStringLiteral("x"));
        // Superscript is an attribute of its own, with 1 for raised and -1 for lowered, and must
        // not come back as a baseline offset.
        t.append(QStringLiteral("2"), {{Superscript, 1}});
        t.append(QStringLiteral(" H"));
        t.append(QStringLiteral("2"), {{Superscript, -1}});
        t.append(QStringLiteral("O"));
        QTest::newRow("letter spacing, baseline offset, superscript") << t;
    }
    {
        AttributedString t;
        t.append(QStringLiteral("see "));
        // Space, quotes, backslash and ampersand are here because the address is written inside a
        // quoted field instruction, where quotes and backslashes also have a meaning.
        const QUrl url(QStringLiteral("https://example.org/a b?q=\"x\"&r=\\#frag"));
        t.append(QStringLiteral("the "), {{Attr::Link, url}});
        // The same link goes on over a change of font. Both runs must come back with the link, and
        // only this one with the bold font.
        t.append(QStringLiteral("docs"),
                 {{Attr::Link, url},
                  {Attr::Font, font(QStringLiteral("DejaVu Sans"), 10, QFont::Bold)}});
        t.append(QStringLiteral(" or "));
        t.append(QStringLiteral("ünïcödé"),
                 {{Attr::Link, QUrl(QStringLiteral("https://xn--bcher-kva.example/ü"))}});
        t.append(QStringLiteral(" then "));
        t.append(QStringLiteral("mail"), {{Attr::Link, QUrl(QStringLiteral("mailto:a@b.c"))}});
        QTest::newRow("links, with formats inside") << t;
    }
    {
        // Sets values that compete for RTF's single line spacing word: multiple, extra spacing,
        // minimum and maximum. The multiple is also not exact there: \sl counts 240ths of a line,
        // and 1.37 is 328.8 of them, so a rounded 329 would come back as about 1.3708. The indents
        // and tab stops are whole twips, for example 10.1 points is 202.
        ParagraphStyle every;
        every.alignment = ParagraphStyle::Alignment::Justified;
        every.baseWritingDirection = ParagraphStyle::WritingDirection::RightToLeft;
        every.lineBreakMode = ParagraphStyle::LineBreakMode::Clipping;
        every.lineHeightMultiple = 1.37;
        every.lineSpacing = 2.25;
        every.paragraphSpacing = 6;
        every.paragraphSpacingBefore = 3.3;
        every.minimumLineHeight = 14;
        every.maximumLineHeight = 20;
        every.firstLineHeadIndent = 10.1;
        every.headIndent = 20.2;
        every.defaultTabInterval = 28.35;
        every.tabStops = {12.5, 40, 100.75};
        // An equal minimum and maximum mean a fixed line height, a case for which RTF has its own
        // form, a negative \sl.
        ParagraphStyle exact;
        exact.minimumLineHeight = exact.maximumLineHeight = 15;
        AttributedString t;
        t.append(
            QStringLiteral("centred\n"),
            {{Attr::ParagraphStyle, styleValue(paragraph(ParagraphStyle::Alignment::Center))}});
        t.append(QStringLiteral("every value\n"), {{Attr::ParagraphStyle, styleValue(every)}});
        // A default style and no style look alike but are different attribute sets, so this
        // paragraph and the next one must not be merged into either form.
        t.append(QStringLiteral("default style\n"),
                 {{Attr::ParagraphStyle, styleValue(ParagraphStyle())}});
        t.append(QStringLiteral("no style\n"));
        t.append(QStringLiteral("exact height\n"), {{Attr::ParagraphStyle, styleValue(exact)}});
        // The last paragraph has no break after it. Its alignment has to survive all the same, and
        // the reader must not add a line break to the text.
        t.append(QStringLiteral("right, last line without break"),
                 {{Attr::ParagraphStyle, styleValue(paragraph(ParagraphStyle::Alignment::Right))}});
        QTest::newRow("paragraph styles") << t;
    }
    // RTF ends a paragraph with \par, which doesn't say what characters stood there, so the kind
    // of break has to be recorded besides. Line feed leads here with four, and CR LF in the next
    // row with three, so that neither can be a fixed assumption. The sequence \r\r\n is a lone
    // carriage return followed by a CR LF pair.
    QTest::newRow("line breaks of every kind, line feed most")
        << AttributedString(QStringLiteral("a\nb\r\nc\rd\u2029e\n\nf\r\r\ng\n"));
    QTest::newRow("line breaks of every kind, CR LF most")
        << AttributedString(QStringLiteral("a\r\nb\r\nc\nd\re\u2029\r\n"));
    // The text ends where a reader or writer would look for the line feed of a pair.
    QTest::newRow("carriage return at the end") << AttributedString(QStringLiteral("a\r"));
    // U+2028 breaks the line within a paragraph, so it must not turn into a paragraph end.
    QTest::newRow("tabs and line separators")
        << AttributedString(QStringLiteral("\tcol\tcol\u2028next line\t"));
    // Text that looks like RTF has to stay text: the literal characters \'41 must not be decoded
    // to the letter A.
    QTest::newRow("characters RTF escapes")
        << AttributedString(QStringLiteral("{braces} \\back\\slash\\ ; semicolon ?\\u1 \\'41"));
    // Covers surrogate pairs, a base emoji with a modifier, and characters that are easily dropped
    // or replaced: no-break space, soft hyphen, U+FFFC without an attachment, and U+FEFF.
    QTest::newRow("characters beyond ASCII") << AttributedString(QString::fromUtf8(
        "café Ωμέγα 日本語 € “quotes” — 😀👍🏽 \xc2\xa0nbsp "
        "soft\xc2\xadhyphen \xef\xbf\xbc \xef\xbb\xbf ÿ"));
    // The reader drops raw control bytes, as the last row of the malformed inputs shows, so the
    // writer has to escape these. The leading null also catches code that treats the text as a C
    // string.
    QTest::newRow("control characters")
        << AttributedString(QString(QChar(0)) + QStringLiteral("\x01\x1f\x7f") + QChar(0x85));
    {
        // The two characters form one line break but belong to different runs. The link must come
        // back on the line feed alone, and the pair must not become two breaks.
        AttributedString t;
        const Attributes base{{Attr::Font, font(QStringLiteral("DejaVu Sans"), 12)},
                              {Attr::ForegroundColor, QColor(1, 2, 3)}};
        Attributes linked = base;
        linked.insert(Attr::Link, QUrl(QStringLiteral("https://example.org/")));
        t.append(QStringLiteral("first\r"), base);
        t.append(QStringLiteral("\n"), linked);
        t.append(QStringLiteral("second"), base);
        QTest::newRow("CR LF split across runs") << t;
    }
}

void TestRtf::roundTripKeepsTextAndAttributes()
{
    QFETCH(AttributedString, text);
    const QByteArray rtf = ed::rtfFromAttributedString(text);
    QVERIFY(rtf.startsWith("{\\rtf1"));
    const auto read = ed::attributedStringFromRtf(rtf);
    QVERIFY(read);
    // Runs before the QCOMPARE below because it can say where the texts part; the RTF is added to
    // the message so that the writer and the reader can be told apart as the cause.
    const QString difference = firstDifference(*read, text);
    if (!difference.isEmpty())
        QFAIL(qPrintable(difference + QStringLiteral("\nRTF:\n") + QString::fromLatin1(rtf)));
    // Catches whatever the position by position comparison doesn't look at, such as differences in
    // an empty string.
    QCOMPARE(*read, text);
}

void TestRtf::roundTripOfEditorText()
{
    // What the output window holds: svgo's result with CR LF breaks, in the editor's typing
    // attributes with a line-height multiple.
    ParagraphStyle style;
    style.lineHeightMultiple = 1.2;
    const Attributes typing{{Attr::Font, QFontDatabase::systemFont(QFontDatabase::FixedFont)},
                            {Attr::ForegroundColor, QColor(0x20, 0x20, 0x20)},
                            {Attr::ParagraphStyle, styleValue(style)}};
    QString svg;
    // arg() replaces both %1 markers in a line: for 7 the path reads M7 0L7 10.
    for (int i = 0; i < 200; ++i)
        svg += QStringLiteral("<path d=\"M%1 0L%1 10\"/>\r\n").arg(i);
    const AttributedString text(svg, typing);
    const QByteArray rtf = ed::rtfFromAttributedString(text);
    const auto read = ed::attributedStringFromRtf(rtf);
    QVERIFY(read);
    QCOMPARE(read->string(), svg);
    // 200 lines with the same attributes have to end up as one run, so the reader must join
    // neighbouring pieces with equal attributes. The size_t is there because QCOMPARE wants equal
    // types.
    QCOMPARE(read->runs().runs().size(), size_t(1));
    QCOMPARE(read->attributes(0), typing);
    // The format is said once, not per line.
    QCOMPARE(rtf.count("\\fs"), 1);
    // count() looks for bytes, not for whole control words, so a longer word that starts with
    // \pard, or with \fs above, would count as well.
    QCOMPARE(rtf.count("\\pard"), 1);
}

void TestRtf::writesStandardRtf()
{
    // What word processors read: compared with a reviewed file, so that a change shows as a diff.
    AttributedString text;
    const QFont sans = font(QStringLiteral("DejaVu Sans"), 11);
    ParagraphStyle centred = paragraph(ParagraphStyle::Alignment::Center);
    centred.lineHeightMultiple = 1.5;
    centred.tabStops = {36};
    text.append(QStringLiteral("Plain "), {{Attr::Font, sans}});
    text.append(QStringLiteral("bold"),
                {{Attr::Font, font(QStringLiteral("DejaVu Sans"), 11, QFont::Bold)}});
    text.append(QStringLiteral(" red"),
                {{Attr::Font, sans}, {Attr::ForegroundColor, QColor(Qt::red)}});
    text.append(QStringLiteral(" under"), {{Attr::Font, sans}, {Attr::UnderlineStyle, 1}});
    text.append(QStringLiteral(" link"),
                {{Attr::Font, sans}, {Attr::Link, QUrl(QStringLiteral("https://example.org/"))}});
    // This break belongs to the first paragraph and has no paragraph style, so the centring has to
    // start exactly with the next one.
    text.append(QStringLiteral("\n"), {{Attr::Font, sans}});
    text.append(QString::fromUtf8("café €\tcentred\n"),
                {{Attr::Font, sans}, {Attr::ParagraphStyle, styleValue(centred)}});
    const QByteArray actual = ed::rtfFromAttributedString(text);
    const QByteArray expected = readFile(dataPath(QStringLiteral("golden/written.rtf")));
    // Without this check a missing file would show up only as a difference in the first line,
    // which hides the cause.
    QVERIFY2(!expected.isEmpty(), "golden/written.rtf is missing");
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    // Goes to the end of the longer file. value() gives an empty line past the end, so extra lines
    // on either side are reported, while a final line break that only one side has makes no
    // difference.
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray al = a.value(i);
        const QByteArray el = e.value(i);
        if (al != el)
            QFAIL(qPrintable(QStringLiteral("line %1 differs:\nactual:   %2\nexpected: %3")
                                 .arg(i + 1)
                                 .arg(QString::fromLatin1(al), QString::fromLatin1(el))));
    }
}

// The range is a start and a length: {5, 4} covers positions 5 to 8, the word "keep" after the
// five characters of "skip ".
void TestRtf::writesOnlyTheRange()
{
    AttributedString text;
    text.append(QStringLiteral("skip "), {{Attr::ForegroundColor, QColor(Qt::blue)}});
    text.append(QStringLiteral("keep"), {{Attr::ForegroundColor, QColor(Qt::red)}});
    text.append(QStringLiteral(" skip"));
    const auto read = ed::attributedStringFromRtf(ed::rtfFromAttributedString(text, {5, 4}));
    QVERIFY(read);
    QCOMPARE(*read, text.substring({5, 4}));
    // The tables hold only what the range uses.
    QVERIFY(!ed::rtfFromAttributedString(text, {5, 4}).contains("\\red0\\green0\\blue255;"));
    // The text has 14 characters, so this range would end at 105. A range that reaches outside the
    // text is refused with a null array and not clipped; a valid one gives at least the header.
    QVERIFY(ed::rtfFromAttributedString(text, {5, 100}).isNull());
    QVERIFY(ed::rtfFromAttributedString(text, {-1, 2}).isNull());
}

void TestRtf::leavesAttachmentsOut()
{
    // Plain RTF has no place for attachments: their characters are left out, and an object
    // replacement character that is only text stays.
    AttributedString text(QStringLiteral("before "));
    text.append(QString(QChar(AttachmentCharacter)),
                {{Attr::Attachment,
                  QVariant::fromValue(std::make_shared<TextAttachment>(QSizeF(16, 16)))}});
    // The same character without the attachment attribute. What decides whether it is left out is
    // the attribute, not the code point.
    text.append(QStringLiteral(" after ") + QChar(AttachmentCharacter));
    const auto read = ed::attributedStringFromRtf(ed::rtfFromAttributedString(text));
    QVERIFY(read);
    // The two spaces are those on either side of the removed attachment, which leaves no
    // placeholder behind.
    QCOMPARE(read->string(), QStringLiteral("before  after ") + QChar(AttachmentCharacter));
    QVERIFY(!read->containsAttachments());
}

// Each row names a file, its full text, and spot checks at positions in that text. A change to the
// text shifts the positions after it, so the expectations have to be counted again.
void TestRtf::readsRealWorldSnippets_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Expectation>>("expectations");

    const QString Color = Attr::ForegroundColor;
    const QString Background = Attr::BackgroundColor;
    // Plain ints, because observed() returns the alignment as an int.
    const auto center = int(ParagraphStyle::Alignment::Center);
    const auto justified = int(ParagraphStyle::Alignment::Justified);
    const auto right = int(ParagraphStyle::Alignment::Right);

    // Positions count the emoji in the second line as two units. That line begins at 49 and has 46
    // units, the third begins at 95 and has 26, so the fourth begins at 121: its raised 2 is at
    // 122 and the lowered one at 125. Here they are expected as baseline offsets in points.
    QTest::newRow("LibreOffice: character formats, link, escapes")
        << QStringLiteral("libreoffice-characters.rtf")
        << QString::fromUtf8("Plain bold italic under struck red marked a link\n"
                             "Café € Ωμέγα 日本語 😀 <svg> {braces} back\\slash\n"
                             "Right aligned\u2028second line\n"
                             "x2 H2O tab\n")
        << QList<Expectation>{
               {0, QStringLiteral("family"), QStringLiteral("DejaVu Serif")},
               {0, QStringLiteral("points"), 14.0},
               {0, QStringLiteral("bold"), false},
               {6, QStringLiteral("bold"), true},
               {11, QStringLiteral("italic"), true},
               {18, Attr::UnderlineStyle, 1},
               {24, Attr::StrikethroughStyle, 1},
               {31, Color, QColor(255, 0, 0)},
               {35, Background, QColor(255, 255, 0)},
               {42, Attr::Link, QUrl(QStringLiteral("https://example.org/a?b=c&d=e"))},
               {42, Attr::UnderlineStyle, 1},
               {50, QStringLiteral("alignment"), center},
               {100, QStringLiteral("alignment"), right},
               {100, QStringLiteral("headIndent"), 72.0},
               {122, Attr::BaselineOffset, qreal(4)},
               {125, Attr::BaselineOffset, qreal(-1)},
           };
    // The first line indent is expected as a distance from the margin, while RTF gives \fi
    // relative to \li: 54 is 36 beyond the head indent of 18. Position 34 is the first letter of
    // the first list item, after the bullet and tab at 32 and 33. Table cells read as text parted
    // by tabs, and rows as lines.
    QTest::newRow("LibreOffice: line height, indents, list, table")
        << QStringLiteral("libreoffice-paragraphs.rtf")
        << QString::fromUtf8("Indented, one and a half lines.\n"
                             "•\tfirst item\n•\tsecond item\n"
                             "a1\tb1\na2\tb2\n"
                             "<path d=\"M0 0\"/>\n")
        << QList<Expectation>{
               {0, QStringLiteral("lineHeightMultiple"), 1.5},
               {0, QStringLiteral("headIndent"), 18.0},
               {0, QStringLiteral("firstLineHeadIndent"), 54.0},
               {0, QStringLiteral("paragraphSpacing"), 14.15},
               {34, QStringLiteral("tabStops"), QVariant::fromValue(QList<qreal>{35.45})},
               {34, QStringLiteral("family"), QStringLiteral("DejaVu Serif")},
           };
    // The same positions as in the first row, but raised and lowered text is expected as the
    // superscript attribute here, so the reader keeps the two ways of shifting text apart. Text
    // without a colour of its own must have no colour attribute, which the invalid variant at 0
    // checks.
    QTest::newRow("AbiWord: character formats, link, escapes")
        << QStringLiteral("abiword-characters.rtf")
        << QString::fromUtf8("Plain bold italic under struck red marked a link\n"
                             "Café € Ωμέγα 日本語😀  <svg> {braces} back\\slash\n"
                             "Right aligned\u2028second line\n"
                             "x2 H2O tab\n\n\n")
        << QList<Expectation>{
               {6, QStringLiteral("bold"), true},
               {31, Color, QColor(255, 0, 0)},
               {35, Background, QColor(255, 255, 0)},
               {42, Attr::Link, QUrl(QStringLiteral("https://example.org/a?b=c&d=e"))},
               {0, Color, QVariant()},
               {122, Superscript, 1},
               {125, Superscript, -1},
           };
    // Position 72 is the start of the path element: 32 units for the first line, 13 and 14 for the
    // list items, 6 for each table row and 1 for the empty line.
    QTest::newRow("AbiWord: line height, indents, list, table")
        << QStringLiteral("abiword-paragraphs.rtf")
        << QString::fromUtf8("Indented, one and a half lines.\n"
                             "•\tfirst item\n•\tsecond item\n"
                             "a1\tb1\na2\tb2\n\n"
                             "<path d=\"M0 0\"/>\n\n\n")
        << QList<Expectation>{
               {0, QStringLiteral("lineHeightMultiple"), 1.5},
               {0, QStringLiteral("defaultTabInterval"), 36.0},
               {72, QStringLiteral("family"), QStringLiteral("monospace")},
           };
    // Checks that formats end where they are switched off: position 11 must be italic and no
    // longer bold. The line height of 1.15 is 276 of RTF's 240ths.
    QTest::newRow("WordPad: toggles and colours")
        << QStringLiteral("wordpad-western.rtf")
        << QStringLiteral("Hello bold italic underline red\n<svg/>\n")
        << QList<Expectation>{
               {0, QStringLiteral("family"), QStringLiteral("Calibri")},
               {0, QStringLiteral("points"), 11.0},
               {6, QStringLiteral("bold"), true},
               {11, QStringLiteral("bold"), false},
               {11, QStringLiteral("italic"), true},
               {18, Attr::UnderlineStyle, 1},
               {28, Color, QColor(255, 0, 0)},
               {32, QStringLiteral("family"), QStringLiteral("Courier New")},
               {0, QStringLiteral("lineHeightMultiple"), 1.15},
               {0, QStringLiteral("paragraphSpacing"), 10.0},
           };
    // Only the text counts here: one document mixes letters from two code pages, so the bytes have
    // to be decoded by the font in force and not by one page for the whole.
    QTest::newRow("WordPad: Cyrillic code page beside a Western font")
        << QStringLiteral("wordpad-cyrillic.rtf") << QString::fromUtf8("Привет, café\n")
        << QList<Expectation>{};
    // In Shift-JIS the last character is the bytes 83 41, and 41 alone is the letter A. The reader
    // has to join a lead byte with a trail byte that stands in the file as plain text.
    QTest::newRow("WordPad: Shift-JIS with a literal trail byte")
        << QStringLiteral("wordpad-japanese.rtf") << QString::fromUtf8("日本語ア\n")
        << QList<Expectation>{
               {0, QStringLiteral("family"), QString::fromUtf8("ＭＳ ゴシック")},
           };
    // The family keeps its name as written, Helvetica-Bold, and the text is bold besides. Tab
    // stops are compared exactly, and 28.3 points is 566 twips.
    QTest::newRow("TextEdit: flat font table, backslash breaks, tab stops")
        << QStringLiteral("textedit.rtf") << QString::fromUtf8("Hello bold red\n€ café\n")
        << QList<Expectation>{
               {0, QStringLiteral("family"), QStringLiteral("Helvetica")},
               {0, Color, QVariant()},
               {6, QStringLiteral("family"), QStringLiteral("Helvetica-Bold")},
               {6, QStringLiteral("bold"), true},
               {11, Color, QColor(251, 2, 7)},
               {0, QStringLiteral("tabStops"),
                QVariant::fromValue(QList<qreal>{28.3, 56.65, 85, 113.35})},
               {15, QStringLiteral("alignment"), center},
               {15, QStringLiteral("defaultTabInterval"), 36.0},
               {15, QStringLiteral("points"), 13.0},
           };
    // The anchor of the field is expected as the fragment of the link, after the address. The
    // first line takes 37 units with its break, so the link text starts at 37.
    QTest::newRow("Word 97: upr font table, special characters, field with anchor")
        << QStringLiteral("word97.rtf")
        << QString::fromUtf8("Justified “quoted” text—and code € 5\nexample\n")
        << QList<Expectation>{
               {0, QStringLiteral("family"), QStringLiteral("Times New Roman")},
               {0, QStringLiteral("points"), 10.0},
               {0, QStringLiteral("alignment"), justified},
               {0, QStringLiteral("headIndent"), 36.0},
               {0, QStringLiteral("tabStops"), QVariant::fromValue(QList<qreal>{72})},
               {28, QStringLiteral("family"), QStringLiteral("Courier New")},
               {28, Color, QColor(0, 0, 255)},
               {37, Attr::Link, QUrl(QStringLiteral("http://example.com/page#top"))},
               {37, Attr::UnderlineStyle, 1},
           };
}

void TestRtf::readsRealWorldSnippets()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QList<Expectation>, expectations);
    const QByteArray rtf = readFile(dataPath(file));
    // Tells a missing data file apart from one that the reader refuses.
    QVERIFY2(!rtf.isEmpty(), qPrintable(file));
    const auto read = ed::attributedStringFromRtf(rtf);
    QVERIFY(read);
    QCOMPARE(read->string(), text);
    for (const Expectation &e : expectations) {
        const QVariant value = observed(*read, e.at, e.what);
        // Lengths are converted from integer units, so doubles are compared with a relative
        // tolerance. Since it is relative, an expected 0.0 matches only an exact zero.
        if (value.userType() == QMetaType::Double && e.value.userType() == QMetaType::Double) {
            QVERIFY2(qFuzzyCompare(value.toDouble(), e.value.toDouble()),
                     qPrintable(QStringLiteral("%1 at %2: %3, expected %4")
                                    .arg(e.what)
                                    .arg(e.at)
                                    .arg(value.toDouble())
                                    .arg(e.value.toDouble())));
            continue;
        }
        // Covers the other types, and also a double that is expected but missing, since an invalid
        // variant isn't equal to it.
        if (value != e.value) {
            QString detail;
            QDebug(&detail) << e.what << "at" << e.at << ":" << value << "expected" << e.value;
            QFAIL(qPrintable(detail));
        }
    }
    // What was read writes and reads back unchanged.
    const auto again = ed::attributedStringFromRtf(ed::rtfFromAttributedString(*read));
    QVERIFY(again);
    // Compares with what was read and not with the file, so formatting the reader has no attribute
    // for doesn't matter; only a loss in the second trip does.
    const QString difference = firstDifference(*again, *read);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Small documents that each test one decoding rule. Only the text is compared, so fonts and
// formats matter here just as far as they change how bytes are read.
void TestRtf::decodesCharacters_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("Windows-1252 escapes without code page")
        << QByteArray("{\\rtf1 \\'93caf\\'e9\\'94 \\'80}") << QString::fromUtf8("“café” €");
    // Charset 1 means default, so the font has no code page of its own and the document's 1253
    // applies: c1 is the Greek capital alpha.
    QTest::newRow("document code page for a default-charset font")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1253{\\fonttbl{\\f0\\fcharset1 Arial;}}\\f0 "
                      "\\'c1\\'e8\\'de\\'ed\\'e1}")
        << QString::fromUtf8("Αθήνα");
    // The same byte e8 gives two letters: č in the font with charset 238, which stands for code
    // page 1250, and è in the font without a charset, which uses the document's 1252.
    QTest::newRow("font charset wins over the document code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset238 Arial;}{\\f1 "
                      "Arial;}}\\f0 \\'9a\\'e8{\\f1 \\'e8}}")
        << QString::fromUtf8("šč") + QString::fromUtf8("è");
    QTest::newRow("font code page word")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\cpg1251 Arial;}}\\f0 \\'e4\\'e0}")
        << QString::fromUtf8("да");
    QTest::newRow("Mac Roman document")
        << QByteArray("{\\rtf1\\mac \\'8e\\'a5}") << QString::fromUtf8("é•");
    // 83 and 93 are lead bytes in code page 932. Cut off by a control word or by the end of the
    // group, each becomes one replacement character, and the \par in between still takes effect.
    QTest::newRow("double-byte lead byte without its trail")
        << QByteArray("{\\rtf1\\ansicpg932 a\\'83\\par\\'93}")
        << QString::fromUtf8("a\xef\xbf\xbd\n\xef\xbf\xbd");
    QTest::newRow("DOS code page")
        << QByteArray("{\\rtf1\\pc \\'82\\'b0}") << QString::fromUtf8("é░");
    // One character is spread over three escapes, so bytes have to be collected before they are
    // decoded.
    QTest::newRow("UTF-8 code page")
        << QByteArray("{\\rtf1\\ansicpg65001 \\'e2\\'82\\'ac}") << QString::fromUtf8("€");
    QTest::newRow("unknown code page reads as Windows-1252")
        << QByteArray("{\\rtf1\\ansicpg99999 \\'e9}") << QString::fromUtf8("é");
    QTest::newRow("unicode with one fallback byte")
        << QByteArray("{\\rtf1 \\u8364\\'80 and \\u8364?x}") << QString::fromUtf8("€ and €x");
    QTest::newRow("unicode with two fallback bytes")
        << QByteArray("{\\rtf1\\uc2 \\u26085\\'93\\'fa!}") << QString::fromUtf8("日!");
    QTest::newRow("unicode without fallback")
        << QByteArray("{\\rtf1\\uc0\\u26085 \\u26412 x}") << QString::fromUtf8("日本x");
    // Three characters are to be skipped, but the group ends first. The rest of the count is
    // dropped, so abc is kept.
    QTest::newRow("fallback skip ends with its group")
        << QByteArray("{\\rtf1{\\uc3\\u8364}abc}") << QString::fromUtf8("€abc");
    // \tab and \'41 use up the count of two, so neither the tab nor the letter A appears.
    QTest::newRow("fallback skip counts a control word as one")
        << QByteArray("{\\rtf1\\uc2\\u8364\\tab\\'41B}") << QString::fromUtf8("€B");
    QTest::newRow("unicode skip count is kept per group")
        << QByteArray("{\\rtf1{\\uc0\\u8364}\\u8364?!}") << QString::fromUtf8("€€!");
    QTest::newRow("negative unicode above 32767")
        << QByteArray("{\\rtf1 \\u-4064?\\u-10179?\\u-8704?}")
        << QString::fromUtf8("\xef\x80\xa0😀");
    // 128512 is U+1F600, too large for the 16 bits of the standard form, and is taken as the code
    // point itself.
    QTest::newRow("whole code point where a surrogate pair belongs")
        << QByteArray("{\\rtf1 \\u128512?}") << QString::fromUtf8("😀");
    QTest::newRow("unpaired surrogates become replacement characters")
        << QByteArray("{\\rtf1 \\u-10179?x\\u-8704?}")
        << QString::fromUtf8("\xef\xbf\xbdx\xef\xbf\xbd");
    QTest::newRow("special character words")
        << QByteArray("{\\rtf1 \\lquote a\\rquote\\~\\endash\\emdash\\bullet\\-\\_\\zwj\\zwnj}")
        << QString::fromUtf8("‘a’\xc2\xa0–—•\xc2\xad\u2011\u200d\u200c");
    QTest::newRow("escaped braces and backslash")
        << QByteArray("{\\rtf1 \\{a\\}\\\\b}") << QStringLiteral("{a}\\b");
    // Line breaks in the source only lay out the file, but a backslash right before one means the
    // same as \par.
    QTest::newRow("raw line breaks are not text")
        << QByteArray("{\\rtf1 one\r\ntwo\nthree\\\nfour}") << QStringLiteral("onetwothree\nfour");
    QTest::newRow("raw tab is a tab") << QByteArray("{\\rtf1 a\tb}") << QStringLiteral("a\tb");
    // The second \v is in the outer group and lasts until \v0. Of the two spaces after \v0 the
    // first only ends the control word and the second is text.
    QTest::newRow("hidden text is left out")
        << QByteArray("{\\rtf1 shown{\\v hidden}\\v more\\v0  again}")
        << QStringLiteral("shown again");
    // The group holds the same text twice, once in ANSI and once in Unicode. Reading both halves
    // would double it.
    QTest::newRow("upr reads its unicode half")
        << QByteArray("{\\rtf1{\\upr{ansi \\'3f}{\\*\\ud{uni \\u8364?}}} end}")
        << QString::fromUtf8("uni € end");
    // A cell end becomes a tab only between cells: the last \cell before \row gives none, and the
    // row gives a line break.
    QTest::newRow("list text and table cells")
        << QByteArray("{\\rtf1{\\listtext\\'95\\tab}item\\par\\intbl a\\cell b\\cell\\row after}")
        << QString::fromUtf8("•\titem\na\tb\nafter");
    QTest::newRow("field without a hyperlink gives its result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} of 9}")
        << QStringLiteral("7 of 9");
    // The number after \bin counts bytes, so braces among them are data and must neither open nor
    // close a group. The result text of an object is skipped along with it.
    QTest::newRow("pictures, objects and binary data are skipped")
        << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\*\\shppict x}{\\object{\\*\\objdata "
                      "00}{\\result r}}c{\\*\\bin3 {}}d\\bin2 }{e}")
        << QStringLiteral("abcde");
}

void TestRtf::decodesCharacters()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    const auto read = ed::attributedStringFromRtf(rtf);
    QVERIFY(read);
    QCOMPARE(read->string(), text);
}

// Each row starts with a proper header, so the reader must accept it without an error. Damage
// costs only the damaged part, and the text around it is kept.
void TestRtf::readsMalformedInput_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing after the header") << QByteArray("{\\rtf1") << QString();
    QTest::newRow("empty document") << QByteArray("{\\rtf1}") << QString();
    // The brace that closes the first group ends the document, whatever follows it.
    QTest::newRow("text after the document is ignored")
        << QByteArray("{\\rtf1 a}b}{c}") << QStringLiteral("a");
    QTest::newRow("unclosed groups keep their text")
        << QByteArray("{\\rtf1 {\\b bold {\\i more") << QStringLiteral("bold more");
    QTest::newRow("truncated in a control word")
        << QByteArray("{\\rtf1 abc\\pa") << QStringLiteral("abc");
    QTest::newRow("truncated after a backslash")
        << QByteArray("{\\rtf1 abc\\") << QStringLiteral("abc");
    QTest::newRow("truncated hex escape") << QByteArray("{\\rtf1 abc\\'4") << QStringLiteral("abc");
    // Only the backslash and the quote are dropped; the two characters that aren't hex digits stay
    // as text.
    QTest::newRow("bad hex escape") << QByteArray("{\\rtf1 a\\'zzb}") << QStringLiteral("azzb");
    QTest::newRow("truncated unicode fallback")
        << QByteArray("{\\rtf1 \\uc5\\u8364") << QString::fromUtf8("€");
    QTest::newRow("truncated in the font table")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fnil Arial") << QString();
    QTest::newRow("truncated in a field")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a") << QString();
    // The numbers don't fit in 32 bits and some not in 64, so parsing must not wrap around. The
    // text has to come through whatever size or indent results.
    QTest::newRow("huge numbers are clamped")
        << QByteArray("{\\rtf1\\fs99999999999999999999\\li-99999999999999\\sl9999999999\\slmult1"
                      "\\expndtw-9999999999\\up99999999999\\cf99999999999\\f-99999999999 a\\par}")
        << QStringLiteral("a\n");
    QTest::newRow("huge unicode values")
        << QByteArray("{\\rtf1\\uc0 \\u99999999999 \\u-99999999999 x}")
        << QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbdx");
    // The count is the largest signed 32-bit number, so adding to it would overflow. It swallows
    // abc and ends at the brace, and the text after the group is kept.
    QTest::newRow("huge fallback count ends at the group")
        << QByteArray("{\\rtf1{\\uc2147483647\\u65 abc}def}") << QStringLiteral("Adef");
    // The length is cut to what is left of the data, which takes the rest of the document, closing
    // brace included.
    QTest::newRow("binary length beyond the data")
        << QByteArray("{\\rtf1 a\\bin99999999999 xyz}") << QStringLiteral("a");
    // A negative length skips nothing, so the reader can't be sent backwards; the b is text.
    QTest::newRow("negative binary length")
        << QByteArray("{\\rtf1 a\\bin-5 b}") << QStringLiteral("ab");
    QTest::newRow("colour and font numbers without tables")
        << QByteArray("{\\rtf1\\f7\\cf3\\cb9\\ulc2 text}") << QStringLiteral("text");
    QTest::newRow("colour table with garbage")
        << QByteArray("{\\rtf1{\\colortbl\\red300\\green-4\\blue;;x\\red1;}{\\cf1 a}{\\cf3 b}}")
        << QStringLiteral("ab");
    QTest::newRow("font entry without a name or semicolon")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0}{\\f1\\fswiss}{\\f2 Named}}\\f2 x\\f1 y}")
        << QStringLiteral("xy");
    // Skipping has to follow nested groups to the matching brace, and must cope with \* that has
    // no control word after it.
    QTest::newRow("unknown ignorable destinations are skipped")
        << QByteArray("{\\rtf1 {\\*\\foo hidden {nested}}shown{\\*}{\\*{x}}y}")
        << QStringLiteral("showny");
    // The quorvane destinations carry what standard RTF can't. Any program can write them, so
    // contents that don't parse must be ignored without harm to the text or to the standard words
    // around them.
    QTest::newRow("our destinations with garbage")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0{\\*\\quorvanefont ,,,}A;}}{\\colortbl;\\red1;}"
               "{\\*\\quorvanecolortbl ;zz;}{\\*\\quorvanebreaks9}\\pard{\\*\\quorvanepard 1 2 x}"
               "{\\*\\quorvanebreak7}\\f0\\cf1 a\\par b}")
        << QStringLiteral("a\nb");
    // The same kind of destination outside its proper place, here a font entry outside the font
    // table, is skipped like an unknown one.
    QTest::newRow("our destinations out of place are skipped")
        << QByteArray("{\\rtf1 a{\\*\\quorvanefont DejaVu Sans,10}b{\\*\\fldinst x}c}")
        << QStringLiteral("abc");
    QTest::newRow("control word of many letters")
        << (QByteArray("{\\rtf1 a\\") + QByteArray(100000, 'x') + " b}") << QStringLiteral("ab");
    // The length is given because the data contains a null byte, where the constructor for C
    // strings would stop. The literal is split before the b, since \x1fb would be read as a single
    // hex escape.
    QTest::newRow("control characters in the data") << QByteArray("{\\rtf1 a\x01\x00\x1f"
                                                                  "b}",
                                                                  13)
                                                    << QStringLiteral("ab");
}

void TestRtf::readsMalformedInput()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QString error;
    const auto read = ed::attributedStringFromRtf(rtf, &error);
    QVERIFY(read);
    QCOMPARE(read->string(), text);
    // Reading damaged RTF isn't reported as an error; the message is kept for data that isn't RTF.
    QVERIFY(error.isEmpty());
}

// The header must stand at the very first byte, so RTF inside other text doesn't count, and a
// header that is cut short is refused too.
void TestRtf::refusesDataThatIsNotRtf_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("hello {\\rtf1 x}");
    QTest::newRow("HTML") << QByteArray("<html><body>x</body></html>");
    QTest::newRow("group without the rtf word") << QByteArray("{\\ansi x}");
    QTest::newRow("almost the header") << QByteArray("{\\rt");
}

void TestRtf::refusesDataThatIsNotRtf()
{
    QFETCH(QByteArray, data);
    QString error;
    QVERIFY(!ed::attributedStringFromRtf(data, &error));
    // The wording "not RTF" is part of what is tested, so a changed message has to keep these
    // words.
    QVERIFY(error.contains(QStringLiteral("not RTF")));
}

void TestRtf::readsLargeHostileInputs_data()
{
    // Inputs that make a careless reader slow (quadratic) or deep: each must be read in one
    // pass. They are sized so that a quadratic reader would not finish within the test timeout.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qsizetype>("length");

    // Shared by the rows below. The second column holds the number of characters expected in the
    // result.
    const int n = 200000;
    // A reader that calls itself for each group would need 200000 nested calls here and could run
    // out of stack.
    QTest::newRow("deep nesting, closed")
        << QByteArray("{\\rtf1 ") + QByteArray(n, '{') + "deep" + QByteArray(n, '}') + "}"
        << qsizetype(4);
    QTest::newRow("deep nesting, never closed")
        << QByteArray("{\\rtf1 ") + QByteArray(n, '{') + "\\b deep\\par" << qsizetype(5);
    {
        // Each round gives two characters, x and y, since the space after a control word only ends
        // it. The attributes change before each one, so there are about as many runs as
        // characters.
        QByteArray alternating("{\\rtf1 ");
        for (int i = 0; i < n; ++i)
            alternating += i % 2 ? "\\b x\\b0 y" : "\\i x\\i0 y";
        QTest::newRow("a format change at every character") << alternating << qsizetype(2 * n);
    }
    {
        // The sizes run from 2 to 3001 and then start over, which gives 3000 distinct fonts that
        // keep returning.
        QByteArray sizes("{\\rtf1 ");
        for (int i = 0; i < n; ++i)
            sizes += "\\fs" + QByteArray::number(i % 3000 + 2) + " x";
        QTest::newRow("thousands of distinct formats") << sizes << qsizetype(n);
    }
    {
        // One paragraph collects 200000 tab stops, and \pard then clears them for each of the
        // 20000 short ones. Copying or searching the list for every new stop would be quadratic.
        // Each paragraph gives a letter and a line break, hence 2 + 2 * 20000.
        QByteArray tabs("{\\rtf1 ");
        for (int i = 0; i < n; ++i)
            tabs += "\\tx" + QByteArray::number(i);
        tabs += " a\\par";
        for (int i = 0; i < n / 10; ++i)
            tabs += "\\pard\\tx1\\tx2\\tx3 b\\par";
        QTest::newRow("tab stops without end") << tabs << qsizetype(2 + 2 * (n / 10));
    }
    {
        // Each indent differs from the one before, so no paragraph can reuse the style of its
        // neighbour.
        QByteArray paragraphs("{\\rtf1 ");
        for (int i = 0; i < n; ++i)
            paragraphs += "\\pard\\qc\\li" + QByteArray::number(i) + " p\\par ";
        QTest::newRow("a new paragraph format per paragraph") << paragraphs << qsizetype(2 * n);
    }
    {
        QByteArray fields("{\\rtf1 ");
        for (int i = 0; i < n / 4; ++i)
            fields += "{\\field{\\*\\fldinst HYPERLINK \"http://x/" + QByteArray::number(i) +
                      "\"}{\\fldrslt l}}";
        QTest::newRow("many links") << fields << qsizetype(n / 4);
    }
    {
        // 50000 table entries, each used once. Looking a font up by walking the table would be
        // quadratic; the names in the table must not count as text.
        QByteArray fonts("{\\rtf1{\\fonttbl");
        for (int i = 0; i < n / 4; ++i)
            fonts += "{\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";}";
        fonts += "}";
        for (int i = 0; i < n / 4; ++i)
            fonts += "\\f" + QByteArray::number(i) + " x";
        QTest::newRow("many fonts") << fonts << qsizetype(n / 4);
    }
    {
        // Most of these numbers aren't real code pages, so the fallback runs again and again. Each
        // byte gives one character even where e9 is a lead byte, as in 932, since it then becomes
        // a replacement character.
        QByteArray codePages("{\\rtf1 ");
        for (int i = 0; i < n / 4; ++i)
            codePages += "\\ansicpg" + QByteArray::number(i) + " \\'e9";
        QTest::newRow("a new code page before every character") << codePages << qsizetype(n / 4);
    }
    // Four mebibytes that have to be passed over without ending up in the text; only the a and the
    // b remain.
    QTest::newRow("one long skipped picture")
        << QByteArray("{\\rtf1 a{\\pict ") + QByteArray(4 << 20, 'f') + "}b}" << qsizetype(2);
    QTest::newRow("unicode escapes only")
        << QByteArray("{\\rtf1\\uc0 ") + QByteArray("\\u8364 ").repeated(n) + "}" << qsizetype(n);
}

void TestRtf::readsLargeHostileInputs()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qsizetype, length);
    const auto read = ed::attributedStringFromRtf(rtf);
    QVERIFY(read);
    // Compares the length alone, as the texts are too long for a useful failure message.
    QCOMPARE(read->length(), length);
}

void TestRtf::fuzzerFindingsWriteBackUnchanged_data()
{
    // Each input that once made the fuzzer fail is kept beside its seeds.
    QTest::addColumn<QString>("file");
    const QDir corpus(QStringLiteral(QUORVANE_FUZZ_CORPUS_DIR));
    // Sorted by name, so the rows come in the same order on each machine.
    const QStringList findings =
        corpus.entryList({QStringLiteral("finding-*")}, QDir::Files, QDir::Name);
    // With no files found, the table would have no rows and the test would check nothing.
    QVERIFY(!findings.isEmpty());
    for (const QString &name : findings)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

// Nothing is expected of the first result except that the input is accepted. What it holds has to
// be stable: writing and reading it once more must change neither text nor attributes.
void TestRtf::fuzzerFindingsWriteBackUnchanged()
{
    QFETCH(QString, file);
    const auto read = ed::attributedStringFromRtf(readFile(file));
    QVERIFY(read);
    const auto again = ed::attributedStringFromRtf(ed::rtfFromAttributedString(*read));
    QVERIFY(again);
    const QString difference = firstDifference(*again, *read);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Supplies main() with the application object that the font database calls need. The moc output is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
