// The font manager: the font and colour panels, and the last font change.

#include "text/editor/EdFontManager.h"

#include "text/editor/EdTextView.h"

#include <QColorDialog>
#include <QFontDialog>

namespace editor {

EdFontManager::EdFontManager(QObject *parent) : QObject(parent) {}

// The panels are created without a parent, so nothing else owns them. The pointers are guarded: a
// panel never opened or already destroyed is null, and deleting null does nothing.
EdFontManager::~EdFontManager()
{
    delete m_fontPanel;
    delete m_colorPanel;
}

// Created on first use and never deleted, so the destructor does not run for this instance at
// exit.
EdFontManager &EdFontManager::shared()
{
    static EdFontManager *manager = new EdFontManager;
    return *manager;
}

// Parts that are not set leave the font as it was. The step comes after an absolute size and stops
// at one point: 12 with a step of 1 gives 13, 1 with a step of -1 stays 1. A font sized in pixels
// has a point size of -1 and is not stepped.
QFont EdFontManager::convertFont(const QFont &font) const
{
    QFont converted = font;
    const Change &c = m_lastChange;
    if (c.family)
        converted.setFamily(*c.family);
    if (c.styleName)
        converted.setStyleName(*c.styleName);
    if (c.pointSize && *c.pointSize > 0)
        converted.setPointSizeF(*c.pointSize);
    if (c.weight)
        converted.setWeight(QFont::Weight(*c.weight));
    if (c.italic)
        converted.setItalic(*c.italic);
    if (c.sizeStep != 0 && converted.pointSizeF() > 0)
        converted.setPointSizeF(std::max<qreal>(1, converted.pointSizeF() + c.sizeStep));
    return converted;
}

void EdFontManager::setSelectedFont(const QFont &font)
{
    m_selectedFont = font;
}

void EdFontManager::setTarget(EdTextView *view)
{
    m_target = view;
}

// The change is stored first, because convertFont() reads it, both here and when the target calls
// it on the manager it is handed. Updating the selected font lets the next toggle or pick start
// from the result.
void EdFontManager::record(const Change &change)
{
    m_lastChange = change;
    m_selectedFont = convertFont(m_selectedFont);
    if (m_target)
        m_target->changeFont(this);
    Q_EMIT fontChanged();
}

// Only differences are recorded: going from 12 to 14 points in the same family sets the size
// alone, so a bold run stays bold when converted.
void EdFontManager::takeFont(const QFont &picked)
{
    Change change;
    const QFont &shown = m_selectedFont;
    if (picked.family() != shown.family())
        change.family = picked.family();
    if (!picked.styleName().isEmpty() && picked.styleName() != shown.styleName())
        change.styleName = picked.styleName();
    if (picked.pointSizeF() > 0 && !qFuzzyCompare(picked.pointSizeF(), shown.pointSizeF()))
        change.pointSize = picked.pointSizeF();
    if (picked.weight() != shown.weight())
        change.weight = int(picked.weight());
    if (picked.italic() != shown.italic())
        change.italic = picked.italic();
    if (change == Change())
        return; // nothing was changed
    record(change);
}

void EdFontManager::addFontTrait(Trait trait)
{
    Change change;
    if (trait == Trait::Bold)
        change.weight = int(QFont::Bold);
    else
        change.italic = true;
    record(change);
}

void EdFontManager::removeFontTrait(Trait trait)
{
    Change change;
    // Normal is set as a value, not left out: convertFont() skips a part that is absent. In the
    // same way, italic holding false still counts as set.
    if (trait == Trait::Bold)
        change.weight = int(QFont::Normal);
    else
        change.italic = false;
    record(change);
}

// QFont::bold() is true for weights above Medium, so a DemiBold font counts as bold and toggles to
// Normal.
void EdFontManager::toggleFontTrait(Trait trait)
{
    const bool has = trait == Trait::Bold ? m_selectedFont.bold() : m_selectedFont.italic();
    if (has)
        removeFontTrait(trait);
    else
        addFontTrait(trait);
}

// The step is relative, so fonts of 10 and 14 points converted with a step of 1 become 11 and 15.
void EdFontManager::modifyFontSize(qreal points)
{
    Change change;
    change.sizeStep = points;
    record(change);
}

void EdFontManager::orderFrontFontPanel(EdTextView *view, const QFont &font)
{
    setTarget(view);
    // takeFont() compares picks with this font, so it must be set before the panel can report one.
    setSelectedFont(font);
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog(font);
        m_fontPanel->setWindowTitle(tr("Fonts"));
        m_fontPanel->setOption(QFontDialog::NoButtons, true);
        m_fontPanel->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_fontPanel, &QFontDialog::currentFontChanged, this,
                [this](const QFont &picked) { takeFont(picked); });
    } else {
        // setCurrentFont() would otherwise emit currentFontChanged, and seeding the panel would
        // count as a pick.
        const QSignalBlocker quiet(m_fontPanel);
        m_fontPanel->setCurrentFont(font);
    }
    m_fontPanel->show();
    m_fontPanel->raise();
    m_fontPanel->activateWindow();
}

void EdFontManager::orderFrontColorPanel(EdTextView *view, const QColor &color)
{
    setTarget(view);
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(color);
        m_colorPanel->setWindowTitle(tr("Colors"));
        m_colorPanel->setOption(QColorDialog::NoButtons, true);
        // A colour goes straight to whichever view is the target at that moment, without touching
        // the last font change or emitting fontChanged().
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this, [this](const QColor &c) {
            if (m_target)
                m_target->changeColor(c);
        });
    } else {
        // Seeding the panel must not recolour the new target's text.
        const QSignalBlocker quiet(m_colorPanel);
        m_colorPanel->setCurrentColor(color);
    }
    m_colorPanel->show();
    m_colorPanel->raise();
    m_colorPanel->activateWindow();
}

} // namespace editor
