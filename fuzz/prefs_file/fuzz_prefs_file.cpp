// The preferences file reader: any bytes either are refused with a reason or give values that are
// written and read back unchanged, in the same text.
#include "platform/foundation/PlistDocument.h"

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace platform::plistdocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    QString error;
    const auto values = decode(bytes, &error);
    if (!values) {
        fuzzsupport::require(!error.isEmpty(), "a refused file says why");
        return 0;
    }
    for (const platform::PlistValue &value : *values)
        fuzzsupport::require(!nestsTooDeep(value), "nothing read nests past the limit");
    const QByteArray written = encode(*values);
    const auto again = decode(written, &error);
    fuzzsupport::require(again.has_value(), "a written file reads back");
    fuzzsupport::require(*again == *values, "values survive a round trip");
    fuzzsupport::require(encode(*again) == written, "the written text is stable");
    return 0;
}
