#pragma once

#include <QByteArray>
#include <QList>

#include <tuple>

namespace testsupport {

/// A POSIX access control list as the kernel keeps it in "system.posix_acl_access": entries of
/// tag, permissions and id.
inline QByteArray accessList(const QList<std::tuple<quint16, quint16, quint32>> &entries)
{
    QByteArray bytes;
    const auto put = [&bytes](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

inline constexpr quint16 aclUserObject = 0x01, aclUser = 0x02, aclGroupObject = 0x04,
                         aclMask = 0x10, aclOther = 0x20;
inline constexpr quint32 aclNoId = 0xffffffff;

} // namespace testsupport
