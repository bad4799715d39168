// The pasteboard primitives: the selected text written as plain text and RTF, text read back in
// place of the selection, and the services test.

#include "text/editor/EdTextView.h"

#include "text/editor/EdRangeMerging.h"

#include "platform/ui/Clipboard.h"
#include "text/common/Rtf.h"
#include "text/common/SelectionText.h"

#include <QMimeData>
#include <QMimeDatabase>
#include <QStringDecoder>

#include <memory>

namespace editor {

using namespace textkit;

namespace {

/// The names under which programs offer RTF, ours first.
const QStringList &rtfMimeTypes()
{
    static const QStringList types = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                                      QStringLiteral("text/richtext")};
    return types;
}

/// The text of a file an attachment holds, when it is a text file that decodes cleanly.
std::optional<QString> attachedText(const TextAttachment &attachment)
{
    const QByteArray contents = attachment.contents();
    const QString fileType = attachment.fileType();
    if (contents.isNull() || fileType.isEmpty())
        return std::nullopt;
    // A charset parameter names the encoding; the type itself must be text.
    const qsizetype semicolon = fileType.indexOf(QLatin1Char(';'));
    const QString name = fileType.left(semicolon).trimmed();
    QString charset;
    if (semicolon >= 0) {
        const QString parameter = fileType.mid(semicolon + 1).trimmed();
        if (parameter.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            charset = parameter.mid(8).trimmed();
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    if (!type.isValid() || !type.inherits(QStringLiteral("text/plain")))
        return std::nullopt;
    // Without a charset: UTF-16 when a byte order mark says so, else UTF-8, as text files are
    // here. Bytes that do not decode leave the attachment as it is.
    std::optional<QStringConverter::Encoding> encoding =
        charset.isEmpty() ? QStringConverter::encodingForData(contents)
                          : QStringConverter::encodingForName(charset.toLatin1().constData());
    if (charset.isEmpty() && !encoding)
        encoding = QStringConverter::Utf8;
    if (!encoding)
        return std::nullopt;
    const bool utf16 = *encoding == QStringConverter::Utf16 ||
                       *encoding == QStringConverter::Utf16LE ||
                       *encoding == QStringConverter::Utf16BE;
    if (utf16 && contents.size() % 2 != 0)
        return std::nullopt; // a byte short of a whole character
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(contents);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QStringList EdTextView::writablePasteboardTypes()
{
    return {plainTextPasteboardType(), richTextPasteboardType()};
}

QStringList EdTextView::readablePasteboardTypes()
{
    return QStringList{plainTextPasteboardType()} + rtfMimeTypes();
}

bool EdTextView::isPlainTextPasteboardType(const QString &type)
{
    return type == plainTextPasteboardType();
}

bool EdTextView::isRichTextPasteboardType(const QString &type)
{
    return rtfMimeTypes().contains(type);
}

// ---- Writing -----------------------------------------------------------------------------------

std::optional<AttributedString> EdTextView::pasteboardText() const
{
    std::optional<AttributedString> text = ed::textSelectionsAttributedString(*m_layoutManager);
    if (!text || !text->containsAttachments())
        return text;
    // From the end, so that a replacement never moves a run still to come.
    QList<std::pair<CharRange, QString>> replacements;
    text->enumerateAttribute(
        Attr::Attachment, text->range(), true, [&](const QVariant &value, CharRange run) {
            if (value.userType() != qMetaTypeId<TextAttachmentPtr>())
                return true;
            const TextAttachmentPtr attachment = value.value<TextAttachmentPtr>();
            if (!attachment || !attachment->image().isNull())
                return true;
            if (std::optional<QString> t = attachedText(*attachment))
                replacements.append({run, *t});
            return true;
        });
    for (const auto &[run, replacement] : std::as_const(replacements)) {
        // The text of a file carries the attributes around it, not the attachment.
        Attributes attributes = text->attributes(run.location);
        attributes.remove(Attr::Attachment);
        text->replace(run, AttributedString(replacement, attributes));
    }
    return text;
}

bool EdTextView::writeToPasteboard(QMimeData &pasteboard, const AttributedString &text,
                                   const QStringList &types)
{
    pasteboard.clear();
    bool wrote = false;
    // A type asked for twice is written twice; the second write replaces the first.
    for (const QString &type : types) {
        if (isPlainTextPasteboardType(type)) {
            pasteboard.setText(text.string());
            wrote = true;
        } else if (isRichTextPasteboardType(type)) {
            const QByteArray rtf = ed::rtfFromAttributedString(text);
            if (rtf.isEmpty())
                continue;
            pasteboard.setData(richTextPasteboardType(), rtf);
            wrote = true;
        }
    }
    return wrote;
}

bool EdTextView::writeSelectionToPasteboard(QMimeData &pasteboard, const QStringList &types)
{
    if (types.isEmpty())
        return false;
    const std::optional<AttributedString> text = pasteboardText();
    if (!text)
        return false;
    return writeToPasteboard(pasteboard, *text, types);
}

bool EdTextView::writeSelectionToPasteboard(platform::ui::Clipboard &pasteboard,
                                            const QStringList &types)
{
    if (types.isEmpty())
        return false;
    const std::optional<AttributedString> text = pasteboardText();
    if (!text)
        return false;
    // The clipboard changes once, to everything that could be written (or to nothing).
    auto data = std::make_unique<QMimeData>();
    const bool wrote = writeToPasteboard(*data, *text, types);
    pasteboard.setMimeData(data.release());
    return wrote;
}

// ---- Reading -----------------------------------------------------------------------------------

bool EdTextView::pasteboardCanRead(const QMimeData *pasteboard, const QString &type)
{
    if (!pasteboard)
        return false;
    if (isPlainTextPasteboardType(type))
        return pasteboard->hasText();
    if (isRichTextPasteboardType(type)) {
        for (const QString &format : rtfMimeTypes()) {
            if (pasteboard->hasFormat(format))
                return true;
        }
    }
    return false;
}

bool EdTextView::pasteboardCanRead(platform::ui::Clipboard &pasteboard, const QString &type) const
{
    return pasteboardCanRead(pasteboard.mimeData(), type);
}

bool EdTextView::readSelectionFromPasteboard(const QMimeData &pasteboard, const QString &type)
{
    if (!isEditable() || !pasteboardCanRead(&pasteboard, type))
        return false;
    std::optional<AttributedString> text;
    if (isPlainTextPasteboardType(type)) {
        const QString plain = pasteboard.text();
        if (!plain.isEmpty())
            text = AttributedString(plain, mergedTypingAttributes());
    } else {
        // The first offer that is RTF at all; a program may label other rich text alike.
        for (const QString &format : rtfMimeTypes()) {
            if (!pasteboard.hasFormat(format))
                continue;
            text = ed::attributedStringFromRtf(pasteboard.data(format));
            if (text && !text->isEmpty())
                break;
            text.reset();
        }
    }
    if (!text)
        return false;
    QList<TextRange> targets;
    for (const TextSelection &s : m_layoutManager->textSelections())
        targets.append(s.textRanges());
    if (targets.isEmpty())
        return false;
    targets = mergedRanges(targets, false);
    // Text from the pasteboard or from another program is the user's edit like typing: the
    // delegate and the plugins may refuse it, and one refusal leaves every target as it is.
    for (const TextRange &r : std::as_const(targets)) {
        if (!shouldChangeText(r, text->string()))
            return false;
    }
    replaceCharacters(targets, *text, false);
    return true;
}

bool EdTextView::readSelectionFromPasteboard(platform::ui::Clipboard &pasteboard,
                                             const QString &type)
{
    const QMimeData *data = pasteboard.mimeData();
    return data && readSelectionFromPasteboard(*data, type);
}

// ---- Services ----------------------------------------------------------------------------------

QObject *EdTextView::validRequestor(const std::optional<QString> &sendType,
                                    const std::optional<QString> &returnType)
{
    const bool canSend =
        !sendType || (selectedRange().length != 0 && readablePasteboardTypes().contains(*sendType));
    const bool canReturn =
        !returnType || (isEditable() && readablePasteboardTypes().contains(*returnType));
    // A service that sends text and takes its result back needs both.
    if (canSend && canReturn)
        return this;
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *enclosing = qobject_cast<EdTextView *>(up))
            return enclosing->validRequestor(sendType, returnType);
    }
    return nullptr;
}

} // namespace editor
