/*
 * Tests how files enter the list: by import, from a folder, by a drop from outside and by dragging
 * rows within the list. Each test gives a FileIntake a FileListModel to fill, then reads the model
 * back, and where input is refused it also reads the lines captured from platform::Output. Imports
 * and URL drops are in the model when the call returns. Drops of the application's own items are
 * applied later and announced by dropApplied, so those tests set up a signal spy before the drop
 * and wait for it.
 */
#include "ShellTestSupport.h"

#include "app/shell/FileIntake.h"
#include "app/shell/FileListModel.h"

#include "platform/foundation/Output.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

using quorvane::shell::FileIntake;
using quorvane::shell::FileListModel;
namespace filedrag = quorvane::shell::filedrag;

namespace {

// The names come in row order, so a comparison with this list checks the order as well as the
// content.
QStringList names(const FileListModel &model)
{
    QStringList result;
    for (const SVGFile &file : model.files())
        result << file.fileName;
    return result;
}

// `relative` may lead through subfolders, as in "folder/one.svg". The path returned is the one the
// tests expect as the item's id.
QString make(const QTemporaryDir &dir, const QString &relative)
{
    const QString path = dir.filePath(relative);
    testsupport::writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    return path;
}

} // namespace

class tst_FileIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void makesItemsFromPaths_data();
    void makesItemsFromPaths();
    void importAddsEachPathOnce();
    void importTakesUpperCaseExtensionAsAFile();
    void folderAddsItsVisibleSvgFilesInFileManagerOrder();
    void folderThatCannotBeListedAddsNothingAndSaysSo();
    void importSkipsWhatIsNeitherSvgNorFolder();
    void dropOfFilesAndFoldersByUrl();
    void droppedAppItemsAreCheckedForDuplicates();
    void undecodableDroppedItemIsReported();
    void rowDropMovesItemsWhereTheyWereDropped_data();
    void rowDropMovesItemsWhereTheyWereDropped();
    void rowsDragOutAsAppItemsAndFiles();

private:
    testsupport::IsolatedHome m_home;
};

void tst_FileIntake::makesItemsFromPaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "logo.svg"
                           << "logo";
    QTest::newRow("doubled extension") << "logo.svg.svg"
                                       << "logo";
    QTest::newRow("upper-case extension") << "X.SVG"
                                          << "X";
    // The extension is taken off the end only: ".svg" inside "my.svgicon" is part of the name.
    QTest::newRow("dot svg inside the name stays") << "my.svgicon.svg"
                                                   << "my.svgicon";
    QTest::newRow("spaces and unicode") << "My Icons/ünï code.svg"
                                        << "ünï code";
}

void tst_FileIntake::makesItemsFromPaths()
{
    QFETCH(QString, relative);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = make(dir, relative);
    const SVGFile file = FileIntake::makeFile(QUrl::fromLocalFile(path));
    QCOMPARE(file.fileName, name);
    // The id is the full path, not the shown name, so files of the same name in different folders
    // stay apart.
    QCOMPARE(file.id, path);
    QCOMPARE(file.url, QUrl::fromLocalFile(path));
}

void tst_FileIntake::importAddsEachPathOnce()
{
    QTemporaryDir dir;
    const QString a = make(dir, QStringLiteral("a.svg"));
    make(dir, QStringLiteral("b.svg"));
    FileListModel model;
    FileIntake intake(&model);
    // Two URLs of one file count as one item added, so the call returns 1.
    QCOMPARE(intake.handleImport({QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}), 1);
    // The folder, then one of its files again, and a path spelled differently.
    intake.handleImport({QUrl::fromLocalFile(dir.path())});
    intake.handleImport(
        {QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path() + QStringLiteral("/./a.svg"))});
    QCOMPARE(names(model), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

void tst_FileIntake::importTakesUpperCaseExtensionAsAFile()
{
    QTemporaryDir dir;
    const QString upper = make(dir, QStringLiteral("X.SVG"));
    FileListModel model;
    FileIntake intake(&model);
    // The capture must exist before the import, or a complaint about the file would be missed.
    platform::Output::Capture output;
    QCOMPARE(intake.handleImport({QUrl::fromLocalFile(upper)}), 1);
    QCOMPARE(names(model), QStringList{QStringLiteral("X")});
    QVERIFY(output.lines().isEmpty());
}

void tst_FileIntake::folderAddsItsVisibleSvgFilesInFileManagerOrder()
{
    QTemporaryDir dir;
    make(dir, QStringLiteral("b.svg"));
    make(dir, QStringLiteral("a.svg"));
    make(dir, QStringLiteral(".hidden.svg"));
    make(dir, QStringLiteral("icon10.svg"));
    make(dir, QStringLiteral("icon2.svg"));
    make(dir, QStringLiteral("Upper.Svg"));
    testsupport::writeFile(dir.filePath(QStringLiteral("notes.txt")), "x");
    make(dir, QStringLiteral("sub/deep.svg"));
    // A folder whose name ends in .svg must not be taken for a file.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.svg")));
    FileListModel model;
    FileIntake intake(&model);
    QVERIFY(intake.addFolder(QUrl::fromLocalFile(dir.path())));
    // Numbers sort by value, so icon2 comes before icon10, and case is ignored: by character code
    // "Upper" would come first. The hidden file, the text file, the folder named like a file and
    // the file in the subfolder are left out.
    QCOMPARE(names(model),
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("icon2"),
                          QStringLiteral("icon10"), QStringLiteral("Upper")}));
}

void tst_FileIntake::folderThatCannotBeListedAddsNothingAndSaysSo()
{
    QTemporaryDir dir;
    FileListModel model;
    FileIntake intake(&model);
    platform::Output::Capture output;
    // The folder does not exist, so listing it fails: the call returns false, and the one line
    // printed names the folder.
    QVERIFY(!intake.addFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing")))));
    QCOMPARE(model.files().size(), 0);
    QCOMPARE(output.lines().size(), 1);
    QVERIFY(output.lines().first().contains(QStringLiteral("missing")));
}

void tst_FileIntake::importSkipsWhatIsNeitherSvgNorFolder()
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    testsupport::writeFile(text, "x");
    const QString good = make(dir, QStringLiteral("good.svg"));
    FileListModel model;
    FileIntake intake(&model);
    platform::Output::Capture output;
    QCOMPARE(intake.handleImport({QUrl::fromLocalFile(text), QUrl::fromLocalFile(good)}), 1);
    QCOMPARE(names(model), QStringList{QStringLiteral("good")});
    // One line for the text file that was skipped, none for the good one.
    QCOMPARE(output.lines().size(), 1);
}

void tst_FileIntake::dropOfFilesAndFoldersByUrl()
{
    QTemporaryDir dir;
    const QString loose = make(dir, QStringLiteral("loose.svg"));
    make(dir, QStringLiteral("folder/one.svg"));
    make(dir, QStringLiteral("folder/two.svg"));
    FileListModel model;
    FileIntake intake(&model);
    QMimeData data;
    // The remote URL names no local file, and nothing is added for it; the drop is still accepted
    // for the other two.
    data.setUrls({QUrl::fromLocalFile(loose), QUrl::fromLocalFile(dir.filePath("folder")),
                  QUrl(QStringLiteral("https://example.org/remote.svg"))});
    QVERIFY(intake.handleDrop(&data));
    QCOMPARE(names(model),
             (QStringList{QStringLiteral("loose"), QStringLiteral("one"), QStringLiteral("two")}));
    // Dropped again: nothing new.
    intake.handleDrop(&data);
    QCOMPARE(model.files().size(), 3);
}

void tst_FileIntake::droppedAppItemsAreCheckedForDuplicates()
{
    QTemporaryDir dir;
    const SVGFile a = FileIntake::makeFile(QUrl::fromLocalFile(make(dir, "a.svg")));
    const SVGFile b = FileIntake::makeFile(QUrl::fromLocalFile(make(dir, "b.svg")));
    FileListModel model;
    model.append(a);
    FileIntake intake(&model);
    // handleDrop() returns before the items are in the list. The spy is set up first so that it
    // can catch the signal that tells they are.
    QSignalSpy applied(&intake, &FileIntake::dropApplied);
    // The caller owns the encoded data. It holds a, which the model already has, and b twice, so
    // only one b may be added.
    std::unique_ptr<QMimeData> data(filedrag::encode({a, b, b}));
    QVERIFY(intake.handleDrop(data.get()));
    QVERIFY(applied.wait(2000));
    QCOMPARE(model.files(), (QList<SVGFile>{a, b}));
}

void tst_FileIntake::undecodableDroppedItemIsReported()
{
    FileListModel model;
    FileIntake intake(&model);
    QSignalSpy applied(&intake, &FileIntake::dropApplied);
    platform::Output::Capture output;
    QMimeData data;
    // Neither element makes an item: the first is an object whose id is a number, the second is a
    // bare number. The drop is accepted all the same, and each element gets its own line of
    // output.
    data.setData(filedrag::listMimeType(), "[{\"id\":1}, 7]");
    QVERIFY(intake.handleDrop(&data));
    QVERIFY(applied.wait(2000));
    QCOMPARE(model.files().size(), 0);
    QCOMPARE(output.lines().size(), 2);
}

void tst_FileIntake::rowDropMovesItemsWhereTheyWereDropped_data()
{
    QTest::addColumn<QStringList>("dragged");
    // The row is the gap dropped into, counted before the dragged rows are taken out. Dropping a
    // at 2 in a, b, c means before c; once a has left, that gap is at 1, which gives b, a, c.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first row between the second and the third")
        << QStringList{"a"} << 2 << QStringList{"b", "a", "c"};
    QTest::newRow("last row to the top") << QStringList{"c"} << 0 << QStringList{"c", "a", "b"};
    // Qt passes -1 when a drop lands on no particular row; here that means the end.
    QTest::newRow("first row to the end") << QStringList{"a"} << -1 << QStringList{"b", "c", "a"};
    QTest::newRow("two rows before the first")
        << QStringList{"b", "c"} << 0 << QStringList{"b", "c", "a"};
    // Row 1 is the gap just before b itself, so the order stays.
    QTest::newRow("row onto its own place changes nothing")
        << QStringList{"b"} << 1 << QStringList{"a", "b", "c"};
    // 99 is taken as 3, the end of the three rows.
    QTest::newRow("index past the end is clamped")
        << QStringList{"a"} << 99 << QStringList{"b", "c", "a"};
}

void tst_FileIntake::rowDropMovesItemsWhereTheyWereDropped()
{
    QFETCH(QStringList, dragged);
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    FileListModel model;
    QHash<QString, SVGFile> byName;
    for (const char *name : {"a", "b", "c"}) {
        const SVGFile file = FileIntake::makeFile(
            QUrl::fromLocalFile(make(dir, QString::fromLatin1(name) + ".svg")));
        byName.insert(file.fileName, file);
        model.append(file);
    }
    FileIntake intake(&model);
    // The model passes a drop on its rows to this handler together with the row. The lambda refers
    // to intake, so it may run only while intake exists.
    model.setDropHandler(
        [&intake](const QMimeData *data, int at) { return intake.handleRowDrop(data, at); });
    QModelIndexList indexes;
    for (const QString &name : dragged)
        indexes << model.index(int(model.files().indexOf(byName.value(name))), 0);
    // The data comes from the model as in a real drag, so the test covers the encoding as well as
    // the decoding.
    std::unique_ptr<QMimeData> data(model.mimeData(indexes));
    QSignalSpy applied(&intake, &FileIntake::dropApplied);
    // The action is a copy, yet the items must leave their old rows: they are in the list already,
    // and a second entry would be a duplicate.
    QVERIFY(model.dropMimeData(data.get(), Qt::CopyAction, row, 0, {}));
    QVERIFY(applied.wait(2000));
    QCOMPARE(names(model), expected);
}

void tst_FileIntake::rowsDragOutAsAppItemsAndFiles()
{
    QTemporaryDir dir;
    FileListModel model;
    const SVGFile a = FileIntake::makeFile(QUrl::fromLocalFile(make(dir, "a.svg")));
    model.append(a);
    // Both cells of row 0 are passed, as a selected row gives them; the file must still appear
    // once.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0), model.index(0, 1)}));
    QCOMPARE(SVGFile::fromJsonData(data->data(SVGFile::mimeType())), std::optional<SVGFile>(a));
    QCOMPARE(data->urls(), QList<QUrl>{a.url});
    QCOMPARE(model.supportedDragActions(), Qt::CopyAction);
    // The rows expose their file name and path to assistive technology.
    QCOMPARE(model.index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("a"));
    QCOMPARE(model.index(0, 1).data(Qt::AccessibleTextRole).toString(), a.id);
}

QTEST_MAIN(tst_FileIntake)
#include "tst_fileintake.moc"
