#pragma once

// What the fuzz targets share: the check that turns a broken property into a crash the fuzzer
// records.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

/// Aborts, naming the broken property, when `condition` is false.
inline void require(bool condition, const char *property)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz: property broken: %s\n", property);
    std::abort();
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzsupport
