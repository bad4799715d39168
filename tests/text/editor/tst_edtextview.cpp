/*
 * Exercises EdTextView from outside: its flags, selection, plugins, change callbacks, undo, fonts
 * and the swapping of its layout and content managers. A typical test builds a fresh view, edits
 * it and compares the text, the selection or a log of callbacks. The recording helpers append to a
 * string list owned by the test, so one comparison checks both the order and the number of calls.
 * For a text edit that order runs from consent through the will and did callbacks to the change
 * observers, the charactersDidChange signal and last the undo registration. The temporary home
 * directory is installed before the first test and shared by the whole run.
 */
#include "EdViewTestSupport.h"

#include "text/editor/EdInsertionPointView.h"
#include "text/editor/EdOverlayViews.h"
#include "text/editor/EdTextLayoutFragment.h"
#include "text/editor/EdTextView.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "text/common/CoalescingUndoManager.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace editor;
using textkit::AttributedString;
using textkit::CharRange;
using textkit::TextLocation;
using textkit::TextRange;

namespace {

// Has its own Q_OBJECT, so qobject_cast can tell it from a plain EdTextView, and inherits the
// constructors so that the view's factory template can build it.
class SubclassedView : public EdTextView
{
    Q_OBJECT
public:
    using EdTextView::EdTextView;
};

// Logs each callback and answers the consent question with a preset value. The log pointer is used
// without a check, so it must be set before the first edit. The tests declare the delegate ahead
// of the view, which makes it outlive the view.
struct RecordingDelegate : EdTextViewDelegate
{
    QStringList *log = nullptr;
    bool consent = true;
    void textViewWillChangeText(const EdNotification &) override
    {
        *log << QStringLiteral("delegate will-notification");
    }
    void textViewDidChangeText(const EdNotification &) override
    {
        *log << QStringLiteral("delegate did-notification");
    }
    // The question is logged before it is answered, so a refused edit still leaves this line in
    // the log.
    bool shouldChangeText(EdTextView *, const TextRange &, const std::optional<QString> &) override
    {
        *log << QStringLiteral("delegate should");
        return consent;
    }
    void willChangeText(EdTextView *, const TextRange &, const QString &) override
    {
        *log << QStringLiteral("delegate will");
    }
    void didChangeText(EdTextView *, const TextRange &, const QString &) override
    {
        *log << QStringLiteral("delegate did");
    }
};

// Counts its set-ups and logs the events it subscribes to. The handlers capture this and use the
// log pointer unchecked, so the plugin must stay alive and have its log set before events arrive.
struct RecordingPlugin : EdPlugin
{
    QStringList *log = nullptr;
    bool consent = true;
    int setUpCount = 0;
    void setUp(const EdPluginContext &context) override
    {
        ++setUpCount;
        // The handlers are registered as will, did, should, yet the tests expect should first: the
        // view decides the order of the calls, not the order of registration.
        context.events
            ->onWillChangeText([this](const TextRange &) { *log << QStringLiteral("plugin will"); })
            .onDidChangeText([this](const TextRange &, const QString &) {
                *log << QStringLiteral("plugin did");
            })
            .shouldChangeText([this](const TextRange &, const std::optional<QString> &) {
                *log << QStringLiteral("plugin should");
                return consent;
            });
    }
};

// Takes a start and an end, whereas CharRange takes a location and a length: range(1, 3) covers
// the same two characters as CharRange{1, 2}.
TextRange range(qsizetype start, qsizetype end)
{
    return TextRange::fromOffsets(start, end);
}

// An empty view reports no text at all rather than an empty string, so this maps that case to an
// empty string for comparisons.
QString textOf(const EdTextView &view)
{
    return view.text().value_or(QString());
}

/// Writes down every change it hears of, with the text as the view had it then.
struct ChangeRecorder : EdTextChangeObserver
{
    QStringList *log = nullptr;
    QString name;
    // Produces lines such as "first [1,4)->[1,1) 'ell' now 'ho'". The two texts go into one arg()
    // call, which fills both places in a single pass, so a percent sign in the replaced text
    // cannot be taken for a placeholder.
    void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) override
    {
        *log << QStringLiteral("%1 [%2,%3)->[%4,%5) '%6' now '%7'")
                    .arg(name)
                    .arg(change.replacedRange.location.offset)
                    .arg(change.replacedRange.endLocation.offset)
                    .arg(change.insertedRange.location.offset)
                    .arg(change.insertedRange.endLocation.offset)
                    .arg(change.replacedText, textOf(view));
    }
};

} // namespace

/// One way of editing a view, for tables of edits.
using ViewEdit = std::function<void(editor::EdTextView &)>;
// Lets QTest::addColumn and QFETCH carry the function in a QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ViewEdit)
using SetFont = std::function<void(editor::EdTextView &, const QFont &)>;
Q_DECLARE_METATYPE(SetFont)

class TestEdTextView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot before the others, so views and user defaults created later find the
    // temporary home.
    void initTestCase() { edtest::useHome(m_home); }

    void killRingSizeComesFromTheUserDefaults()
    {
        const auto defaults = platform::UserDefaults::standard();
        // Guards the write below: if the defaults file were not inside the temporary home, the
        // test would stop here before changing the user's real settings.
        QVERIFY(defaults->filePath().startsWith(m_home.path()));
        QVERIFY(defaults->set(platform::PlistValue(qint64(3)), YankingManager::ringSizeKey()));
        // The ring takes its size from the defaults when a view is made. With the key at 3 the
        // buffer has 3 places.
        EdTextView three;
        QCOMPARE(three.yankingManager().buffer().size(), 3);
        // Without the key the size falls back to 1, and the views of later tests do not see the 3.
        defaults->removeObject(YankingManager::ringSizeKey());
        EdTextView one;
        QCOMPARE(one.yankingManager().buffer().size(), 1);
    }

    void freshViewDefaults()
    {
        EdTextView view;
        QCOMPARE(view.isEditable(), true);
        QCOMPARE(view.isSelectable(), true);
        QCOMPARE(view.isRichText(), true);
        QCOMPARE(view.isFieldEditor(), false);
        QCOMPARE(view.importsGraphics(), false);
        QCOMPARE(view.allowsUndo(), true);
        QCOMPARE(view.usesFontPanel(), true);
        QCOMPARE(view.highlightSelectedLine(), false);
        QCOMPARE(view.showsLineNumbers(), false);
        QVERIFY(!view.backgroundColor().has_value());
        // No text is reported as an empty optional, not as an empty string.
        QVERIFY(!view.text().has_value());
        QCOMPARE(view.selectedRange(), (CharRange{0, 0}));
        // The caret is itself a selection of length zero, so a fresh view already holds one.
        QCOMPARE(view.textLayoutManager()->textSelections().size(), 1);
        QCOMPARE(view.typingAttributes(), view.defaultTypingAttributes());
        QCOMPARE(view.typingAttributes().size(), 3);
        QCOMPARE(view.widthTracksTextView(), false);
        QCOMPARE(view.heightTracksTextView(), true);
        QVERIFY(view.ownUndoManager());
        // With no other manager supplied, undoManager() hands out the view's own.
        QCOMPARE(view.undoManager(), view.ownUndoManager());
    }

    void scrollableTextViewMakesTheSubclass()
    {
        // The view comes back without an owner, so the unique_ptr takes charge of deleting it.
        std::unique_ptr<SubclassedView> view(EdTextView::scrollableTextView<SubclassedView>());
        QVERIFY(qobject_cast<SubclassedView *>(view.get()));
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void defaultMenuItems()
    {
        std::unique_ptr<QMenu> menu(EdTextView::defaultMenu());
        QStringList titles;
        // Separators have no title of their own; writing them as a dash makes the comparison check
        // their position too.
        for (QAction *a : menu->actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(titles,
                 QStringList({QStringLiteral("Cut"), QStringLiteral("Copy"),
                              QStringLiteral("Paste"), QStringLiteral("Paste and Match Style"),
                              QStringLiteral("-"), QStringLiteral("Select All")}));
    }

    // Being editable requires being selectable. Switching selection off therefore switches editing
    // off, and switching editing on switches selection on, but switching editing off leaves
    // selection alone.
    void editabilityFlagsFollowEachOther()
    {
        EdTextView view;
        view.setIsSelectable(false);
        QCOMPARE(view.isEditable(), false);
        view.setIsEditable(true);
        QCOMPARE(view.isSelectable(), true);
        view.setIsEditable(false);
        QCOMPARE(view.isSelectable(), true);
    }

    // Each row is a different route to the selection: direct setters, select commands and a
    // movement command by selector. The rule has to hold on each route, not just in one setter.
    void selectionStaysInAViewThatIsNotSelectable_data()
    {
        QTest::addColumn<ViewEdit>("select");
        QTest::newRow("setSelectedTextRange")
            << ViewEdit([](EdTextView &view) { view.setSelectedTextRange(range(1, 3), true); });
        QTest::newRow("setSelectedRange") << ViewEdit([](EdTextView &view) {
            view.setSelectedRange(CharRange{1, 2});
        });
        QTest::newRow("selectAll") << ViewEdit([](EdTextView &view) { view.selectAll(); });
        QTest::newRow("moveRight") << ViewEdit(
            [](EdTextView &view) { view.doCommandBySelector(QStringLiteral("moveRight:")); });
        QTest::newRow("selectWord") << ViewEdit([](EdTextView &view) { view.selectWord(); });
    }

    void selectionStaysInAViewThatIsNotSelectable()
    {
        QFETCH(ViewEdit, select);
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        // The caret must be placed while the view is still selectable, since this call would have
        // no effect afterwards. Position 2 differs from the 0 of a fresh view, so a reset would
        // show up as well.
        view.setSelectedRange(CharRange{2, 0});
        view.setIsSelectable(false);
        select(view);
        QCOMPARE(view.selectedRange(), (CharRange{2, 0}));
    }

    void sizingFlagsShareTheContainer()
    {
        EdTextView view;
        // An unusual size, so that a reset to the default can be told from no change.
        view.textContainer()->setSize(QSizeF(300, 400));
        view.setIsHorizontallyResizable(false); // already off: nothing happens
        QCOMPARE(view.textContainer()->size(), QSizeF(300, 400));
        // Horizontal resizing and width tracking are two names for one flag. A real change of it
        // also gives the container its default size, which is why the repeated false above had to
        // leave 300 by 400 in place.
        view.setIsHorizontallyResizable(true);
        QCOMPARE(view.widthTracksTextView(), true);
        QCOMPARE(view.textContainer()->size(), view.defaultTextContainerSize());
        view.setHeightTracksTextView(false);
        QCOMPARE(view.isVerticallyResizable(), false);
    }

    void replacementCallbackOrder()
    {
        QStringList log;
        RecordingDelegate delegate;
        delegate.log = &log;
        auto plugin = std::make_shared<RecordingPlugin>();
        plugin->log = &log;
        EdTextView view;
        view.setDelegate(&delegate);
        view.addPlugin(plugin);
        // The view is never shown here, so its plugins have to be set up by hand; until then the
        // plugin has not subscribed to anything.
        view.setUpPlugins();
        connect(&view, &EdTextView::textWillChangeNotification, this,
                [&] { log << QStringLiteral("will signal"); });
        connect(&view, &EdTextView::textDidChangeNotification, this,
                [&] { log << QStringLiteral("did signal"); });
        // A location of NotFound means the current selection, so the text goes in at the caret.
        view.insertText(QStringLiteral("a"), CharRange{CharRange::NotFound, 0});
        QCOMPARE(textOf(view), QStringLiteral("a"));
        // Consent is asked first, of the delegate and then of the plugin. Before the edit the
        // notifications precede the direct callbacks, and after it they follow them, so the
        // notifications enclose the callbacks on both sides.
        QCOMPARE(log,
                 QStringList(
                     {QStringLiteral("delegate should"), QStringLiteral("plugin should"),
                      QStringLiteral("will signal"), QStringLiteral("delegate will-notification"),
                      QStringLiteral("delegate will"), QStringLiteral("plugin will"),
                      QStringLiteral("delegate did"), QStringLiteral("plugin did"),
                      QStringLiteral("did signal"), QStringLiteral("delegate did-notification")}));
    }

    // One refusal is enough to stop the edit, whichever side it comes from.
    void vetoes_data()
    {
        QTest::addColumn<bool>("delegateAgrees");
        QTest::addColumn<bool>("pluginAgrees");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both agree") << true << true << QStringLiteral("x");
        QTest::newRow("delegate refuses") << false << true << QString();
        QTest::newRow("plugin refuses") << true << false << QString();
    }
    void vetoes()
    {
        QFETCH(bool, delegateAgrees);
        QFETCH(bool, pluginAgrees);
        QFETCH(QString, expected);
        QStringList log;
        RecordingDelegate delegate;
        delegate.log = &log;
        delegate.consent = delegateAgrees;
        auto plugin = std::make_shared<RecordingPlugin>();
        plugin->log = &log;
        plugin->consent = pluginAgrees;
        EdTextView view;
        view.setDelegate(&delegate);
        view.addPlugin(plugin);
        view.setUpPlugins();
        view.insertText(QStringLiteral("x"), CharRange{CharRange::NotFound, 0});
        QCOMPARE(textOf(view), expected);
        // The plugin is asked only if the delegate has agreed. In the row where the delegate
        // refuses, the log must hold no plugin question.
        QCOMPARE(log.contains(QStringLiteral("plugin should")), delegateAgrees);
    }

    void pluginIsSetUpOnce()
    {
        QStringList log;
        auto plugin = std::make_shared<RecordingPlugin>();
        plugin->log = &log;
        EdTextView view;
        view.addPlugin(plugin);
        // Adding a plugin to a view that is not shown only stores it; showing the view sets it up,
        // and a further setUpPlugins() passes it over.
        QCOMPARE(plugin->setUpCount, 0);
        view.show();
        QCOMPARE(plugin->setUpCount, 1);
        view.setUpPlugins();
        QCOMPARE(plugin->setUpCount, 1);
    }

    void pluginsAreSetUpInOrderOnceTheViewHasAWindow()
    {
        QStringList log;
        struct Ordered : EdPlugin
        {
            QString name;
            QStringList *log = nullptr;
            EdPluginContext context;
            // Runs before setUp, and the value returned here comes back as the coordinator of the
            // set-up context.
            std::any makeCoordinator(const EdPluginCoordinatorContext &c) override
            {
                *log << name + QStringLiteral(" coordinator");
                // The string is wrapped in a QVariant because setUp casts the std::any back to
                // exactly that type; std::any_cast throws on any other.
                return QVariant(name + (c.textView ? QStringLiteral(" of the view") : QString()));
            }
            void setUp(const EdPluginContext &c) override
            {
                context = c;
                *log << name + QStringLiteral(" set up with ") +
                            std::any_cast<QVariant>(c.coordinator).toString();
                // Layout passes may run many times, so only the first one per plugin is logged.
                c.events->onDidLayoutViewport([this](const TextRange &) {
                    if (!log->contains(name + QStringLiteral(" laid out")))
                        *log << name + QStringLiteral(" laid out");
                });
            }
        };
        auto first = std::make_shared<Ordered>();
        first->name = QStringLiteral("first");
        first->log = &log;
        auto second = std::make_shared<Ordered>();
        second->name = QStringLiteral("second");
        second->log = &log;
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        view.addPlugin(first);
        view.addPlugin(second);
        QVERIFY(log.isEmpty());
        // A plugin's entry has no events object until it is set up.
        QVERIFY(!view.plugins()[0].events);
        view.show();
        // Only the first four lines are compared, as showing the view may already have added
        // layout lines after them.
        QCOMPARE(log.mid(0, 4),
                 (QStringList{QStringLiteral("first coordinator"),
                              QStringLiteral("first set up with first of the view"),
                              QStringLiteral("second coordinator"),
                              QStringLiteral("second set up with second of the view")}));
        // Layout may need the event loop, so the check is repeated until the line appears or the
        // time runs out.
        QTRY_VERIFY(log.contains(QStringLiteral("second laid out")));
        QVERIFY(log.indexOf(QStringLiteral("first laid out")) <
                log.indexOf(QStringLiteral("second laid out")));
        // One added later is set up at once, alone.
        log.clear();
        auto third = std::make_shared<Ordered>();
        third->name = QStringLiteral("third");
        third->log = &log;
        view.addPlugin(third);
        QCOMPARE(log, (QStringList{QStringLiteral("third coordinator"),
                                   QStringLiteral("third set up with third of the view")}));
        QCOMPARE(third->context.textView.data(), &view);
    }

    void aPluginAddedDuringSetUpIsSetUpOnceAndEveryPluginOnce_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("added before the view shows") << false;
        QTest::newRow("added to a shown view") << true;
    }

    // Covers both routes to set-up: a hidden view sets up its plugins when shown, a shown one
    // while addPlugin() runs. In each case a plugin joins the list while the view is still setting
    // up the one before it.
    void aPluginAddedDuringSetUpIsSetUpOnceAndEveryPluginOnce()
    {
        QFETCH(bool, shownFirst);
        // Each set-up adds the next plugin, a chain long enough to outgrow the list's storage.
        struct Chaining : EdPlugin
        {
            int depth = 0;
            int setUpCount = 0;
            // Plain pointers for checking only. The plugins stay alive because each holds the next
            // one and the test holds the first.
            QList<Chaining *> *all = nullptr;
            std::shared_ptr<Chaining> next;
            void setUp(const EdPluginContext &context) override
            {
                // Counted before the early return, so a second set-up of the same plugin would be
                // noticed.
                ++setUpCount;
                // The depth ends the chain at 20, and the test on next keeps a repeated set-up
                // from starting another branch.
                if (depth >= 20 || next)
                    return;
                next = std::make_shared<Chaining>();
                next->depth = depth + 1;
                next->all = all;
                all->append(next.get());
                context.textView->addPlugin(next);
            }
        };
        QList<Chaining *> all;
        auto first = std::make_shared<Chaining>();
        first->all = &all;
        all.append(first.get());
        EdTextView view;
        if (shownFirst) {
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
        view.addPlugin(first);
        view.show();
        // Depths 0 to 20 make 21 plugins: the first one and the twenty added during set-up.
        QCOMPARE(all.size(), 21);
        for (const Chaining *plugin : std::as_const(all))
            QCOMPARE(plugin->setUpCount, 1);
        QCOMPARE(view.plugins().size(), std::size_t(21));
        for (const Plugin &entry : view.plugins())
            QVERIFY(entry.events);
    }

    void handlersThatAddPluginsDoNotDisturbTheCallsUnderWay()
    {
        // The first plugin adds forty more from each of its handlers, while the view walks its
        // plugins: those set up before a call are called once, the new ones from the next call.
        struct Adding : EdPlugin
        {
            QStringList *log = nullptr;
            QString name;
            bool adds = false;
            int added = 0;
            EdPluginContext context;
            // Logs the call and, for the one plugin with adds set, joins forty new plugins. Those
            // keep adds false, so the number grows by 40 per call and not without end.
            void record(const QString &kind)
            {
                *log << name + QLatin1Char(' ') + kind;
                for (int i = 0; adds && i < 40; ++i) {
                    auto more = std::make_shared<Adding>();
                    more->log = log;
                    // The number runs on across handlers: should adds p.1 to p.40, will p.41 to
                    // p.80, did p.81 to p.120 and the layout pass p.121 to p.160.
                    more->name = QStringLiteral("p.%1").arg(++added);
                    context.textView->addPlugin(more);
                }
            }
            void setUp(const EdPluginContext &c) override
            {
                context = c;
                c.events->shouldChangeText(
                    [this](const TextRange &, const std::optional<QString> &) {
                        record(QStringLiteral("should"));
                        return true;
                    });
                c.events->onWillChangeText(
                    [this](const TextRange &) { record(QStringLiteral("will")); });
                c.events->onDidChangeText(
                    [this](const TextRange &, const QString &) { record(QStringLiteral("did")); });
                c.events->onDidLayoutViewport(
                    [this](const TextRange &) { record(QStringLiteral("laid out")); });
            }
        };
        QStringList log;
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The view is brought to rest before the plugin joins. The numbers checked below hold only
        // if the plugin's layout handler has not run before the explicit pass at the end.
        edtest::settle(view);
        auto first = std::make_shared<Adding>();
        first->log = &log;
        first->name = QStringLiteral("p");
        first->adds = true;
        view.addPlugin(first);

        // Only p was set up when the question started, so p alone is logged although forty more
        // have joined by the time it returns.
        QVERIFY(view.shouldChangeText(range(0, 0), QStringLiteral("x")));
        QCOMPARE(log, QStringList{QStringLiteral("p should")});
        // This overload does not ask for consent again. The will handlers of p and p.1 to p.40 run
        // while p.41 to p.80 join; those are then heard in did, while p.81 to p.120 join.
        view.replaceCharacters(range(0, 0), AttributedString(QStringLiteral("x")), false);
        QCOMPARE(textOf(view), QStringLiteral("xabc"));
        for (const char *entry :
             {"p will", "p.1 will", "p.40 will", "p did", "p.1 did", "p.41 did", "p.80 did"})
            QCOMPARE(log.count(QString::fromLatin1(entry)), 1);
        QVERIFY(!log.contains(QStringLiteral("p.41 will")));
        QVERIFY(!log.contains(QStringLiteral("p.81 did")));

        log.clear();
        // Marking the layout as stale makes layoutIfNeeded() run one pass. It reaches p.120, the
        // last plugin added by did, but not p.121, which joins during that pass.
        view.setNeedsLayout();
        view.layoutIfNeeded();
        QCOMPARE(log.count(QStringLiteral("p laid out")), 1);
        QCOMPARE(log.count(QStringLiteral("p.120 laid out")), 1);
        QVERIFY(!log.contains(QStringLiteral("p.121 laid out")));
        // The first plugin plus four handler calls of forty each: 1 + 160.
        QCOMPARE(view.plugins().size(), std::size_t(161));
        for (const Plugin &entry : view.plugins())
            QVERIFY(entry.events);
    }

    void pluginsAreTornDownFirstInOrderAndHoldNoView()
    {
        QStringList log;
        struct TearingDown : EdPlugin
        {
            QString name;
            QStringList *log = nullptr;
            EdPluginContext context;
            void setUp(const EdPluginContext &c) override { context = c; }
            // Logs the text as read through the stored context, so the line shows whether the view
            // could still be reached and still had its content at that moment.
            void tearDown() override
            {
                // The view is still whole when its plugins let go of it.
                *log << name + QStringLiteral(" torn down, text ") +
                            (context.textView ? context.textView->text().value_or(QString())
                                              : QStringLiteral("gone"));
            }
        };
        // Keeps the plugins alive after the view is gone, so their contexts can be examined.
        std::vector<std::shared_ptr<TearingDown>> plugins;
        auto view = std::make_unique<EdTextView>();
        view->setText(QStringLiteral("abc"));
        for (const char *name : {"one", "two", "three"}) {
            auto plugin = std::make_shared<TearingDown>();
            plugin->name = QString::fromLatin1(name);
            plugin->log = &log;
            plugins.push_back(plugin);
            view->addPlugin(plugin);
        }
        // The contexts are filled in during set-up, and this view is never shown, so set-up is
        // called directly.
        view->setUpPlugins();
        view.reset();
        QCOMPARE(log, (QStringList{QStringLiteral("one torn down, text abc"),
                                   QStringLiteral("two torn down, text abc"),
                                   QStringLiteral("three torn down, text abc")}));
        // Their contexts did not keep the view.
        for (const auto &plugin : plugins)
            QVERIFY(!plugin->context.textView);
        // Gives queued work a chance to run, so that a second, late tear-down would be caught by
        // the count.
        QCoreApplication::processEvents();
        QCOMPARE(log.size(), 3);
    }

    void undoRestoresAndSelects()
    {
        EdTextView view;
        view.setText(QStringLiteral("0ab1"));
        view.replaceCharacters(range(1, 3), QStringLiteral("xyz"));
        QCOMPARE(textOf(view), QStringLiteral("0xyz1"));
        QVERIFY(view.undoManager()->canUndo());
        // Undo puts "ab" back at offset 1 and selects it, {1, 2}. Redo selects the three
        // characters of "xyz", {1, 3}.
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("0ab1"));
        QCOMPARE(view.selectedRange(), (CharRange{1, 2}));
        view.undoManager()->redo();
        QCOMPARE(textOf(view), QStringLiteral("0xyz1"));
        QCOMPARE(view.selectedRange(), (CharRange{1, 3}));
    }

    void deletionUndoReinserts()
    {
        EdTextView view;
        view.setText(QStringLiteral("hello world"));
        // Replacing with an empty string is a deletion, so the undo step has to keep the removed "
        // world" to put it back.
        view.replaceCharacters(range(5, 11), QString());
        QCOMPARE(textOf(view), QStringLiteral("hello"));
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("hello world"));
    }

    // Each row gives the starting text, an edit and the exact lines the observer must log. An
    // empty list means the edit must not be announced as a change of characters.
    void everyChangePassesTheChangeHook_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<ViewEdit>("edit");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("typing at the caret") << QStringLiteral("ab") << ViewEdit([](EdTextView &v) {
            v.setSelectedTextRange(range(1, 1));
            v.insertText(QStringLiteral("X"), CharRange{CharRange::NotFound, 0});
        }) << QStringList{QStringLiteral("first [1,1)->[1,2) '' now 'aXb'")};
        // Ranges are handled from the last to the first, so a longer replacement does not move
        // those still to come. After [3,4) the text is "a-bXYc" and [1,2) still covers the first
        // dash.
        QTest::newRow("two ranges, last first")
            << QStringLiteral("a-b-c") << ViewEdit([](EdTextView &v) {
                   v.replaceCharacters(QList<TextRange>{range(1, 2), range(3, 4)},
                                       AttributedString(QStringLiteral("XY")), false);
               })
            << QStringList{QStringLiteral("first [3,4)->[3,5) '-' now 'a-bXYc'"),
                           QStringLiteral("first [1,2)->[1,3) '-' now 'aXYbXYc'")};
        QTest::newRow("deletion") << QStringLiteral("hello") << ViewEdit([](EdTextView &v) {
            v.replaceCharacters(range(1, 4), QString());
        }) << QStringList{QStringLiteral("first [1,4)->[1,1) 'ell' now 'ho'")};
        // Undo and redo are reported like ordinary edits, with the old and new text swapped for
        // undo.
        QTest::newRow("undo and redo")
            << QStringLiteral("abc") << ViewEdit([](EdTextView &v) {
                   v.replaceCharacters(range(0, 1), QStringLiteral("Z"));
                   v.undoManager()->undo();
                   v.undoManager()->redo();
               })
            << QStringList{QStringLiteral("first [0,1)->[0,1) 'a' now 'Zbc'"),
                           QStringLiteral("first [0,1)->[0,1) 'Z' now 'abc'"),
                           QStringLiteral("first [0,1)->[0,1) 'a' now 'Zbc'")};
        QTest::newRow("setting the whole text")
            << QStringLiteral("old")
            << ViewEdit([](EdTextView &v) { v.setText(QStringLiteral("brand new")); })
            << QStringList{QStringLiteral("first [0,3)->[0,9) 'old' now 'brand new'")};
        QTest::newRow("attribute edits are not changes")
            << QStringLiteral("abc") << ViewEdit([](EdTextView &v) {
                   v.addAttributes({{textkit::Attr::UnderlineStyle, 1}}, CharRange{0, 3});
               })
            << QStringList{};
        // The range starts inside the three characters but ends at 9. The edit is dropped as a
        // whole, not cut down to what fits.
        QTest::newRow("a range outside the text changes nothing")
            << QStringLiteral("abc") << ViewEdit([](EdTextView &v) {
                   v.replaceCharacters(range(2, 9), AttributedString(QStringLiteral("x")), false);
               })
            << QStringList{};
    }
    void everyChangePassesTheChangeHook()
    {
        QFETCH(QString, before);
        QFETCH(ViewEdit, edit);
        QFETCH(QStringList, heard);
        EdTextView view;
        view.setText(before);
        QStringList log;
        ChangeRecorder recorder;
        recorder.log = &log;
        recorder.name = QStringLiteral("first");
        // The observer joins only after the starting text is set, so that change is not in the
        // log.
        view.addTextChangeObserver(&recorder);
        view.addTextChangeObserver(&recorder); // a second add changes nothing
        QSignalSpy signal(&view, &EdTextView::charactersDidChange);
        edit(view);
        QCOMPARE(log, heard);
        // The signal goes out once for each change the observer hears, including the separate
        // ranges of a single edit.
        QCOMPARE(signal.size(), heard.size());
    }

    void changeHookOrder()
    {
        // Delegate and plugins first, then the observers in the order they came, then the
        // signal; the undo step is registered only after all of them.
        QStringList log;
        RecordingDelegate delegate;
        delegate.log = &log;
        EdTextView view;
        view.setDelegate(&delegate);
        ChangeRecorder first;
        first.log = &log;
        first.name = QStringLiteral("first");
        ChangeRecorder second;
        second.log = &log;
        second.name = QStringLiteral("second");
        view.addTextChangeObserver(&first);
        view.addTextChangeObserver(&second);
        // Logs the length difference and whether undo is available at that moment. Inserting two
        // characters over none gives a delta of 2, and 0 shows that the undo step is not
        // registered yet.
        connect(&view, &EdTextView::charactersDidChange, this, [&](const EdTextChange &change) {
            log << QStringLiteral("signal %1 undo %2")
                       .arg(change.delta())
                       .arg(view.undoManager()->canUndo());
        });
        view.replaceCharacters(range(0, 0), QStringLiteral("ab"));
        QCOMPARE(log, QStringList({QStringLiteral("delegate will-notification"),
                                   QStringLiteral("delegate will"), QStringLiteral("delegate did"),
                                   QStringLiteral("delegate did-notification"),
                                   QStringLiteral("first [0,0)->[0,2) '' now 'ab'"),
                                   QStringLiteral("second [0,0)->[0,2) '' now 'ab'"),
                                   QStringLiteral("signal 2 undo 0")}));
        // Once the edit has returned, the step is there.
        QVERIFY(view.undoManager()->canUndo());
    }

    void changeObserversMayComeAndGo()
    {
        QStringList log;
        EdTextView view;
        // Held by pointer so that the test can destroy it while the view still exists.
        auto later = std::make_unique<ChangeRecorder>();
        later->log = &log;
        later->name = QStringLiteral("later");
        // The first observer removes the second while a change is announced, and an observer
        // that edits the view hears its own edit as a change of its own.
        struct Editing : EdTextChangeObserver
        {
            ChangeRecorder *victim = nullptr;
            QStringList *log = nullptr;
            void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) override
            {
                *log << QStringLiteral("editing heard %1").arg(change.insertedRange.length());
                view.removeTextChangeObserver(victim);
                // Keeps the nested edit from repeating: the single "x" leads to one insertion of
                // "__", whose length of 2 does not lead to another.
                if (change.insertedRange.length() == 1)
                    view.replaceCharacters(range(0, 0), QStringLiteral("__"));
            }
        } editing;
        editing.victim = later.get();
        editing.log = &log;
        view.addTextChangeObserver(&editing);
        view.addTextChangeObserver(later.get());
        // The edit inside the callback is announced before the outer call ends. The second
        // observer hears neither change, because it is removed before its turn comes.
        view.replaceCharacters(range(0, 0), QStringLiteral("x"));
        QCOMPARE(log, QStringList(
                          {QStringLiteral("editing heard 1"), QStringLiteral("editing heard 2")}));
        QCOMPARE(textOf(view), QStringLiteral("__x"));

        // An observer destroyed first is no longer called; a view destroyed first is forgotten.
        view.addTextChangeObserver(later.get());
        // The observer is destroyed without being removed first, so its destruction has to take it
        // off the view's list.
        later.reset();
        log.clear();
        // Two characters again, so the editing observer logs one line and makes no edit of its
        // own.
        view.replaceCharacters(range(0, 0), QStringLiteral("yy"));
        QCOMPARE(log, QStringList({QStringLiteral("editing heard 2")}));
        auto shortLived = std::make_unique<EdTextView>();
        ChangeRecorder outliving;
        outliving.log = &log;
        shortLived->addTextChangeObserver(&outliving);
        // Here the view goes first. The observer is destroyed at the end of the test and must not
        // reach for the view then.
        shortLived.reset();
    }

    void multiRangeEditIsOneUndoStep()
    {
        EdTextView view;
        view.setText(QStringLiteral("a-b-c"));
        // The ranges come unsorted and one is empty, which makes it a pure insertion. The offsets
        // refer to the text before the edit, so "a-b-c" becomes "XYaXYbXYc" whatever order they
        // are given in.
        view.replaceCharacters(QList<TextRange>{range(1, 2), range(3, 4), range(0, 0)},
                               AttributedString(QStringLiteral("XY")), false);
        QCOMPARE(textOf(view), QStringLiteral("XYaXYbXYc"));
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("a-b-c"));
        // Nothing is left to undo after one step, so the three replacements were registered as a
        // single group.
        QVERIFY(!view.undoManager()->canUndo());
        view.undoManager()->redo();
        QCOMPARE(textOf(view), QStringLiteral("XYaXYbXYc"));
    }

    void undoAfterSetTextKeepsTextIntact()
    {
        EdTextView view;
        view.setText(QStringLiteral("first text"));
        view.replaceCharacters(range(0, 5), QStringLiteral("FIRST"));
        // Setting the whole text discards the history. Steps recorded against the old text hold
        // offsets that need not fit the new one.
        view.setText(QStringLiteral("new"));
        QVERIFY(!view.undoManager()->canUndo());
        // Undo on an empty history must do nothing, rather than put pieces of the old text into
        // the new.
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("new"));
    }

    void setStringNoneEmptiesWithoutUndo()
    {
        EdTextView view;
        view.setString(QStringLiteral("abc"));
        // An absent string empties the view, and like setString with a value it leaves no undo
        // step.
        view.setString(std::optional<QString>());
        QVERIFY(!view.text().has_value());
        QVERIFY(!view.undoManager()->canUndo());
    }

    void allowsUndoOffStillNotifies()
    {
        EdTextView view;
        view.setAllowsUndo(false);
        QSignalSpy will(&view, &EdTextView::textWillChangeNotification);
        QSignalSpy did(&view, &EdTextView::textDidChangeNotification);
        view.replaceCharacters(range(0, 0), QStringLiteral("x"));
        QCOMPARE(will.size(), 1);
        QCOMPARE(did.size(), 1);
        // With undo switched off undoManager() returns null, so callers have to check it. The
        // view's own manager still exists but receives no steps.
        QCOMPARE(view.undoManager(), nullptr);
        QVERIFY(!view.ownUndoManager()->canUndo());
    }

    void changeResetsTheKillRing()
    {
        EdTextView view;
        // Puts the ring in the middle of a kill and a yank, so that both pieces of state have
        // something to lose. A change of text must end both.
        view.yankingManager().kill(YankingManager::DeleteAction::DeleteWordForward,
                                   QStringLiteral("w"));
        view.yankingManager().setYanking(true);
        view.replaceCharacters(range(0, 0), QStringLiteral("x"));
        QCOMPARE(view.yankingManager().isYanking(), false);
        QVERIFY(!view.yankingManager().lastDeleteAction().has_value());
    }

    void rangeOutsideTheDocumentChangesNothing()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        QSignalSpy will(&view, &EdTextView::textWillChangeNotification);
        // The range is checked before anything is announced, so the will notification must stay
        // silent too, not only the text unchanged.
        view.replaceCharacters(range(2, 9), QStringLiteral("x"));
        QCOMPARE(textOf(view), QStringLiteral("abc"));
        QCOMPARE(will.size(), 0);
    }

    // The text is "ab" in bold and "cd" in plain. A location takes the attributes of the character
    // before it: 2 reads "b" and is bold, 3 reads "c" and is plain. At 0 nothing comes before, so
    // the first character is used. Locations outside the text are brought back to the nearest end,
    // 40 to 4 and -3 to 0.
    void typingAttributesAtLocation_data()
    {
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<bool>("bold");
        QTest::newRow("document start takes the first character") << qsizetype(0) << true;
        QTest::newRow("after the bold run") << qsizetype(2) << true;
        QTest::newRow("inside the plain run") << qsizetype(3) << false;
        QTest::newRow("document end takes the last character") << qsizetype(4) << false;
        QTest::newRow("past the end reads no further than the end") << qsizetype(40) << false;
        QTest::newRow("before the start reads no earlier than the start") << qsizetype(-3) << true;
    }
    void typingAttributesAtLocation()
    {
        QFETCH(qsizetype, location);
        QFETCH(bool, bold);
        EdTextView view;
        QFont boldFont = view.font();
        boldFont.setBold(true);
        AttributedString text(QStringLiteral("ab"), {{textkit::Attr::Font, boldFont}});
        text.append(QStringLiteral("cd"), {{textkit::Attr::Font, view.font()}});
        view.setAttributedText(text);
        const textkit::Attributes attributes = view.typingAttributes(TextLocation(location));
        QCOMPARE(attributes.value(textkit::Attr::Font).value<QFont>().bold(), bold);
        // The text carries only a font, so the paragraph style has to be supplied by the view.
        QVERIFY(attributes.contains(textkit::Attr::ParagraphStyle));
    }

    void typingAttributesOfEmptyDocumentAreTheDefaults()
    {
        EdTextView view;
        // With no character to take them from, the defaults are used.
        QCOMPARE(view.typingAttributes(TextLocation(0)), view.defaultTypingAttributes());
    }

    void typingAttributesDropKeysNotAllowed()
    {
        EdTextView view;
        // One unknown key and one allowed key in the same call: the first is dropped without
        // spoiling the second.
        view.setTypingAttributes({{QStringLiteral("NoSuchKey"), 1}, {textkit::Attr::Kern, 2.0}});
        QVERIFY(!view.typingAttributes().contains(QStringLiteral("NoSuchKey")));
        QCOMPARE(view.typingAttributes().value(textkit::Attr::Kern).toDouble(), 2.0);
    }

    void settingFontOnTextAppliesEverywhere()
    {
        EdTextView view;
        // The text starts with an explicit font of its own, so setFont() has to overwrite the
        // attribute on the characters; a change of the default alone would not pass.
        QFont other(QStringLiteral("Monospace"), 31);
        view.setAttributedText(
            AttributedString(QStringLiteral("xy"), {{textkit::Attr::Font, other}}));
        QFont mono(QStringLiteral("Monospace"), 17);
        view.setFont(mono);
        QCOMPARE(view.font(), mono);
        QCOMPARE(view.attributedText()->attribute(textkit::Attr::Font, 1).value<QFont>(), mono);
    }

    void typingCoalescesUntilAPaste()
    {
        EdTextView view;
        // Insertions made while the view processes a key event are joined into one undo step,
        // which is how "a", "b" and "c" come to be undone together.
        view.setProcessingKeyEvent(true);
        for (const QString &c : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            view.insertText(c, CharRange{CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        // An edit outside a key event is a step of its own and closes the typing before it, so the
        // "d" typed afterwards does not join "abc".
        view.replaceCharacters(range(3, 3), AttributedString(QStringLiteral("PASTE")), false);
        view.setProcessingKeyEvent(true);
        view.insertText(QStringLiteral("d"), CharRange{CharRange::NotFound, 0});
        view.setProcessingKeyEvent(false);
        QCOMPARE(textOf(view), QStringLiteral("abcPASTEd"));
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("abcPASTE"));
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("abc"));
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QString());
        QVERIFY(!view.undoManager()->canUndo());
    }

    // Without the key event flag nothing is joined: two insertions give two steps, and one undo
    // leaves the "a".
    void typingOutsideAKeyEventIsOneStepPerViewEdit()
    {
        EdTextView view;
        view.insertText(QStringLiteral("a"), CharRange{CharRange::NotFound, 0});
        view.insertText(QStringLiteral("b"), CharRange{CharRange::NotFound, 0});
        view.undoManager()->undo();
        QCOMPARE(textOf(view), QStringLiteral("a"));
    }

    void replacingTheLayoutManagerKeepsTheText()
    {
        EdTextView view;
        view.setText(QStringLiteral("kept"));
        // The manager is parented to the view and the container to the manager, so both are freed
        // along with the view.
        auto *manager = new textkit::TextLayoutManager(&view);
        manager->setTextContainer(
            new textkit::TextContainer(textkit::TextContainer::DefaultSize, manager));
        view.setTextLayoutManager(manager);
        QCOMPARE(view.textLayoutManager(), manager);
        // The text belongs to the content storage, not to the layout manager. That is why it
        // survives the swap, while the selection starts again at 0.
        QCOMPARE(view.textContentStorage()->primaryTextLayoutManager(), manager);
        QCOMPARE(textOf(view), QStringLiteral("kept"));
        QCOMPARE(view.selectedRange(), (CharRange{0, 0}));
    }

    void aReplacedLayoutManagerLetsGoOfTheView_data()
    {
        QTest::addColumn<bool>("withContainer");
        QTest::newRow("the new manager brings a container") << true;
        QTest::newRow("the new manager has no container") << false;
    }
    void aReplacedLayoutManagerLetsGoOfTheView()
    {
        QFETCH(bool, withContainer);
        EdTextView view;
        view.resize(300, 200);
        const QFont font(QStringLiteral("Monospace"), 23);
        view.setFont(font);
        view.setText(QStringLiteral("kept\ntext"));
        // The old manager is still examined after the swap, which shows that
        // setTextLayoutManager() does not delete it at once.
        textkit::TextLayoutManager *old = view.textLayoutManager();
        auto *manager = new textkit::TextLayoutManager(&view);
        if (withContainer)
            manager->setTextContainer(new textkit::TextContainer(QSizeF(500, 400), manager));
        view.setTextLayoutManager(manager);
        // The old manager neither makes fragments for the view nor runs its passes.
        QCOMPARE(old->delegate(), nullptr);
        QCOMPARE(old->textViewportLayoutController().delegate(), nullptr);
        // The new one lays out in the view's font, in a container.
        QCOMPARE(manager->defaultFont(), font);
        // A manager that comes without a container gets one from the view, so there is always
        // something to lay out in.
        QVERIFY(manager->textContainer());
        QCOMPARE(view.textContainer(), manager->textContainer());
        if (!withContainer)
            QCOMPARE(view.heightTracksTextView(), true);
        QCOMPARE(manager->delegate(), static_cast<textkit::TextLayoutManagerDelegate *>(&view));
        view.layoutIfNeeded();
        // The view, as the manager's delegate, makes fragments of this class. The cast would give
        // null for a plain fragment and so reveal a manager that was never connected.
        QVERIFY(dynamic_cast<EdTextLayoutFragment *>(
            manager->textLayoutFragment(TextLocation(0)).get()));
        // Text without a font of its own is laid out in the view's font.
        const textkit::TextLayoutFragmentPtr fragment =
            manager->textLayoutFragment(TextLocation(0));
        // The frame has its height only after layout, so layout is forced before the height is
        // compared with the font's.
        fragment->ensureLayout();
        QVERIFY(fragment->layoutFragmentFrame().height() >= QFontMetricsF(font).height());
    }

    void theViewHasOneFont_data()
    {
        QTest::addColumn<SetFont>("setFont");
        // Setting the defaults alone leaves the text and the typing attributes as they are.
        QTest::addColumn<bool>("writesTheText");
        QTest::newRow("through the editor")
            << SetFont([](EdTextView &view, const QFont &f) { view.setFont(f); }) << true;
        // QWidget::setFont() is not virtual, so this call bypasses the editor's own setFont(). The
        // view has to notice the change in another way.
        QTest::newRow("through a QWidget pointer") << SetFont([](EdTextView &view, const QFont &f) {
            static_cast<QWidget *>(&view)->setFont(f);
        }) << true;
        QTest::newRow("through the default typing attributes")
            << SetFont([](EdTextView &view, const QFont &f) {
                   textkit::Attributes attributes = view.defaultTypingAttributes();
                   attributes.insert(textkit::Attr::Font, f);
                   view.setDefaultTypingAttributes(attributes);
               })
            << false;
    }
    void theViewHasOneFont()
    {
        QFETCH(SetFont, setFont);
        QFETCH(bool, writesTheText);
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        // Calling font() through the base class reads the widget's font, and the test checks that
        // it agrees with the editor's.
        const QWidget &widget = view;
        QCOMPARE(widget.font(), view.font());
        QFont font(QStringLiteral("Monospace"));
        // A size in pixels is a whole number that does not depend on the screen's resolution, so
        // it can be compared exactly in each place.
        font.setPixelSize(27);
        setFont(view, font);
        QCOMPARE(view.font().pixelSize(), 27);
        QCOMPARE(widget.font().pixelSize(), 27);
        QCOMPARE(view.inputMethodQuery(Qt::ImFont).value<QFont>().pixelSize(), 27);
        QCOMPARE(view.textLayoutManager()->defaultFont().pixelSize(), 27);
        if (writesTheText) {
            QCOMPARE(view.typingAttributes().value(textkit::Attr::Font).value<QFont>().pixelSize(),
                     27);
            QCOMPARE(
                view.attributedText()->attribute(textkit::Attr::Font, 1).value<QFont>().pixelSize(),
                27);
        }
    }

    void aStyleSheetFontReachesTheText()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        view.setStyleSheet(QStringLiteral("font-size: 31px"));
        // Applies the style sheet now; otherwise it would wait until the widget is shown.
        view.ensurePolished();
        const QWidget &widget = view;
        QCOMPARE(widget.font().pixelSize(), 31);
        QCOMPARE(view.font().pixelSize(), 31);
        QCOMPARE(
            view.attributedText()->attribute(textkit::Attr::Font, 1).value<QFont>().pixelSize(),
            31);
    }

    void replacingTheContentManagerMovesTheLayoutManager()
    {
        // The old storage, deleted, must neither take the layout manager from the new one nor
        // touch it again when the view goes.
        auto view = std::make_unique<EdTextView>();
        view->resize(300, 200);
        view->setText(QStringLiteral("old"));
        // A QPointer becomes null when the storage is deleted, so it never dangles.
        QPointer<textkit::TextContentStorage> old = view->textContentStorage();
        auto *fresh = new textkit::TextContentStorage(view.get());
        fresh->textStorage().replaceCharacters(CharRange{0, 0}, QStringLiteral("new"));
        view->setTextContentManager(fresh);
        QCOMPARE(view->textContentStorage(), fresh);
        QCOMPARE(view->textLayoutManager()->textContentManager(), fresh);
        QVERIFY(old->textLayoutManagers().isEmpty());
        QCOMPARE(textOf(*view), QStringLiteral("new"));

        // This edit and the next name their range, so the result does not depend on where the
        // caret is after the swap.
        view->insertText(QStringLiteral("typed\n"), CharRange{0, 0});
        // Deleted between two edits, so the second one shows whether the layout manager still
        // works with the new storage.
        delete old;
        QCOMPARE(view->textLayoutManager()->textContentManager(), fresh);
        view->insertText(QStringLiteral("more"), CharRange{0, 0});
        QCOMPARE(textOf(*view), QStringLiteral("moretyped\nnew"));
        textkit::TextLayoutManager *manager = view->textLayoutManager();
        QCOMPARE(manager->fragmentCount(), 2);
        // "moretyped" and its line feed take offsets 0 to 9, so the second paragraph covers 10 to
        // 13 and location 11 lies inside it.
        const textkit::TextLayoutFragmentPtr last = manager->textLayoutFragment(TextLocation(11));
        QVERIFY(last);
        QCOMPARE(last->rangeInElement(), range(10, 13));
        view->layoutIfNeeded();
        // The view is destroyed here on purpose, after a layout, to run its clean-up with the old
        // storage already gone.
        view.reset();
    }

    void selectingOutsideTheDocumentLogsAndKeepsTheSelection()
    {
        EdTextView view;
        view.setText(QStringLiteral("abc"));
        view.setSelectedRange(CharRange{1, 1});
        // Has to come before the call that logs. Qt Test also fails the test if the expected
        // message never arrives.
        QTest::ignoreMessage(QtCriticalMsg, "Invalid range {2, 5} setSelectedRange");
        // Location 2 with length 5 ends at 7, past the three characters. The selection is left
        // alone and not shortened to fit.
        view.setSelectedRange(CharRange{2, 5});
        QCOMPARE(view.selectedRange(), (CharRange{1, 1}));
    }

    void attributeEditsAreNotUndoableNorReported()
    {
        EdTextView view;
        view.setText(QStringLiteral("abcdef"));
        QSignalSpy did(&view, &EdTextView::textDidChangeNotification);
        // Setting replaces the whole set of attributes on offsets 1 and 2, so their font goes as
        // well. Adding, on the next line, merges with what is there.
        view.setAttributes({{textkit::Attr::Kern, 3.0}}, CharRange{1, 2});
        view.addAttributes({{textkit::Attr::UnderlineStyle, 1}}, CharRange{0, 6});
        view.removeAttribute(textkit::Attr::UnderlineStyle, CharRange{0, 3});
        const AttributedString text = *view.attributedText();
        QCOMPARE(text.attribute(textkit::Attr::Kern, 1).toDouble(), 3.0);
        QVERIFY(
            !text.attribute(textkit::Attr::Font, 1).isValid()); // set replaces the run's attributes
        // The underline covered the six characters and was removed from the first three, so offset
        // 2 has lost it and offset 4 still has it.
        QVERIFY(!text.attribute(textkit::Attr::UnderlineStyle, 2).isValid());
        QCOMPARE(text.attribute(textkit::Attr::UnderlineStyle, 4).toInt(), 1);
        QCOMPARE(did.size(), 0);
        QVERIFY(!view.undoManager()->canUndo());
        // Rendering attributes are kept by the layout manager, apart from the text's own
        // attributes, and are read back from there.
        view.addRenderingAttribute(textkit::Attr::SpellingState, 1, CharRange{0, 2});
        QCOMPARE(view.textLayoutManager()
                     ->renderingAttributes(TextLocation(1))
                     .value(textkit::Attr::SpellingState)
                     .toInt(),
                 1);
        view.removeRenderingAttribute(textkit::Attr::SpellingState, CharRange{0, 2});
        QVERIFY(view.textLayoutManager()->renderingAttributes(TextLocation(1)).isEmpty());
        // Location 4 with length 9 ends at 13 in a text of six. Nothing is applied, not even to
        // offset 5, which does lie inside the text.
        view.addRenderingAttribute(textkit::Attr::SpellingState, 1,
                                   CharRange{4, 9}); // does not fit: nothing
        QVERIFY(view.textLayoutManager()->renderingAttributes(TextLocation(5)).isEmpty());
    }

    void selectionChangeIsAnnounced()
    {
        // Order: the view's notification, the delegate, then assistive technology.
        static QStringList *log = nullptr;
        static QList<std::pair<int, int>> *announced = nullptr;
        QStringList events;
        QList<std::pair<int, int>> ranges;
        log = &events;
        announced = &ranges;
        struct SelectionDelegate : EdTextViewDelegate
        {
            void textViewDidChangeSelection(const EdNotification &) override
            {
                *log << QStringLiteral("delegate");
            }
        } delegate;
        EdTextView view;
        // The text is set before the delegate and the signal are connected, so selection changes
        // caused by that are not logged.
        view.setText(QStringLiteral("hello world"));
        view.setDelegate(&delegate);
        connect(&view, &EdTextView::didChangeSelectionNotification, this,
                [] { *log << QStringLiteral("notification"); });
        // The announcer is shared by the views of the process, so the previous one is kept and put
        // back once the two selections are made.
        const EdTextView::AccessibilityAnnouncer previous =
            EdTextView::setAccessibilityAnnouncer([](QAccessibleEvent *event) {
                // Other kinds of accessibility event are passed over; the type check is also what
                // makes the cast below valid.
                if (event->type() != QAccessible::TextSelectionChanged)
                    return;
                QCOMPARE(event->object()->metaObject()->className(), "editor::EdTextView");
                *log << QStringLiteral("accessibility");
                const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
                announced->append({selection->selectionStart(), selection->selectionEnd()});
            });
        view.setSelectedRange(CharRange{2, 3});
        view.setSelectedRange(CharRange{11, 0});
        EdTextView::setAccessibilityAnnouncer(previous);
        QCOMPARE(events,
                 (QStringList{QStringLiteral("notification"), QStringLiteral("delegate"),
                              QStringLiteral("accessibility"), QStringLiteral("notification"),
                              QStringLiteral("delegate"), QStringLiteral("accessibility")}));
        // Announced ranges hold a start and an end: {2, 3} becomes 2 to 5, and the caret at the
        // end of the text is 11 to 11.
        QCOMPARE(ranges, (QList<std::pair<int, int>>{{2, 5}, {11, 11}}));
        // The pointers refer to local lists of this run, so they are cleared before those lists go
        // away.
        log = nullptr;
        announced = nullptr;
    }

private:
    // Belongs to the test object, so the directory lasts through the whole run and is removed when
    // that object is destroyed.
    QTemporaryDir m_home;
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestEdTextView)
#include "tst_edtextview.moc"
