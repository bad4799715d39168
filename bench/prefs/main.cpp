// Measures typed preference keys against QSettings doing the same work in the same run.
//
// Prints, per case:
//   BENCH <case> ours_us=<float> peer_us=<float> ratio=<ours/peer>
// Figures are microseconds per operation, the best of several rounds. Both sides work in memory:
// the suite and QSettings each write their file later, outside the timed loops.
// Then the first reads at start, from large stores (see StartBench.cpp), in milliseconds:
//   BENCH start_<case> ours_ms=<float> peer_ms=<float> ratio=<ours/peer>

#include "StartBench.h"

#include "prefs/Observation.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// A record the size of the application's profile: sixteen fields, six of them optional.
struct BenchProfile
{
    QString id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    QString name = QStringLiteral("Web icons");
    QString mode = QStringLiteral("text");
    bool overwrite = false;
    // All six optional fields start with a value, so the benchmark's profiles exercise them too
    // and not just the ten plain ones.
    std::optional<QUrl> outputFolder = QUrl(QStringLiteral("file:///home/user/out"));
    std::optional<QUrl> svgoConfigFile = QUrl(QStringLiteral("file:///home/user/svgo.config.js"));
    bool wrapOutput = true;
    std::optional<QString> wrapOutputPrefix = QStringLiteral("<icons>");
    std::optional<QString> wrapOutputSuffix = QStringLiteral("</icons>");
    bool wrapIndividual = true;
    std::optional<QString> wrapIndividualPrefix = QStringLiteral("<icon>");
    std::optional<QString> wrapIndividualSuffix = QStringLiteral("</icon>");
    bool prettyPrint = true;
    QString indentationStyle = QStringLiteral("spaces");
    qint64 indentationWidth = 2;
    bool keepItemAndWrapperTogether = false;
};

} // namespace

// Gives encodeJsonText and decodeJsonText their field mapping for BenchProfile. It has to stand
// outside the unnamed namespace, because a specialisation of a platform template cannot be
// declared in there, and ahead of its first use in main.
template<> struct platform::JsonCoder<BenchProfile>
{
    // The names written here must match those read in decode; a field renamed on one side only
    // would no longer survive a round trip.
    static void encode(JsonEncoder &encoder, const BenchProfile &p, nlohmann::json &out)
    {
        JsonObjectWriter w(encoder);
        w.field("id", p.id)
            .field("name", p.name)
            .field("mode", p.mode)
            .field("overwrite", p.overwrite);
        w.optionalField("outputFolder", p.outputFolder)
            .optionalField("svgoConfigFile", p.svgoConfigFile);
        w.field("wrapOutput", p.wrapOutput).optionalField("wrapOutputPrefix", p.wrapOutputPrefix);
        w.optionalField("wrapOutputSuffix", p.wrapOutputSuffix)
            .field("wrapIndividual", p.wrapIndividual);
        w.optionalField("wrapIndividualPrefix", p.wrapIndividualPrefix);
        w.optionalField("wrapIndividualSuffix", p.wrapIndividualSuffix);
        w.field("prettyPrint", p.prettyPrint).field("indentationStyle", p.indentationStyle);
        w.field("indentationWidth", p.indentationWidth);
        w.field("keepItemAndWrapperTogether", p.keepItemAndWrapperTogether);
        out = w.take();
    }
    // Fills an existing object in place, field by field, under the names that encode writes.
    static void decode(JsonDecoder &decoder, const nlohmann::json &in, BenchProfile &p)
    {
        JsonObjectReader r(decoder, in);
        r.field("id", p.id);
        r.field("name", p.name);
        r.field("mode", p.mode);
        r.field("overwrite", p.overwrite);
        r.optionalField("outputFolder", p.outputFolder);
        r.optionalField("svgoConfigFile", p.svgoConfigFile);
        r.field("wrapOutput", p.wrapOutput);
        r.optionalField("wrapOutputPrefix", p.wrapOutputPrefix);
        r.optionalField("wrapOutputSuffix", p.wrapOutputSuffix);
        r.field("wrapIndividual", p.wrapIndividual);
        r.optionalField("wrapIndividualPrefix", p.wrapIndividualPrefix);
        r.optionalField("wrapIndividualSuffix", p.wrapIndividualSuffix);
        r.field("prettyPrint", p.prettyPrint);
        r.field("indentationStyle", p.indentationStyle);
        r.field("indentationWidth", p.indentationWidth);
        r.field("keepItemAndWrapperTogether", p.keepItemAndWrapperTogether);
    }
};

// The empty body takes over the default behaviour unchanged. The specialisation must be visible
// before main creates a key of this type.
template<> struct Prefs::Serializable<BenchProfile> : Prefs::DefaultSerializable<BenchProfile>
{
};

namespace {

// Results are added to a volatile variable, so the compiler cannot drop the measured reads as
// unused.
volatile qint64 sink = 0;

// Microseconds per call of `body`, the best of several rounds.
double measure(int iterations, const std::function<void(int)> &body)
{
    // Larger than any real timing, so the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < iterations; ++i)
            body(i);
        // Nanoseconds become microseconds and are then divided by the calls: 50,000,000 ns over
        // 200,000 calls are 0.25 µs. The cost of calling through std::function is included for
        // both sides alike.
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0 / iterations);
    }
    return best;
}

// A ratio below 1 means our side took less time per operation.
void report(const char *name, double ours, double peer)
{
    std::printf("BENCH %s ours_us=%.4f peer_us=%.4f ratio=%.3f\n", name, ours, peer, ours / peer);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The arguments are copied before QCoreApplication exists, since its constructor may remove
    // the options it recognises from argv.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A child has to leave here, before the test mode below is switched on: in that mode
    // QStandardPaths ignores XDG_CONFIG_HOME, the very variable startChild sets for our side.
    if (bench::isStartChild(arguments)) {
        QCoreApplication app(argc, argv);
        return bench::startChild(arguments);
    }

    // Declared before the stores, so it is destroyed after them; QSettings may still write its
    // file from its destructor and needs the folder to exist.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);

    auto suite = platform::UserDefaults::openFile(home.filePath(QStringLiteral("bench.json")));
    QSettings settings(home.filePath(QStringLiteral("bench.ini")), QSettings::IniFormat);

    // Exactly four entries, because the loops pick one with i & 3: call 5 takes index 1.
    // Neighbouring calls thus write different values, also from one round to the next, as the
    // iteration counts are multiples of four.
    const QStringList texts{QStringLiteral("/usr/bin/svgo"),
                            QStringLiteral("/opt/homebrew/bin/svgo"),
                            QStringLiteral("/usr/local/bin/svgo"), QStringLiteral("svgo")};
    const QString textName = QStringLiteral("svgoExecutablePath");
    const QString profileName = QStringLiteral("defaultProfile");
    Prefs::Key<QString> textKey(textName, QString(), suite);
    Prefs::Key<BenchProfile> profileKey(profileName, BenchProfile(), suite);

    QList<BenchProfile> profiles;
    // Four profiles for the same i & 3 selection. They differ in name and width, so successive
    // writes carry a changed value.
    for (int i = 0; i < 4; ++i) {
        BenchProfile p;
        p.name = QStringLiteral("Profile %1").arg(i);
        p.indentationWidth = i;
        profiles.append(p);
    }

    // Cached reads: both stores hold the value in memory.
    textKey.set(texts[0]);
    settings.setValue(textName, texts[0]);
    profileKey.set(profiles[0]);
    // The peer has no typed values, so it holds the profile as JSON text, and its cases include
    // the encoding and decoding.
    settings.setValue(profileName, *platform::encodeJsonText(profiles[0]));

    const int textIterations = 200000;
    const int profileIterations = 20000;

    // The language leaves open which of the two measure calls runs first. Neither relies on the
    // other, as each works on its own store.
    report("read_text", measure(textIterations, [&](int) { sink = sink + textKey.get().size(); }),
           measure(textIterations,
                   [&](int) { sink = sink + settings.value(textName).toString().size(); }));

    report("write_text", measure(textIterations, [&](int i) { textKey.set(texts[i & 3]); }),
           measure(textIterations, [&](int i) { settings.setValue(textName, texts[i & 3]); }));

    {
        // Declared ahead of the handle, so the counter outlives the observer that captures it by
        // reference.
        qint64 seen = 0;
        auto handle = Prefs::observe<QString>(
            textKey, {}, [&](const Prefs::KeyChange<QString> &c) { seen += c.newValue.size(); });
        const double ours = measure(textIterations, [&](int i) { textKey.set(texts[i & 3]); });
        // The peer does the same work: store, then tell one observer the new value.
        std::function<void(const QString &)> observer = [&](const QString &v) { seen += v.size(); };
        // The value is read back from the settings before it is passed on, so the observer gets
        // what was stored and not the text just handed in.
        const double peer = measure(textIterations, [&](int i) {
            settings.setValue(textName, texts[i & 3]);
            observer(settings.value(textName).toString());
        });
        sink = sink + seen;
        report("write_text_observed", ours, peer);
    }

    report(
        "read_profile",
        measure(profileIterations, [&](int) { sink = sink + profileKey.get().indentationWidth; }),
        measure(profileIterations, [&](int) {
            // The stored text is decoded anew on each read; a text that fails to decode adds 0.
            const auto p =
                platform::decodeJsonText<BenchProfile>(settings.value(profileName).toString());
            sink = sink + (p ? p->indentationWidth : 0);
        }));

    report("write_profile",
           measure(profileIterations, [&](int i) { profileKey.set(profiles[i & 3]); }),
           measure(profileIterations, [&](int i) {
               settings.setValue(profileName, *platform::encodeJsonText(profiles[i & 3]));
           }));

    {
        qint64 seen = 0;
        auto handle = Prefs::observe<BenchProfile>(
            profileKey, {},
            [&](const Prefs::KeyChange<BenchProfile> &c) { seen += c.newValue.indentationWidth; });
        const double ours =
            measure(profileIterations, [&](int i) { profileKey.set(profiles[i & 3]); });
        std::function<void(const BenchProfile &)> observer = [&](const BenchProfile &p) {
            seen += p.indentationWidth;
        };
        // One peer operation is the full trip: encode, store, read back, decode, then notify.
        const double peer = measure(profileIterations, [&](int i) {
            settings.setValue(profileName, *platform::encodeJsonText(profiles[i & 3]));
            observer(
                *platform::decodeJsonText<BenchProfile>(settings.value(profileName).toString()));
        });
        sink = sink + seen;
        report("write_profile_observed", ours, peer);
    }

    // Each start is measured in a new process of this same executable, which main recognises by
    // its arguments. The temporary home still exists at this point, and the children inherit the
    // environment that names it.
    bench::runStartBenchmarks(QCoreApplication::applicationFilePath());
    return 0;
}
