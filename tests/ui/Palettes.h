#pragma once

// Palettes as desktops set them, for tests of how the views look in light and dark themes.

#include <QColor>
#include <QPalette>
#include <QString>

namespace palettes {

/// `colours` set role by role, so that it wins over the application's palette where it is applied.
inline QPalette everyRoleSet(const QPalette &colours)
{
    QPalette set;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            set.setColor(g, r, colours.color(g, r));
        }
    }
    return set;
}

/// "light": Qt's own light palette. "dark": the "darker" scheme of Qt's configuration tool, with a
/// dark selection colour. "dark, light selection": a dark one whose selection is light.
/// "dark without placeholder": the dark one with the placeholder colour left at its light
/// default (near-black), as many dark themes leave it. "dark, links left blue": the dark one with
/// the link colour left at Qt's default, a pure blue. "high contrast light" and "high contrast
/// dark": black on white and white on black (21:1), as high-contrast themes set them.
inline QPalette named(const QString &name)
{
    if (name == QLatin1String("light"))
        return everyRoleSet(QPalette(QColor(0xef, 0xef, 0xef)));
    if (name.startsWith(QLatin1String("high contrast"))) {
        const bool dark = name.endsWith(QLatin1String("dark"));
        const QColor ink = dark ? Qt::white : Qt::black;
        const QColor paper = dark ? Qt::black : Qt::white;
        QPalette high(ink, paper, paper, ink, ink, ink, ink, paper, paper);
        high.setColor(QPalette::Highlight, dark ? QColor(Qt::yellow) : QColor(0x00, 0x00, 0x80));
        high.setColor(QPalette::HighlightedText, dark ? Qt::black : Qt::white);
        high.setColor(QPalette::ButtonText, ink);
        return everyRoleSet(high);
    }
    QPalette dark(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
        dark.setColor(role, Qt::white);
    }
    dark.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    dark.setColor(QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a));
    dark.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    dark.setColor(QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9));
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128));
    dark.setColor(QPalette::Link, QColor(0x09, 0x86, 0xd3));
    dark.setColor(QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    if (name == QLatin1String("dark, light selection")) {
        dark.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xf8));
        dark.setColor(QPalette::HighlightedText, Qt::black);
    }
    if (name == QLatin1String("dark without placeholder"))
        dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    if (name == QLatin1String("dark, links left blue")) {
        dark.setColor(QPalette::Link, Qt::blue);
        dark.setColor(QPalette::LinkVisited, Qt::magenta);
    }
    return everyRoleSet(dark);
}

} // namespace palettes
