#pragma once

#include "platform/textkit/TextRange.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

namespace editor {

class EdTextView;

/// One change of a text view's characters, as the replacement core made it.
struct EdTextChange
{
    /// The range that was replaced, in the text as it was before the change.
    textkit::TextRange replacedRange;
    /// The range of the new text, in the text as it is after the change; it starts where
    /// `replacedRange` starts.
    textkit::TextRange insertedRange;
    /// The plain text that was replaced (empty for a pure insertion).
    QString replacedText;

    /// How much longer the text became (negative when it became shorter).
    qsizetype delta() const noexcept { return insertedRange.length() - replacedRange.length(); }
};

/// A component that follows every change of a text view's characters: text checking, the find
/// bar, accessibility, the gutter. It is told in the order it was added, synchronously, once the
/// change has been made; see `EdTextView::didChangeCharacters()`.
///
/// An observer may observe several views. Destroying it removes it from every view it observes,
/// so a view never calls a destroyed observer.
class EdTextChangeObserver
{
public:
    EdTextChangeObserver() = default;
    EdTextChangeObserver(const EdTextChangeObserver &) = delete;
    EdTextChangeObserver &operator=(const EdTextChangeObserver &) = delete;
    virtual ~EdTextChangeObserver();

    virtual void textViewDidChangeCharacters(EdTextView &view, const EdTextChange &change) = 0;

private:
    friend class EdTextView;
    QList<QPointer<QObject>> m_observedViews;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::EdTextChange)
