#pragma once

#include <QColor>
#include <QPalette>

#include <variant>

namespace editor {

/// A colour that may follow the palette: either fixed, or a palette role with an alpha factor.
/// It is resolved at paint time, so a palette change (dark or light) shows without reassignment.
class EdColor
{
public:
    EdColor() = default;
    EdColor(const QColor &color) : m_value(color) {}

    static EdColor fixed(const QColor &color) { return EdColor(color); }
    static EdColor role(QPalette::ColorRole role, qreal alpha = 1.0)
    {
        EdColor c;
        c.m_value = Role{role, alpha};
        return c;
    }

    // The platform colours the editor names, as palette roles.
    static EdColor textColor() { return role(QPalette::Text); }
    static EdColor selectedTextBackgroundColor() { return role(QPalette::Highlight); }
    static EdColor controlAccentColor() { return role(QPalette::Highlight); }
    static EdColor textInsertionPointColor() { return role(QPalette::Text); }
    static EdColor placeholderTextColor() { return role(QPalette::PlaceholderText); }
    static EdColor systemRedColor() { return fixed(QColor(255, 59, 48)); }
    static EdColor systemOrangeColor() { return fixed(QColor(255, 149, 0)); }

    /// The same colour with its alpha component set to @p alpha.
    EdColor withAlphaComponent(qreal alpha) const
    {
        EdColor c = *this;
        if (auto *r = std::get_if<Role>(&c.m_value)) {
            r->alpha = alpha;
        } else {
            QColor q = std::get<QColor>(c.m_value);
            q.setAlphaF(float(alpha));
            c.m_value = q;
        }
        return c;
    }

    bool isRole() const { return std::holds_alternative<Role>(m_value); }

    QColor resolve(const QPalette &palette) const
    {
        if (const auto *r = std::get_if<Role>(&m_value)) {
            QColor q = palette.color(QPalette::Active, r->role);
            q.setAlphaF(float(r->alpha));
            return q;
        }
        return std::get<QColor>(m_value);
    }

    friend bool operator==(const EdColor &a, const EdColor &b) { return a.m_value == b.m_value; }

private:
    struct Role
    {
        QPalette::ColorRole role = QPalette::Text;
        qreal alpha = 1.0;
        friend bool operator==(const Role &a, const Role &b)
        {
            return a.role == b.role && qFuzzyCompare(a.alpha, b.alpha);
        }
    };
    std::variant<QColor, Role> m_value = QColor();
};

} // namespace editor
