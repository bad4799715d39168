/*
 * Builds the text system from the outside in: the container goes to the manager, the manager to
 * the storage, and the text enters last, when everything is connected. Tests reach the three parts
 * directly and swap the whole text with `setText`.
 */
#pragma once

#include "platform/textkit/TextContainer.h"
#include "platform/textkit/TextContentStorage.h"
#include "platform/textkit/TextLayoutManager.h"

#include <QFont>
#include <QFontDatabase>

#include <memory>

/// A content storage, a layout manager and a container joined as the editor joins them, with a
/// fixed-pitch font so that widths are predictable.
struct TextKitFixture
{
    explicit TextKitFixture(const QString &text = {},
                            qreal width = textkit::TextContainer::DefaultSize.width())
    {
        container = std::make_unique<textkit::TextContainer>(
            QSizeF(width, textkit::TextContainer::DefaultSize.height()));
        manager = std::make_unique<textkit::TextLayoutManager>();
        manager->setDefaultFont(fixedFont());
        manager->setTextContainer(container.get());
        storage = std::make_unique<textkit::TextContentStorage>();
        storage->addTextLayoutManager(manager.get());
        storage->setPrimaryTextLayoutManager(manager.get());
        if (!text.isEmpty())
            storage->textStorage().replaceCharacters({0, 0}, text);
    }

    static QFont fixedFont()
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(12);
        return f;
    }

    void setText(const QString &text)
    {
        // The range covers the whole current text, so an empty string clears it.
        storage->textStorage().replaceCharacters({0, storage->length()}, text);
    }

    // The parts are handed to each other as raw pointers. Members are destroyed in reverse order,
    // so the storage goes first and the container last; keep this order so that neither pointer
    // outlives its target.
    std::unique_ptr<textkit::TextContainer> container;
    std::unique_ptr<textkit::TextLayoutManager> manager;
    std::unique_ptr<textkit::TextContentStorage> storage;
};
