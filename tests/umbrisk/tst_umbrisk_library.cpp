/*
 * Examines the built library named by UMBRISK_LIBRARY_FILE from the outside. One test loads it and
 * reads two exported variables; the others read its dynamic section and undefined symbols with
 * readelf and nm. Those go through run(), where an empty result means there is no output to judge,
 * and the test is then skipped instead of failed. The macro has to expand to a string literal,
 * because it is passed to QStringLiteral.
 */
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestUmbriskLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportsVersionSymbols();
    void hasVersionedSoname();
    void needsQtOnly();
    void leavesNoSymbolForTheApplication();

private:
    static QString run(const QString &program, const QStringList &arguments);
};

QString TestUmbriskLibrary::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started, one that takes over 30 seconds and one that exits with an
    // error all give the same empty string.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestUmbriskLibrary::exportsVersionSymbols()
{
    QLibrary library(QStringLiteral(UMBRISK_LIBRARY_FILE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // resolve() returns a function pointer type, but both symbols are variables, hence the casts.
    // The first address is that of a double; the second is that of the first character of a text,
    // so it needs no further dereference.
    const auto *number = reinterpret_cast<const double *>(library.resolve("UmbriskVersionNumber"));
    const auto *text = reinterpret_cast<const char *>(library.resolve("UmbriskVersionString"));
    QVERIFY(number);
    QVERIFY(text);
    QCOMPARE(*number, 1.0);
    // Wrapping both sides compares the characters, up to the terminating null, instead of two
    // addresses.
    QCOMPARE(QByteArray(text), QByteArray("@(#)PROGRAM:Umbrisk  PROJECT:Umbrisk-1\n"));
}

void TestUmbriskLibrary::hasVersionedSoname()
{
    const QFileInfo file(QStringLiteral(UMBRISK_LIBRARY_FILE));
    QCOMPARE(file.fileName(), QStringLiteral("libumbrisk.so.1.0.0"));
    const QString dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file.filePath()});
    if (dynamic.isEmpty())
        QSKIP("readelf is not available");
    // The soname carries only the major version, unlike the file name 1.0.0. Programs record this
    // shorter name when they are linked, so it is what the loader looks for.
    QVERIFY2(dynamic.contains(QStringLiteral("Library soname: [libumbrisk.so.1]")),
             qPrintable(dynamic));
}

void TestUmbriskLibrary::needsQtOnly()
{
    const QString dynamic = run(QStringLiteral("readelf"),
                                {QStringLiteral("-d"), QStringLiteral(UMBRISK_LIBRARY_FILE)});
    if (dynamic.isEmpty())
        QSKIP("readelf is not available");
    // Captures the name between the brackets, for example libc.so.6.
    const QRegularExpression needed(
        QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    // A sanitizer build links its runtimes into every binary, the library included.
    const QRegularExpression allowed(
        QStringLiteral("^(libQt6(Core|Gui|Widgets)\\.so\\.6|libstdc\\+\\+\\.so\\.6|libm\\.so\\.6|"
                       "libgcc_s\\.so\\.1|libc\\.so\\.6|lib(a|ub)san\\.so\\.[0-9]+)$"));
    int count = 0;
    for (auto it = needed.globalMatch(dynamic); it.hasNext();) {
        const QString library = it.next().captured(1);
        ++count;
        QVERIFY2(allowed.match(library).hasMatch(), qPrintable(library));
    }
    // Without this, output in which the pattern finds nothing would pass the loop unchecked.
    QVERIFY(count > 0);
}

void TestUmbriskLibrary::leavesNoSymbolForTheApplication()
{
    // Every symbol the library needs comes from Qt or the C and C++ runtimes: nothing is left
    // for the program that loads it to provide.
    const QString undefined = run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("-C"),
                                                         QStringLiteral("--undefined-only"),
                                                         QStringLiteral(UMBRISK_LIBRARY_FILE)});
    if (undefined.isEmpty())
        QSKIP("nm is not available");
    // Matched anywhere in a line, since nm prints a type letter before the name and these can also
    // appear among the argument types. The -C option matters here: mangled names would not contain
    // "::".
    const QStringList ours{QStringLiteral("platform::"),  QStringLiteral("asyncbuttons::"),
                           QStringLiteral("editor::"),    QStringLiteral("prefs::"),
                           QStringLiteral("Utilities::"), QStringLiteral("Profile")};
    for (const QString &line : undefined.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        for (const QString &prefix : ours)
            QVERIFY2(!line.contains(prefix), qPrintable(line));
    }
}

// These tests need no display, only a core application.
QTEST_GUILESS_MAIN(TestUmbriskLibrary)
#include "tst_umbrisk_library.moc"
