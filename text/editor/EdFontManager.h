#pragma once

#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QObject>
#include <QPointer>

#include <optional>

namespace editor {

class EdTextView;

/**
 * The font and colour panels, and the last font change made in them or through the font menu
 * actions.
 *
 * A change says only what was changed (a family, a size, a weight, a slant, a size step), so
 * that converting a run's font keeps the rest of that font. After each change the target view
 * is sent `changeFont()`; after each colour pick, `changeColor()`.
 */
class EdFontManager : public QObject
{
    Q_OBJECT

public:
    enum class Trait
    {
        Bold,
        Italic,
    };

    /// The last change: each part that is set is applied by `convertFont()`.
    struct Change
    {
        std::optional<QString> family;
        std::optional<QString> styleName;
        std::optional<qreal> pointSize;
        std::optional<int> weight;
        std::optional<bool> italic;
        /// Points added to the size (the Bigger and Smaller actions).
        qreal sizeStep = 0;
        bool operator==(const Change &) const = default;
    };

    explicit EdFontManager(QObject *parent = nullptr);
    ~EdFontManager() override;

    /// The application's font manager.
    static EdFontManager &shared();

    const Change &lastChange() const { return m_lastChange; }
    /// The font with the last change applied.
    QFont convertFont(const QFont &font) const;

    /// The font the panel shows and the menu actions start from: the target's font.
    QFont selectedFont() const { return m_selectedFont; }
    void setSelectedFont(const QFont &font);

    /// The view that changes are sent to.
    EdTextView *target() const { return m_target; }
    void setTarget(EdTextView *view);

    // Changes. Each records itself as the last change and sends it to the target.
    /// What differs between the selected font and @p picked (the font panel's pick).
    void takeFont(const QFont &picked);
    void addFontTrait(Trait trait);
    void removeFontTrait(Trait trait);
    /// Adds the trait when the selected font lacks it, removes it otherwise (the Bold and
    /// Italic menu items).
    void toggleFontTrait(Trait trait);
    /// One point bigger (positive) or smaller (negative) per step.
    void modifyFontSize(qreal points);

    /// Shows the font panel (not modal) for the view, seeded with @p font.
    void orderFrontFontPanel(EdTextView *view, const QFont &font);
    /// Shows the colour panel (not modal); each colour picked in it is sent to the view.
    void orderFrontColorPanel(EdTextView *view, const QColor &color);
    QFontDialog *fontPanel() const { return m_fontPanel; }
    QColorDialog *colorPanel() const { return m_colorPanel; }

Q_SIGNALS:
    /// After each change, once the target has been sent it.
    void fontChanged();

private:
    void record(const Change &change);

    Change m_lastChange;
    QFont m_selectedFont;
    QPointer<EdTextView> m_target;
    QPointer<QFontDialog> m_fontPanel;
    QPointer<QColorDialog> m_colorPanel;
};

} // namespace editor
