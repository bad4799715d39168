#pragma once

// A completion item for the editor's tests: a label showing its text, which is also its id.

#include "text/editor/EdCompletion.h"

#include <QLabel>
#include <QPointer>

namespace edtest {

/// An item shown by a label. The label is the item's: it goes with the item, unless a list
/// that showed it took it first.
struct LabelItem : editor::EdCompletionItem
{
    explicit LabelItem(const QString &text) : label(new QLabel(text)) {}
    ~LabelItem() override { delete label.data(); }
    QString id() const override { return label ? label->text() : QString(); }
    QWidget *view() const override { return label; }
    QPointer<QLabel> label;
};

} // namespace edtest
