/*
 * Pins down the exact text that Optimizer::formatOutput builds from a map of results and a
 * profile. A row of format_data describes its layout with a Shape, profileOf turns that into a
 * Profile, and format() compares the output with the row's expected string. Many rows start from
 * fullyWrapped and change one or two fields, so the effect of a single setting can be read against
 * the worked example. The cap on the indentation width is checked apart from the table, because
 * its expected text is computed rather than spelled out.
 */
#include "app/core/Optimizer.h"

#include <QTest>

namespace {

using Results = Optimizer::ResultMap;

// The layout choices a row can vary. Shape{} stands for plain concatenation: no wrappers and no
// line breaks. The affixes are optional because an absent one and an empty one lead to different
// output.
struct Shape
{
    bool pretty = false;
    bool together = false;
    IndentationStyle style = IndentationStyle::Tabs;
    qint64 width = 4;
    bool wrapOutput = false;
    std::optional<QString> outerPrefix;
    std::optional<QString> outerSuffix;
    bool wrapIndividual = false;
    std::optional<QString> itemPrefix;
    std::optional<QString> itemSuffix;
};

// Starts from the default profile so that fields outside Shape hold valid values, then overrides
// each layout field, including those a row leaves at Shape's own defaults.
Profile profileOf(const Shape &s)
{
    Profile p = Profile::makeDefault();
    p.mode = OperationMode::Text;
    p.prettyPrint = s.pretty;
    p.keepItemAndWrapperTogether = s.together;
    p.indentationStyle = s.style;
    p.indentationWidth = s.width;
    p.wrapOutput = s.wrapOutput;
    p.wrapOutputPrefix = s.outerPrefix;
    p.wrapOutputSuffix = s.outerSuffix;
    p.wrapIndividual = s.wrapIndividual;
    p.wrapIndividualPrefix = s.itemPrefix;
    p.wrapIndividualSuffix = s.itemSuffix;
    return p;
}

// Outer affixes are upper case and item affixes lower case, so a swapped or misplaced one is
// visible in the expected string.
Shape fullyWrapped(bool pretty, bool together)
{
    Shape s;
    s.pretty = pretty;
    s.together = together;
    s.wrapOutput = true;
    s.outerPrefix = QStringLiteral("P");
    s.outerSuffix = QStringLiteral("Q");
    s.wrapIndividual = true;
    s.itemPrefix = QStringLiteral("p");
    s.itemSuffix = QStringLiteral("q");
    return s;
}

// Puts CRLF between the parts and none at the end: {"A", "B"} gives "A\r\nB". A wanted trailing
// break therefore needs an empty last part.
QString lines(const QStringList &parts)
{
    return parts.join(QStringLiteral("\r\n"));
}

const Results twoItems{{0, QStringLiteral("A")}, {1, QStringLiteral("B")}};

} // namespace

// The macro specializes a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Results)

class TestOutputFormatter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<Results>("results");
        QTest::addColumn<QString>("expected");

        // Three levels of depth: outer affixes at 0, item affixes at 1, item text at 2.
        QTest::newRow("worked example, pretty, tabs")
            << profileOf(fullyWrapped(true, false)) << twoItems
            << lines({"P", "\tp", "\t\tA", "\tq", "\tp", "\t\tB", "\tq", "Q"});
        // Item affixes and text share one line, so the text takes the affixes' single tab instead
        // of its own two.
        QTest::newRow("worked example, keep item and wrapper together")
            << profileOf(fullyWrapped(true, true)) << twoItems
            << lines({"P", "\tpAq", "\tpBq", "Q"});
        QTest::newRow("worked example, not pretty")
            << profileOf(fullyWrapped(false, false)) << twoItems << QStringLiteral("PpAqpBqQ");

        QTest::newRow("empty results, no wrapper") << profileOf(Shape{}) << Results{} << QString();
        // The empty body still takes a line between the outer affixes, giving "P\r\n\r\nQ".
        QTest::newRow("empty results, outer wrapper, pretty")
            << profileOf(fullyWrapped(true, false)) << Results{} << lines({"P", "", "Q"});
        QTest::newRow("empty results, outer wrapper, not pretty")
            << profileOf(fullyWrapped(false, false)) << Results{} << QStringLiteral("PQ");

        // A null string keeps its place in the output: its line holds the two tabs of indentation
        // and nothing else.
        QTest::newRow("failed file's empty text is still wrapped")
            << profileOf(fullyWrapped(true, false))
            << Results{{0, QStringLiteral("A")}, {1, QString()}}
            << lines({"P", "\tp", "\t\tA", "\tq", "\tp", "\t\t", "\tq", "Q"});

        {
            // With the suffix absent, the outer prefix is left out as well. The item text moves
            // from two tabs to one, while p and q keep their one tab.
            Shape s = fullyWrapped(true, false);
            s.outerSuffix.reset();
            QTest::newRow("outer prefix without suffix, with item wrapper")
                << profileOf(s) << twoItems << lines({"\tp", "\tA", "\tq", "\tp", "\tB", "\tq"});
            // With no wrapper in effect at all, only the break between the items remains.
            s.wrapIndividual = false;
            QTest::newRow("outer prefix without suffix, no item wrapper")
                << profileOf(s) << twoItems << lines({"A", "B"});
        }
        {
            // The flag decides, not the stored affixes: p and q are still set but must not appear,
            // and the text sits one level deep.
            Shape s = fullyWrapped(true, false);
            s.wrapIndividual = false;
            QTest::newRow("item prefix and suffix stored but flag off, pretty")
                << profileOf(s) << twoItems << lines({"P", "\tA", "\tB", "Q"});
            s.pretty = false;
            QTest::newRow("item prefix and suffix stored but flag off, not pretty")
                << profileOf(s) << twoItems << QStringLiteral("PABQ");
        }
        {
            // Turning the outer wrapper off leaves the incomplete item wrapper as the only
            // candidate, so a stray p in the output could come from nowhere else.
            Shape s = fullyWrapped(true, false);
            s.wrapOutput = false;
            s.itemSuffix.reset();
            QTest::newRow("item prefix without suffix: no item is wrapped")
                << profileOf(s) << twoItems << lines({"A", "B"});
        }
        {
            Shape s = fullyWrapped(true, false);
            s.style = IndentationStyle::Spaces;
            s.width = 0;
            QTest::newRow("spaces of width 0: breaks without indentation")
                << profileOf(s) << twoItems << lines({"P", "p", "A", "q", "p", "B", "q", "Q"});
            // Two spaces per level: the affixes at level 1 get 2, the text at level 2 gets 4.
            s.width = 2;
            QTest::newRow("spaces of width 2")
                << profileOf(s) << twoItems
                << lines({"P", "  p", "    A", "  q", "  p", "    B", "  q", "Q"});
            s.width = -5;
            QTest::newRow("negative width counts as 0")
                << profileOf(s) << twoItems << lines({"P", "p", "A", "q", "p", "B", "q", "Q"});
        }
        {
            // The width counts for spaces only; with tabs it must not multiply the indentation.
            Shape s = fullyWrapped(true, false);
            s.width = 8;
            QTest::newRow("tabs of width 8: one tab per level")
                << profileOf(s) << Results{{0, QStringLiteral("A")}}
                << lines({"P", "\tp", "\t\tA", "\tq", "Q"});
        }
        {
            Shape s;
            s.pretty = true;
            s.style = IndentationStyle::Spaces;
            QTest::newRow("pretty without wrappers: items on lines of their own")
                << profileOf(s) << twoItems << lines({"A", "B"});
            // This row uses the worked example's profile, not s. The bare \n inside the text is
            // neither turned into CRLF nor followed by indentation.
            QTest::newRow("multi-line text is indented before its first line only")
                << profileOf(fullyWrapped(true, false)) << Results{{0, QStringLiteral("x\ny")}}
                << lines({"P", "\tp", "\t\tx\ny", "\tq", "Q"});
        }
        {
            Shape s = fullyWrapped(false, false);
            s.style = IndentationStyle::Spaces;
            s.width = 7;
            QTest::newRow("not pretty adds no indentation whatever the width")
                << profileOf(s) << twoItems << QStringLiteral("PpAqpBqQ");
        }
        // The keys give the order, so results may be entered in whatever order they finish.
        QTest::newRow("positions out of order come out in order")
            << profileOf(Shape{})
            << Results{{2, QStringLiteral("c")}, {0, QStringLiteral("a")}, {1, QStringLiteral("b")}}
            << QStringLiteral("abc");
        QTest::newRow("text is not trimmed")
            << profileOf(Shape{}) << Results{{0, QStringLiteral(" a \n")}}
            << QStringLiteral(" a \n");
        {
            // QString() here is a present optional holding an empty string. The wrapper stays in
            // effect, so the output begins and ends with a line break and the item keeps its
            // depth.
            Shape s = fullyWrapped(true, false);
            s.outerPrefix = QString();
            s.outerSuffix = QString();
            QTest::newRow("empty outer prefix and suffix count as present")
                << profileOf(s) << Results{{0, QStringLiteral("A")}}
                << lines({"", "\tp", "\t\tA", "\tq", ""});
        }
    }

    void format()
    {
        QFETCH(Profile, profile);
        QFETCH(Results, results);
        QFETCH(QString, expected);
        QCOMPARE(Optimizer::formatOutput(results, profile), expected);
    }

    // Asks for the largest 64-bit width, which could not be allocated as a string; the formatter
    // has to limit it before building the indentation.
    void absurdWidthIsCapped()
    {
        Shape s = fullyWrapped(true, false);
        s.style = IndentationStyle::Spaces;
        s.width = std::numeric_limits<qint64>::max();
        const QString out =
            Optimizer::formatOutput(Results{{0, QStringLiteral("A")}}, profileOf(s));
        // The cap is 1000 spaces per level, not per line: the affixes get 1000 and the text at
        // level 2 gets 2000.
        const QString unit(1000, u' ');
        QCOMPARE(out, lines({"P", unit + "p", unit + unit + "A", unit + "q", "Q"}));
        // The stored run of spaces is also built with tabs, so it must be capped there too.
        s.style = IndentationStyle::Tabs;
        QCOMPARE(Optimizer::formatOutput(Results{{0, QStringLiteral("A")}}, profileOf(s)),
                 lines({"P", "\tp", "\t\tA", "\tq", "Q"}));
    }
};

QTEST_GUILESS_MAIN(TestOutputFormatter)
#include "tst_outputformatter.moc"
