// The pasteboard primitives: what copying writes, in which formats, what reading puts in place of
// the selection, and the exchange with other editors and a plain line edit through the real
// clipboard.

#include "EdViewTestSupport.h"

#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/ui/SeamDoubles.h"
#include "text/common/Rtf.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace editor;
using edtest::select;
using edtest::selections;
using edtest::ShownView;
namespace Attr = textkit::Attr;
using textkit::AttributedString;
using textkit::Attributes;
using textkit::TextAttachment;
using textkit::TextAttachmentPtr;

namespace {

// Called both to build the source text and to state what a paste must give back, so the expected
// family and size are compared with a fresh copy of the same font. The size, 17 points, is also
// what kRedRtf carries as \fs34, since RTF counts font sizes in half points.
QFont boldSerif()
{
    QFont font(QStringLiteral("Serif"), 17);
    font.setBold(true);
    return font;
}

/// "plain RICH plain", the middle word bold, red and in another font.
AttributedString mixedText(const Attributes &plain)
{
    // The tests select by fixed offsets into this text: "plain " is [0, 6), "RICH" is [6, 10) and
    // " plain" is [10, 16). Changing a word here shifts the selections "0-16", "6-10" and "0-5
    // 6-10" used further down.
    AttributedString text(QStringLiteral("plain "), plain);
    // Starts as a copy of the plain attributes, so that the two runs differ in font and colour and
    // in nothing else.
    Attributes rich = plain;
    rich.insert(Attr::Font, boldSerif());
    rich.insert(Attr::ForegroundColor, QColor(200, 0, 0));
    text.append(QStringLiteral("RICH"), rich);
    text.append(QStringLiteral(" plain"), plain);
    return text;
}

// Builds what another program might have put on the clipboard. An empty format or an empty text is
// left out altogether rather than offered as empty data, which lets a table row offer plain text
// alone, rich text alone or both. The object is allocated here and not kept; the callers hand it
// straight to setMimeData().
QMimeData *offer(const QString &format, const QByteArray &data, const QString &text = QString())
{
    auto *mime = new QMimeData;
    if (!format.isEmpty())
        mime->setData(format, data);
    if (!text.isEmpty())
        mime->setText(text);
    return mime;
}

// The colour table opens with an empty entry, the default colour, so \cf1 picks the second one,
// the red (200, 0, 0). The visible text is just "RICH"; the tests count on its four characters for
// the carets they expect, for example 8 after pasting at 4.
const QByteArray kRedRtf =
    QByteArrayLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Serif;}}{\\colortbl;\\red200\\green0\\blue0;}"
                      "\\f0\\fs34\\b\\cf1 RICH}");

/// Answers every consent asked, and writes down what it was asked.
class ConsentDelegate : public EdTextViewDelegate
{
public:
    // Writes the question down before answering, so a refused change is on record too. The form is
    // start-end:text: an X going in at the start of the document reads "0-0:X". A missing string
    // is written like an empty one, so the two cannot be told apart in the list.
    bool shouldChangeText(EdTextView *, const textkit::TextRange &range,
                          const std::optional<QString> &string) override
    {
        asked << QStringLiteral("%1-%2:%3")
                     .arg(range.location.offset)
                     .arg(range.endLocation.offset)
                     .arg(string.value_or(QString()));
        return answer;
    }
    bool answer = true;
    QStringList asked;
};

/// A plugin that answers every consent asked of it.
struct ConsentPlugin : EdPlugin
{
    // Read when the question comes and not when the plugin is set up, so a test may change the
    // answer at any time before the edit.
    bool answer = true;
    int asked = 0;
    void setUp(const EdPluginContext &context) override
    {
        // The handler holds a bare pointer to the plugin, so the plugin has to live as long as the
        // view may ask. The test that uses it keeps a shared pointer of its own, through which it
        // also reads the count afterwards.
        context.events->shouldChangeText(
            [this](const textkit::TextRange &, const std::optional<QString> &) {
                ++asked;
                return answer;
            });
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data. Tests that
// make a RecordingClipboard look at that object for what the view wrote, even where the command,
// such as copy(), is not told about it. Those under the heading about the real clipboard make none
// and go through QGuiApplication::clipboard(), which they clear first.
class TestEdTextViewPasteboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { edtest::useHome(m_home); }

    // ---- Writing -------------------------------------------------------------------------------

    void write_data()
    {
        // The result and the change to the clipboard are separate columns because they do not go
        // together: asking for an image type alone returns false and still clears what was there.
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("changesClipboard");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("selected");
        const QString plain = QStringLiteral("text/plain");
        const QString rtf = QStringLiteral("text/rtf");
        // This row and the next give both the ranges and the types in opposite orders. The formats
        // must come out in the order of the types asked for, while the text stays in document
        // order, "one" before "three", with a line feed between the pieces.
        QTest::newRow("two words, plain then rich")
            << "0-3 8-13" << QStringList{plain, rtf} << true << true << QStringList{plain, rtf}
            << "one\nthree";
        QTest::newRow("two words, rich then plain")
            << "8-13 0-3" << QStringList{rtf, plain} << true << true << QStringList{rtf, plain}
            << "one\nthree";
        // The formats are compared as a whole list, so this row also demands that no plain text is
        // added when it was not asked for.
        QTest::newRow("rich under another name is written as text/rtf")
            << "4-7" << QStringList{QStringLiteral("application/rtf")} << true << true
            << QStringList{rtf} << "two";
        QTest::newRow("a caret only leaves the clipboard")
            << "5" << QStringList{plain, rtf} << false << false << QStringList{} << "";
        QTest::newRow("no type leaves the clipboard")
            << "0-3" << QStringList{} << false << false << QStringList{} << "";
        QTest::newRow("an image type clears the clipboard and fails")
            << "0-3" << QStringList{QStringLiteral("image/png")} << false << true << QStringList{}
            << "";
    }

    void write()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, types);
        QFETCH(bool, result);
        QFETCH(bool, changesClipboard);
        QFETCH(QStringList, formats);
        QFETCH(QString, selected);
        platform::ui::RecordingClipboard board;
        // This counts as the first entry in writes(). One entry after the call therefore means the
        // view left the clipboard alone, and two mean it wrote or cleared exactly once.
        board.setText(QStringLiteral("earlier"));
        ShownView v(QStringLiteral("one two three"));
        select(v.view, selection);
        QCOMPARE(v.view.writeSelectionToPasteboard(board, types), result);
        QCOMPARE(board.writes().size(), changesClipboard ? 2 : 1);
        // The remaining columns describe a new clipboard content, which these rows do not have;
        // the earlier text must still be there instead.
        if (!changesClipboard) {
            QCOMPARE(board.text(), QStringLiteral("earlier"));
            return;
        }
        // An exact comparison, order included. For the image row the expected list is empty, which
        // is how a cleared clipboard shows.
        QCOMPARE(board.mimeData()->formats(), formats);
        if (formats.contains(QStringLiteral("text/plain")))
            QCOMPARE(board.text(), selected);
        if (formats.contains(QStringLiteral("text/rtf"))) {
            // The RTF is parsed back instead of being compared byte by byte, so the writer may
            // change its wording as long as the text survives.
            const auto read =
                ed::attributedStringFromRtf(board.mimeData()->data(QStringLiteral("text/rtf")));
            QVERIFY(read);
            QCOMPARE(read->string(), selected);
        }
    }

    void attachments_data()
    {
        // In the expected text the square brackets fence off the spot where the attachment stood.
        // Between them is either the decoded file or the attachment character itself, which the
        // rows put in through %1.
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("written");
        const QString attachment(QChar(textkit::AttachmentCharacter));
        QTest::newRow("a UTF-8 text file is written as its text")
            << "text/plain" << QByteArray("caf\xc3\xa9") << false << QStringLiteral("a[café]b");
        QTest::newRow("an SVG file is text too")
            << "image/svg+xml" << QByteArray("<svg/>") << false << QStringLiteral("a[<svg/>]b");
        // The length is given because the data holds zero bytes; without it QByteArray would stop
        // after the "h". Four bytes make two little-endian units, and with no byte order mark only
        // the charset in the type tells how to read them.
        QTest::newRow("UTF-16 named by its charset")
            << "text/plain;charset=UTF-16LE" << QByteArray("h\0i\0", 4) << false
            << QStringLiteral("a[hi]b");
        // The bytes FF FE mark little-endian UTF-16 and overrule the lack of a charset in the
        // type. The mark itself must not turn up in the result, which is "ok" and nothing more.
        QTest::newRow("UTF-16 found by its byte order mark")
            << "text/plain" << QByteArray("\xff\xfeo\0k\0", 6) << false << QStringLiteral("a[ok]b");
        // C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary "(" and cannot continue it.
        // The file is then not replaced by a half-decoded string: the whole attachment stays.
        QTest::newRow("bytes that are not UTF-8 keep the attachment")
            << "text/plain" << QByteArray("ok\xc3\x28", 4) << false
            << QStringLiteral("a[%1]b").arg(attachment);
        // After the two bytes of the mark come one whole unit and half of another. The readable
        // "o" is not written alone; a broken file keeps its attachment character.
        QTest::newRow("UTF-16 a byte short keeps the attachment")
            << "text/plain" << QByteArray("\xff\xfeo\0k", 5) << false
            << QStringLiteral("a[%1]b").arg(attachment);
        QTest::newRow("a file that is not text keeps the attachment")
            << "application/pdf" << QByteArray("%PDF") << false
            << QStringLiteral("a[%1]b").arg(attachment);
        // The contents are valid text of a text type, so the picture alone decides this row: an
        // attachment with an image is not turned into words.
        QTest::newRow("an image stays an attachment") << "text/plain" << QByteArray("words") << true
                                                      << QStringLiteral("a[%1]b").arg(attachment);
        // An empty type makes the test skip setContents(), so this attachment has neither file nor
        // image.
        QTest::newRow("no file keeps the attachment")
            << "" << QByteArray() << false << QStringLiteral("a[%1]b").arg(attachment);
    }

    void attachments()
    {
        QFETCH(QString, fileType);
        QFETCH(QByteArray, contents);
        QFETCH(bool, image);
        QFETCH(QString, written);
        // The file and the image are both optional and are set apart from each other, so that a
        // row can have either, both or neither.
        auto attachment = std::make_shared<TextAttachment>(QSizeF(10, 10));
        if (!fileType.isEmpty())
            attachment->setContents(contents, fileType);
        if (image) {
            QImage picture(4, 4, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            attachment->setImage(picture);
        }
        ShownView v;
        AttributedString text(QStringLiteral("a["));
        // The attachment is one character in the text with the object hung on it as an attribute.
        // That makes the document five characters, "a", "[", the attachment, "]" and "b", which is
        // why the selection below is "0-5".
        text.append(QString(QChar(textkit::AttachmentCharacter)),
                    {{Attr::Attachment, QVariant::fromValue<TextAttachmentPtr>(attachment)}});
        text.append(QStringLiteral("]b"));
        v.view.setAttributedText(text);
        select(v.view, QStringLiteral("0-5"));
        platform::ui::RecordingClipboard board;
        // Both formats are asked for, as an ordinary copy would do, but the replacement of files
        // by their text is checked on the plain one.
        QVERIFY(v.view.writeSelectionToPasteboard(
            board, {EdTextView::plainTextPasteboardType(), EdTextView::richTextPasteboardType()}));
        QCOMPARE(board.text(), written);
        // The document itself keeps its attachment.
        QCOMPARE(v.text().size(), 5);
    }

    void copyLeavesOutRenderingAttributes()
    {
        platform::ui::RecordingClipboard board;
        ShownView v(QStringLiteral("speling mistake"));
        // CharRange takes a start and a length, so this covers the seven letters of "speling". The
        // selection strings give a start and an end instead: "0-15" is the whole text.
        v.view.addRenderingAttribute(Attr::SpellingState, 1, textkit::CharRange{0, 7});
        select(v.view, QStringLiteral("0-15"));
        v.view.copy();
        const auto read = ed::attributedStringFromRtf(board.mimeData()->data("text/rtf"));
        QVERIFY(read);
        QCOMPARE(read->string(), QStringLiteral("speling mistake"));
        // The spelling marks are drawn, not part of the text.
        QStringList keys;
        // Gathers the attribute names of all the runs in the text read back; returning true lets
        // the enumeration go on to the next run.
        read->enumerateAttributes(read->range(), false,
                                  [&](const Attributes &attributes, textkit::CharRange) {
                                      keys += attributes.keys();
                                      return true;
                                  });
        // Without this check an empty list of names would satisfy the next one, and the test would
        // pass even if nothing had been looked at.
        QVERIFY(!keys.isEmpty());
        QVERIFY(!keys.contains(Attr::SpellingState));
    }

    // ---- Reading -------------------------------------------------------------------------------

    void read_data()
    {
        // An empty format means that no such data is offered, and an empty plain cell that there
        // is no text, as offer() leaves both out. The last two columns hold the document and its
        // selection after the call; where the result is false they repeat the state before it.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        const QString plainType = QStringLiteral("text/plain");
        const QString rtfType = QStringLiteral("text/rtf");
        // The offsets refer to the text before the paste. "P" goes in at 0, 4 and 7 of "abc def",
        // and each caret ends behind its own copy: the second is pushed to 5 by the first and ends
        // at 6, the third goes in at 9 and ends at 10.
        QTest::newRow("plain text at three carets")
            << "" << QByteArray() << "P" << plainType << "0 4 7" << true << true << "Pabc PdefP"
            << "1 6 10";
        // The selection shrinks from three characters to two, so the caret at 7 moves back to 6
        // before it takes its own "XY" and ends at 8.
        QTest::newRow("plain text over a selection and a caret")
            << "" << QByteArray() << "XY" << plainType << "0-3 7" << true << true << "XY defXY"
            << "2 8";
        QTest::newRow("rich text")
            << "text/rtf" << kRedRtf << "" << rtfType << "4-7" << true << true << "abc RICH"
            << "8";
        QTest::newRow("rich text offered as application/rtf")
            << "application/rtf" << kRedRtf << "" << rtfType << "4-7" << true << true << "abc RICH"
            << "8";
        QTest::newRow("rich text offered as text/richtext")
            << "text/richtext" << kRedRtf << "" << rtfType << "4-7" << true << true << "abc RICH"
            << "8";
        QTest::newRow("rich text that is not RTF") << "text/rtf" << QByteArray("<b>no</b>") << ""
                                                   << rtfType << "4-7" << true << false << "abc def"
                                                   << "4-7";
        // Reading takes the type it is asked for and does not draw plain text out of the rich
        // data. Choosing another type is left to the caller, as paste() does further down.
        QTest::newRow("plain asked, only rich offered")
            << "text/rtf" << kRedRtf << QString() << plainType << "4-7" << true << false
            << "abc def"
            << "4-7";
        QTest::newRow("an unknown type") << "" << QByteArray() << "P"
                                         << "image/png"
                                         << "4-7" << true << false << "abc def"
                                         << "4-7";
        QTest::newRow("a read-only view takes nothing")
            << "" << QByteArray() << "P" << plainType << "4-7" << false << false << "abc def"
            << "4-7";
        QTest::newRow("a read-only view takes no rich text")
            << "text/rtf" << kRedRtf << "" << rtfType << "4-7" << false << false << "abc def"
            << "4-7";
        // An empty selection string leaves the view with no range at all, not even a caret. The
        // call must then report failure and not fall back to some default place.
        QTest::newRow("nowhere to put it")
            << "" << QByteArray() << "P" << plainType << "" << true << false << "abc def"
            << "";
    }

    void read()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(QString, plain);
        QFETCH(QString, type);
        QFETCH(QString, selection);
        QFETCH(bool, editable);
        QFETCH(bool, result);
        QFETCH(QString, text);
        QFETCH(QString, after);
        platform::ui::RecordingClipboard board;
        board.setMimeData(offer(format, data, plain));
        ShownView v(QStringLiteral("abc def"));
        v.view.setIsEditable(editable);
        select(v.view, selection);
        // The result alone would not show a partial change, so text and selection are compared
        // after failures as well.
        QCOMPARE(v.view.readSelectionFromPasteboard(board, type), result);
        QCOMPARE(v.text(), text);
        QCOMPARE(selections(v.view), after);
    }

    void readRichTextKeepsItsAttributes()
    {
        platform::ui::RecordingClipboard board;
        board.setMimeData(offer(QStringLiteral("text/rtf"), kRedRtf));
        ShownView v(QStringLiteral("abc "));
        select(v.view, QStringLiteral("4"));
        QVERIFY(v.view.readSelectionFromPasteboard(board, EdTextView::richTextPasteboardType()));
        // The four letters went in at 4 and fill [4, 8), so offset 5 lies inside the pasted run
        // and away from its edges.
        const Attributes pasted = v.view.textContentStorage()->textStorage().attributes(5);
        QCOMPARE(pasted.value(Attr::ForegroundColor).value<QColor>(), QColor(200, 0, 0));
        const QFont font = pasted.value(Attr::Font).value<QFont>();
        QCOMPARE(font.family(), QStringLiteral("Serif"));
        QVERIFY(font.bold());
    }

    void readIsOneUndoStep()
    {
        platform::ui::RecordingClipboard board;
        board.setText(QStringLiteral("P"));
        ShownView v(QStringLiteral("abc def"));
        // One caret and one range, so the paste makes two separate changes. A single undo must
        // take both back, the inserted "P" as well as the replaced "def".
        select(v.view, QStringLiteral("0 4-7"));
        QVERIFY(v.view.readSelectionFromPasteboard(board, EdTextView::plainTextPasteboardType()));
        QCOMPARE(v.text(), QStringLiteral("Pabc P"));
        v.view.undo();
        QCOMPARE(v.text(), QStringLiteral("abc def"));
    }

    void pastingAsksForConsent_data()
    {
        // Rich and plain pasting share the same expectations: if both sides agree, X goes in at
        // both carets, and if either refuses, the document stays whole, without a change at just
        // one of them.
        QTest::addColumn<bool>("delegateAgrees");
        QTest::addColumn<bool>("pluginAgrees");
        QTest::addColumn<bool>("plainText");
        QTest::addColumn<QString>("after");
        QTest::newRow("both agree") << true << true << false << "XabcX";
        QTest::newRow("the delegate refuses") << false << true << false << "abc";
        QTest::newRow("a plugin refuses") << true << false << false << "abc";
        QTest::newRow("as plain text, both agree") << true << true << true << "XabcX";
        QTest::newRow("as plain text, the delegate refuses") << false << true << true << "abc";
        QTest::newRow("as plain text, a plugin refuses") << true << false << true << "abc";
    }

    void pastingAsksForConsent()
    {
        QFETCH(bool, delegateAgrees);
        QFETCH(bool, pluginAgrees);
        QFETCH(bool, plainText);
        QFETCH(QString, after);
        platform::ui::RecordingClipboard board;
        // The same X is offered in both formats, so whichever format the key press leads to, the
        // inserted text and the recorded question are the same.
        board.setMimeData(offer(QStringLiteral("text/rtf"), QByteArrayLiteral("{\\rtf1\\ansi X}"),
                                QStringLiteral("X")));
        ShownView v(QStringLiteral("abc"));
        ConsentDelegate delegate;
        delegate.answer = delegateAgrees;
        v.view.setDelegate(&delegate);
        auto plugin = std::make_shared<ConsentPlugin>();
        plugin->answer = pluginAgrees;
        v.view.addPlugin(plugin);
        select(v.view, QStringLiteral("0 3"));
        // Pasted with the keyboard, at two carets: consent for each, before any change.
        QTest::keyClick(&v.view, Qt::Key_V,
                        plainText ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QCOMPARE(v.text(), after);
        // value(0) gives an empty string if nothing was asked, so a missing question fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(delegate.asked.value(0), QStringLiteral("0-0:X"));
        // The delegate comes first, and its refusal ends the asking: the plugin must have been
        // asked in just those rows in which the delegate agreed.
        QCOMPARE(plugin->asked > 0, delegateAgrees);
        // A refused paste must not leave an empty step behind that the user could undo.
        QCOMPARE(v.view.undoManager()->canUndo(), after != QStringLiteral("abc"));
    }

    void pasteFallsBackToPlainTextWhenRichTextIsDamaged()
    {
        platform::ui::RecordingClipboard board;
        // The rich format is present but cannot be read. The paste has to go on to the plain text
        // then, and not stop at the first format it finds.
        board.setMimeData(offer(QStringLiteral("text/rtf"), "not rtf", QStringLiteral("plain")));
        ShownView v(QStringLiteral("abc"));
        select(v.view, QStringLiteral("3"));
        v.view.paste();
        QCOMPARE(v.text(), QStringLiteral("abcplain"));
    }

    void pasteIsEnabledForRichTextAlone()
    {
        platform::ui::RecordingClipboard board;
        // No plain text is offered here, so both the enabling of the command and the paste have to
        // recognise rich text under its other name.
        board.setMimeData(offer(QStringLiteral("application/rtf"), kRedRtf));
        ShownView v(QStringLiteral("abc"));
        QVERIFY(v.view.validateCommand(QStringLiteral("paste:")));
        v.view.paste();
        QCOMPARE(v.text(), QStringLiteral("RICHabc"));
    }

    // ---- Between editors, and to a plain line edit, through the real clipboard ----------------

    void richTextTravelsBetweenEditors()
    {
        // Removes what another program or an earlier test left there, so that the paste cannot
        // succeed with old content.
        QGuiApplication::clipboard()->clear();
        ShownView from;
        const Attributes plain = from.view.typingAttributes();
        from.view.setAttributedText(mixedText(plain));
        select(from.view, QStringLiteral("0-16"));
        QTest::keyClick(&from.view, Qt::Key_C, Qt::ControlModifier);
        // The object belongs to the clipboard and may go away with the next change to it, so it is
        // examined here, before anything else happens.
        const QMimeData *offered = QGuiApplication::clipboard()->mimeData();
        QVERIFY(offered->hasFormat(QStringLiteral("text/rtf")));
        QCOMPARE(offered->text(), QStringLiteral("plain RICH plain"));

        ShownView to(QStringLiteral("[]"));
        select(to.view, QStringLiteral("1"));
        QTest::keyClick(&to.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(to.text(), QStringLiteral("[plain RICH plain]"));
        const textkit::TextStorage &storage = to.view.textContentStorage()->textStorage();
        // The paste starts at 1, behind the bracket, which moves "RICH" from [6, 10) to [7, 11).
        // Offset 8 is inside it, and offset 2, used below, is inside the first "plain".
        const QFont rich = storage.attributes(8).value(Attr::Font).value<QFont>();
        QCOMPARE(rich.family(), boldSerif().family());
        QCOMPARE(rich.pointSizeF(), boldSerif().pointSizeF());
        QVERIFY(rich.bold());
        QCOMPARE(storage.attributes(8).value(Attr::ForegroundColor).value<QColor>(),
                 QColor(200, 0, 0));
        QVERIFY(!storage.attributes(2).value(Attr::Font).value<QFont>().bold());
    }

    void pasteAndMatchStyleTakesTheTypingAttributes()
    {
        QGuiApplication::clipboard()->clear();
        ShownView from;
        from.view.setAttributedText(mixedText(from.view.typingAttributes()));
        // Just the bold red word is copied, so a font or colour that came along would show in all
        // of the pasted text.
        select(from.view, QStringLiteral("6-10"));
        from.view.copy();

        ShownView to(QStringLiteral("x"));
        select(to.view, QStringLiteral("1"));
        to.view.pasteAsPlainText();
        QCOMPARE(to.text(), QStringLiteral("xRICH"));
        const Attributes pasted = to.view.textContentStorage()->textStorage().attributes(2);
        QCOMPARE(pasted.value(Attr::Font).value<QFont>(), to.view.font());
        // Typed text may have a colour of its own or none; either will do, provided it is not the
        // red of the source.
        QVERIFY(!pasted.contains(Attr::ForegroundColor) ||
                pasted.value(Attr::ForegroundColor).value<QColor>() != QColor(200, 0, 0));
    }

    void plainTextTravelsToAndFromALineEdit()
    {
        QGuiApplication::clipboard()->clear();
        ShownView editor;
        editor.view.setAttributedText(mixedText(editor.view.typingAttributes()));
        select(editor.view, QStringLiteral("0-5 6-10"));
        // Cutting [0, 5) and [6, 10) leaves the blank between the words and the whole last piece "
        // plain", hence the two blanks at the start of the expected text.
        editor.view.cut();
        QCOMPARE(editor.text(), QStringLiteral("  plain"));

        QLineEdit line;
        line.show();
        line.paste();
        // A line edit shows the line feed between the two pieces as a blank.
        QCOMPARE(line.text().remove(QRegularExpression(QStringLiteral("\\s"))),
                 QStringLiteral("plainRICH"));

        // Plain text that looks like markup: it has to arrive letter for letter and not be
        // interpreted on the way in.
        line.setText(QStringLiteral("<svg/>"));
        line.selectAll();
        line.copy();
        select(editor.view, QStringLiteral("0"));
        editor.view.paste();
        QCOMPARE(editor.text(), QStringLiteral("<svg/>  plain"));
    }

    // ---- Services ------------------------------------------------------------------------------

    void services_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("receive");
        QTest::addColumn<bool>("answersItself");
        // An empty cell stands for a direction the service does not use.
        QTest::newRow("returns text into an editable view") << "1" << true << ""
                                                            << "text/plain" << true;
        QTest::newRow("sends selected text and takes it back") << "0-2" << true << "text/plain"
                                                               << "text/rtf" << true;
        QTest::newRow("sends selected text, asks nothing back") << "0-2" << false << "text/plain"
                                                                << "" << true;
        QTest::newRow("sends without selected text, takes back") << "1" << true << "text/plain"
                                                                 << "text/plain" << false;
        QTest::newRow("sends, but the view cannot take back") << "0-2" << false << "text/plain"
                                                              << "text/plain" << false;
        QTest::newRow("sends a type the view has not") << "0-2" << true << "image/png"
                                                       << "" << false;
        QTest::newRow("asks nothing of either side") << "1" << false << ""
                                                     << "" << true;
    }

    void services()
    {
        QFETCH(QString, selection);
        QFETCH(bool, editable);
        QFETCH(QString, send);
        QFETCH(QString, receive);
        QFETCH(bool, answersItself);
        // Tells a direction that is not used from one with a type: an empty cell becomes nullopt,
        // not an optional holding an empty string.
        const auto optional = [](const QString &type) {
            return type.isEmpty() ? std::nullopt : std::optional<QString>(type);
        };
        // The views are nested because a request the inner one cannot meet is passed on to its
        // parent. The outer view owns the inner one, so the inner one is not deleted here.
        EdTextView outer;
        auto *inner = new EdTextView(&outer);
        inner->setText(QStringLiteral("abc"));
        inner->setIsEditable(editable);
        select(*inner, selection);
        // The outer view has no selected text and cannot take anything back either.
        outer.setIsEditable(false);
        QObject *answer = inner->validRequestor(optional(send), optional(receive));
        if (answersItself)
            QCOMPARE(answer, static_cast<QObject *>(inner));
        else
            QCOMPARE(answer, nullptr);
        // The enclosing view answers for what the inner one cannot do.
        outer.setIsEditable(true);
        outer.setText(QStringLiteral("xyz"));
        select(outer, QStringLiteral("0-3"));
        // With text selected and editing allowed, the outer view can now both send and take back.
        // Rows the inner view could not meet, such as sending from a mere caret, must now give the
        // outer one. The image type stays unanswered, as neither view can supply it, and where the
        // inner view could answer it still comes first.
        QCOMPARE(inner->validRequestor(optional(send), optional(receive)),
                 answersItself                        ? static_cast<QObject *>(inner)
                 : send == QLatin1String("image/png") ? nullptr
                                                      : static_cast<QObject *>(&outer));
    }

private:
    // A member and not a local of initTestCase(), because the directory is deleted along with the
    // object and has to last for the whole run.
    QTemporaryDir m_home;
};

QTEST_MAIN(TestEdTextViewPasteboard)
#include "tst_edtextviewpasteboard.moc"
