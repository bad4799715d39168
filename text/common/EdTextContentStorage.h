#pragma once

#include "platform/textkit/TextContentStorage.h"

namespace ed {

/**
 * The editor's content storage. A replacement goes through the backing text storage as one
 * replacement of the elements' joined text, and afterwards the selections of every layout manager
 * are rebuilt (duplicates removed), which announces them again.
 */
class EdTextContentStorage : public textkit::TextContentStorage
{
    Q_OBJECT

public:
    explicit EdTextContentStorage(QObject *parent = nullptr);
    ~EdTextContentStorage() override;

    /**
     * Replaces the range with the text of the elements, in order. Absent elements are handled by
     * the base class. An element that is not attributed text refuses the whole replacement, with
     * a warning: nothing changes and false is returned, so no text is silently lost. A range that
     * does not fit the document also changes nothing and returns false.
     */
    bool replaceContents(const textkit::TextRange &range,
                         const std::optional<QList<textkit::TextElementPtr>> &elements) override;

    /// Replaces the selections of every layout manager with fresh copies, without duplicate
    /// selections (equal range lists) or duplicate ranges inside one selection.
    virtual void rebuildTextSelections();
};

} // namespace ed
