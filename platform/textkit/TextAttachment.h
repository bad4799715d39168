#pragma once

#include "platform/textkit/TextRange.h"

#include <QMetaType>
#include <QSizeF>
#include <QString>

#include <memory>

namespace textkit {

/// Something standing in the text at one character (U+FFFC), stored under `Attr::Attachment` as a
/// `TextAttachmentPtr` (the stand-in for NSTextAttachment). The line makes room for its width.
/// Views for attachments belong to the editor: `hasView()` only says that one is wanted.
class TextAttachment
{
public:
    TextAttachment() = default;
    explicit TextAttachment(QSizeF size, QString identifier = {})
        : m_size(size), m_identifier(std::move(identifier))
    {
    }
    virtual ~TextAttachment();

    QSizeF size() const noexcept { return m_size; }
    void setSize(QSizeF size) noexcept { m_size = size; }
    QString identifier() const { return m_identifier; }
    virtual bool hasView() const { return false; }

private:
    QSizeF m_size;
    QString m_identifier;
};

using TextAttachmentPtr = std::shared_ptr<TextAttachment>;

/// The character that stands for an attachment.
inline constexpr char16_t AttachmentCharacter = u'\uFFFC';

/// One attachment of a layout fragment that wants a view, with where it stands.
struct TextAttachmentViewProvider
{
    TextAttachmentPtr textAttachment;
    TextLocation location;
};

} // namespace textkit

Q_DECLARE_METATYPE(textkit::TextAttachmentPtr)
