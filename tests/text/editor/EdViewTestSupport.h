#pragma once

// What the editor view's tests share: a shown view, waiting for it to settle, and selections
// written as text ("0-3 5" is a selection of 0 to 3 and a caret at 5).

#include "text/editor/EdTextView.h"

#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QtTest>

namespace edtest {

/// Gives the test its own home and settings folder, so that the kill ring size and the other
/// user defaults the view reads come from a fresh store.
inline void useHome(const QTemporaryDir &home)
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
}

/// Runs the view's pending layout passes until none is owed.
inline void settle(editor::EdTextView &view)
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
        view.layoutIfNeeded();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!view.needsLayout(), 5000);
}

/// The selections as text: each selection's ranges as "start-end", a caret as its offset;
/// selections apart by a blank, ranges of one selection by a comma.
inline QString selections(const editor::EdTextView &view)
{
    QStringList out;
    for (const textkit::TextSelection &s : view.textLayoutManager()->textSelections()) {
        QStringList ranges;
        for (const textkit::TextRange &r : s.textRanges()) {
            ranges
                << (r.isEmpty()
                        ? QString::number(r.location.offset)
                        : QStringLiteral("%1-%2").arg(r.location.offset).arg(r.endLocation.offset));
        }
        out << ranges.join(QLatin1Char(','));
    }
    return out.join(QLatin1Char(' '));
}

/// Sets the selections from text written as `selections()` writes it.
inline void select(editor::EdTextView &view, const QString &spec)
{
    QList<textkit::TextSelection> list;
    for (const QString &selection : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QList<textkit::TextRange> ranges;
        for (const QString &range : selection.split(QLatin1Char(','))) {
            const QStringList ends = range.split(QLatin1Char('-'));
            const qsizetype start = ends.first().toLongLong();
            const qsizetype end = ends.size() > 1 ? ends.last().toLongLong() : start;
            ranges << textkit::TextRange::fromOffsets(start, end);
        }
        list << textkit::TextSelection(ranges, textkit::TextSelection::Affinity::Downstream,
                                       textkit::TextSelection::Granularity::Character);
    }
    view.textLayoutManager()->setTextSelections(list);
}

/// The point in the viewport just right of the caret position at @p offset, mid-line.
inline QPointF pointAt(editor::EdTextView &view, qsizetype offset)
{
    const std::optional<QRectF> caret =
        view.textLayoutManager()->caretRect(textkit::TextLocation(offset));
    if (!caret)
        return QPointF();
    const QRectF visible = view.visibleRect();
    return QPointF(caret->x() - visible.x() + 1, caret->center().y() - visible.y());
}

/// The middle of the character at @p offset, in the viewport.
inline QPointF middleOf(editor::EdTextView &view, qsizetype offset)
{
    const QPointF a = pointAt(view, offset);
    const QPointF b = pointAt(view, offset + 1);
    return QPointF((a.x() + b.x()) / 2, a.y());
}

/// Whether @p at lies between two characters (grapheme clusters) of @p text, as Unicode's rules
/// say; its ends count. Qt's boundary finder says, but for two faults of its own: it takes the
/// middle of a surrogate pair for a boundary now and then, and after an emoji it pairs the halves
/// of flags one late (Unicode pairs them from the first half of their run).
inline bool isCharacterBoundary(const QString &text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return at == 0 || at == text.size();
    if (text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        return false;
    const auto isFlagHalf = [&](qsizetype i) {
        return i >= 0 && i + 1 < text.size() && text.at(i).unicode() == 0xD83C &&
               text.at(i + 1).unicode() >= 0xDDE6 && text.at(i + 1).unicode() <= 0xDDFF;
    };
    if (isFlagHalf(at - 2) && isFlagHalf(at)) {
        qsizetype start = at - 2;
        while (isFlagHalf(start - 2))
            start -= 2;
        return (at - start) % 4 == 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(int(at));
    return finder.isAtBoundary();
}

/// A shown view of a fixed size, in a known monospace font, with the text set.
struct ShownView
{
    explicit ShownView(const QString &text = QString(), QSize size = QSize(400, 300))
    {
        view.resize(size);
        view.setFont(QFont(QStringLiteral("Monospace"), 12));
        view.setText(text);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the view was not exposed");
        settle(view);
    }
    QString text() const { return view.text().value_or(QString()); }
    editor::EdTextView view;
};

} // namespace edtest
