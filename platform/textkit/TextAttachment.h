#pragma once

#include "platform/textkit/TextRange.h"

#include <QByteArray>
#include <QImage>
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

    /// The file the attachment holds, if any: its bytes and their MIME type. Copying writes an
    /// attachment that holds a text file as that text.
    QByteArray contents() const { return m_contents; }
    QString fileType() const { return m_fileType; }
    void setContents(const QByteArray &contents, const QString &fileType)
    {
        m_contents = contents;
        m_fileType = fileType;
    }
    /// The picture the attachment shows, if it is one; such an attachment is copied as itself.
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

private:
    QSizeF m_size;
    QString m_identifier;
    QByteArray m_contents;
    QString m_fileType;
    QImage m_image;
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
