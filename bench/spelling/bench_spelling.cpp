// Measures the spell-check pass that follows one keystroke in the middle of a 4 MB single line,
// in a real editor view with continuous checking on.
//
// Ours: the keystroke (through the view's replacement core, which tells the checking controller)
// and the pass the controller runs once typing pauses, with what shows already checked; the mean
// over a run of keystrokes. Peer: what a checker without memory of what it checked does after a
// keystroke, as QSyntaxHighlighter re-highlights the block that changed: every word of the
// edited line sent to Enchant (enchant_dict_check), with the same dictionary.
//
// Prints
//   BENCH spellcheck_keystroke_4MB_line ours_ms=<float> peer_ms=<float>
// and, on standard error, how many characters our last pass checked.

#include "platform/spelling/SpellChecker.h"
#include "platform/spelling/TextCheckingController.h"
#include "text/editor/EdTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <enchant.h>

#include <cstdio>

namespace {

// Markup with prose in it: every few hundred characters a title with a few English words, one
// of them misspelled, between paths of numbers.
QString svgLineWithProse(qsizetype bytes)
{
    static const char *const words[] = {"shadow", "border", "layer",    "recieve", "circle",
                                        "window", "button", "seperate", "garden",  "yellow"};
    QString s;
    s.reserve(bytes + 256);
    s += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">");
    int i = 0;
    while (s.size() < bytes) {
        s += QStringLiteral("<g><title>The %1 of the %2 icon</title><path fill=\"#%3\" "
                            "d=\"M%4 %5l3.5-2.25c1 2 4 6 8 1z\"/></g>")
                 .arg(QLatin1String(words[i % 10]), QLatin1String(words[(i * 7 + 3) % 10]),
                      QString::number(0x100000 + (i * 7919) % 0xefffff, 16))
                 .arg(i % 509)
                 .arg((i * 31) % 499);
        ++i;
    }
    s.truncate(bytes - 6);
    s += QStringLiteral("</svg>");
    return s;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1.0e6;
}

double runOurs(const QString &text, qsizetype *lastPassCharacters)
{
    editor::EdTextView view;
    view.resize(1000, 800);
    view.setFont(QFont(QStringLiteral("Monospace"), 11));
    view.setIsHorizontallyResizable(true);
    view.setIsContinuousSpellCheckingEnabled(true);
    view.show();
    view.setText(text);
    spelling::TextCheckingController &controller = *view.textCheckingController();
    qsizetype at = text.size() / 2;
    view.setSelectedRange(textkit::CharRange{at, 0});
    view.scrollRangeToVisible(textkit::CharRange{at, 0});
    view.viewport()->grab();
    controller.checkPendingNow();

    constexpr int keystrokes = 40;
    double total = 0;
    for (int i = 0; i < keystrokes; ++i) {
        const QString key = (i % 8 == 7) ? QStringLiteral(" ") : QStringLiteral("e");
        QElapsedTimer timer;
        timer.start();
        view.replaceCharacters(textkit::CharRange{at, 0}, key);
        controller.checkPendingNow();
        total += msSince(timer);
        ++at;
    }
    *lastPassCharacters = controller.charactersCheckedInLastPass();
    return total / keystrokes;
}

double runPeer(const QString &text)
{
    EnchantBroker *broker = enchant_broker_init();
    EnchantDict *dict = enchant_broker_request_dict(broker, "en_US");
    if (!dict) {
        enchant_broker_free(broker);
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    const QByteArray utf8 = text.toUtf8();
    qsizetype misspelled = 0;
    qsizetype i = 0;
    const qsizetype n = utf8.size();
    while (i < n) {
        if (!std::isalpha(static_cast<unsigned char>(utf8.at(i)))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(utf8.at(i))))
            ++i;
        if (enchant_dict_check(dict, utf8.constData() + start, i - start) > 0)
            ++misspelled;
    }
    const double ms = msSince(timer);
    std::fprintf(stderr, "peer: %lld misspelled words in the line\n",
                 static_cast<long long>(misspelled));
    enchant_broker_free_dict(broker, dict);
    enchant_broker_free(broker);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Learned words and Enchant's configuration stay out of the user's folders.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (!spelling::SpellChecker::shared().hasDictionary()) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(spelling::SpellChecker::shared().unavailableReason()));
        return 1;
    }
    const QString line = svgLineWithProse(4 << 20);
    qsizetype checked = 0;
    const double ours = runOurs(line, &checked);
    const double peer = runPeer(line);
    std::fprintf(stderr, "ours: the last pass checked %lld characters\n",
                 static_cast<long long>(checked));
    std::printf("BENCH spellcheck_keystroke_4MB_line ours_ms=%.3f peer_ms=%.3f\n", ours, peer);
    return 0;
}
