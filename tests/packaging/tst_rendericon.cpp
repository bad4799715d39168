/*
 * Runs the icon rendering tool as a separate process and checks its exit code, its error output
 * and the files it leaves. The tests go through render(), which turns one run into an exit code
 * and error text; each uses its own temporary output folder, so files from one run cannot satisfy
 * another. Accepted drawings must yield an image per requested size, while refused ones must exit
 * with 1, explain why and write nothing.
 */
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The build-time tool that renders the application icon's PNG sizes.
class TestRenderIcon : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays at -1 when the tool did not start, crashed or timed out, which matches neither the
        // 0 of success nor the 1 of a refusal.
        int exitCode = -1;
        QString errors;
    };

    static Run render(const QString &svg, const QString &outputFolder, const QStringList &sizes)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        // The arguments are the drawing, the output folder, the base name and then the sizes. The
        // name "icon" is what makes the results icon.png.
        tool.start(QStringLiteral(QUORVANE_RENDER_ICON),
                   QStringList{svg, outputFolder, QStringLiteral("icon")} + sizes);
        // waitForFinished also returns false when the process could not start, so that case and
        // the 30 second limit share this exit.
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit)
            return {};
        return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardError())};
    }

private Q_SLOTS:
    void rendersEverySizeFromTheApplicationIcon()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QList<int> sizes{16, 48, 512};
        const Run run = render(QStringLiteral(QUORVANE_APP_ICON), out.path(),
                               {QStringLiteral("16"), QStringLiteral("48"), QStringLiteral("512")});
        QCOMPARE(run.errors, QString());
        QCOMPARE(run.exitCode, 0);
        for (int size : sizes) {
            // %2 appears twice and one arg(size) fills both, giving "16x16/apps/icon.png" under
            // the output folder.
            const QString png = QStringLiteral("%1/%2x%2/apps/icon.png").arg(out.path()).arg(size);
            QImage image(png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
            // The tile's rounded corner leaves the corner clear; the middle is painted.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        }
    }

    void refusesWhatNotEveryRendererDraws_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("filter element") << QStringLiteral("filter.svg") << QStringLiteral("16")
                                        << QStringLiteral("<filter> is not drawn alike");
        QTest::newRow("mask attribute") << QStringLiteral("mask.svg") << QStringLiteral("16")
                                        << QStringLiteral(": mask is not drawn alike");
        QTest::newRow("paint of a missing gradient")
            << QStringLiteral("missing-reference.svg") << QStringLiteral("16")
            << QStringLiteral("Could not resolve property: #missing");
        QTest::newRow("wide view box") << QStringLiteral("wide.svg") << QStringLiteral("16")
                                       << QStringLiteral("must have a square view box");
        QTest::newRow("truncated file") << QStringLiteral("truncated.svg") << QStringLiteral("16")
                                        << QStringLiteral("is not an SVG image");
        // leavesAnEditorsOwnMarkupAlone renders this same drawing successfully at 24, so the size
        // is the reason for refusal here.
        QTest::newRow("size zero") << QStringLiteral("editor-metadata.svg") << QStringLiteral("0")
                                   << QStringLiteral("not an icon size: 0");
    }
    void refusesWhatNotEveryRendererDraws()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, size);
        QFETCH(QString, complaint);
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Run run =
            render(QStringLiteral(QUORVANE_TEST_DATA_DIR "/") + fixture, out.path(), {size});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(complaint), qPrintable(run.errors));
        // Nothing half made is left for the install to pick up.
        QVERIFY(QDir(out.path()).isEmpty());
    }

    void leavesAnEditorsOwnMarkupAlone()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Run run = render(QStringLiteral(QUORVANE_TEST_DATA_DIR "/editor-metadata.svg"),
                               out.path(), {QStringLiteral("24")});
        // The error output must be empty as well: the editor's markup may not even cause a
        // warning.
        QCOMPARE(run.errors, QString());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("24x24/apps/icon.png"))));
    }
};

QTEST_GUILESS_MAIN(TestRenderIcon)
#include "tst_rendericon.moc"
