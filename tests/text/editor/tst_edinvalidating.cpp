/*
 * Checks that an EdInvalidating value reports its listed kinds to the target, in order, when set
 * changes it, and stays quiet otherwise.
 */
#include "text/editor/EdInvalidating.h"

#include <QList>
#include <QtTest>

using namespace editor;

namespace {
// Keeps the kinds in the order they arrive, so order, repeats and silence can all be compared.
struct Recorder : EdInvalidationTarget
{
    QList<EdInvalidation> calls;
    void invalidate(EdInvalidation kind) override { calls.append(kind); }
};
} // namespace

class TestEdInvalidating : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeRunsKindsInOrder()
    {
        Recorder target;
        EdInvalidating<bool> editable(
            true, {EdInvalidation::InsertionPoint, EdInvalidation::CursorRects});
        QVERIFY(editable.set(target, false));
        QCOMPARE(target.calls, QList<EdInvalidation>(
                                   {EdInvalidation::InsertionPoint, EdInvalidation::CursorRects}));
        QCOMPARE(editable.get(), false);
    }

    void sameValueRunsNothing()
    {
        Recorder target;
        EdInvalidating<int> value(3, {EdInvalidation::Display});
        QVERIFY(!value.set(target, 3));
        QVERIFY(target.calls.isEmpty());
    }

    void silentSetRunsNothing()
    {
        Recorder target;
        EdInvalidating<int> value(3, {EdInvalidation::Display, EdInvalidation::LayoutViewport});
        // No target is passed here, so the new value is stored without anyone being told.
        value.setSilently(4);
        QCOMPARE(value.get(), 4);
        QVERIFY(target.calls.isEmpty());
    }
};

// Nothing here draws or shows a widget, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestEdInvalidating)
#include "tst_edinvalidating.moc"
