// Reads any bytes as RTF. Besides not crashing, hanging or reading out of bounds, what the reader
// gives must write and read back unchanged: the writer keeps everything the reader can produce.

#include "text/common/Rtf.h"

#include <QDebug>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto read = ed::attributedStringFromRtf(input);
    if (!read)
        return 0;
    const QByteArray rtf = ed::rtfFromAttributedString(*read);
    const auto again = ed::attributedStringFromRtf(rtf);
    if (!again || *again != *read) {
        std::fprintf(stderr, "RTF round trip changed the text or its attributes.\nWritten:\n%s\n",
                     rtf.constData());
        if (again) {
            for (qsizetype i = 0; i < std::max(read->length(), again->length()); ++i) {
                if (read->string().mid(i, 1) != again->string().mid(i, 1) ||
                    read->attributes(i) != again->attributes(i)) {
                    qWarning() << "first difference at" << i << read->string().mid(i, 8)
                               << again->string().mid(i, 8) << read->attributes(i)
                               << again->attributes(i);
                    break;
                }
            }
        }
        std::abort();
    }
    return 0;
}
