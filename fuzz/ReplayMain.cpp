// Replays a fuzz target's corpus: every file in the folders given on the command line goes through
// the target's entry point once. A crash, a sanitizer report or a non-zero answer fails the test.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QString root = QString::fromLocal8Bit(argv[i]);
        if (!QDir(root).exists()) {
            std::fprintf(stderr, "replay: no corpus folder %s\n", argv[i]);
            return 1;
        }
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            if (LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                       static_cast<size_t>(bytes.size())) != 0) {
                std::fprintf(stderr, "replay: %s was refused\n", qPrintable(file.fileName()));
                return 1;
            }
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "replay: the corpus is empty\n");
        return 1;
    }
    std::printf("replay: %d inputs\n", replayed);
    return 0;
}
