#pragma once

#include "platform/textkit/TextLayoutManager.h"

#include <QString>

namespace ed {

/**
 * The editor's layout manager. Every assignment of the selections is announced, also one that
 * assigns the same selections again. From system version 14 on, the used bounds are widened by
 * the container's line-fragment padding.
 */
class EdTextLayoutManager : public textkit::TextLayoutManager
{
    Q_OBJECT

public:
    /// The name under which the selection change is announced (the text view's own name).
    static const QString &didChangeSelectionNotification();

    explicit EdTextLayoutManager(QObject *parent = nullptr);
    ~EdTextLayoutManager() override;

    QList<textkit::TextSelection> textSelections() const override;
    void setTextSelections(const QList<textkit::TextSelection> &selections) override;
    QRectF usageBoundsForTextContainer() const override;

Q_SIGNALS:
    /// After every assignment of the selections; the sender is the layout manager.
    void didChangeSelection(ed::EdTextLayoutManager *manager);
};

} // namespace ed
