#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace asyncbuttons {

/// The image beside a title: from the application's images, the icon theme, or given as is.
class LabelImage
{
public:
    /// An image of the application's own, looked up as the resource ":/images/<name>".
    static LabelImage named(const QString &name);
    /// A symbol of the icon theme (the desktop's named icons).
    static LabelImage systemSymbol(const QString &name);
    /// An image the caller has at hand.
    static LabelImage resource(const QIcon &icon);

    QIcon icon() const { return m_icon; }

private:
    explicit LabelImage(QIcon icon) : m_icon(std::move(icon)) {}
    QIcon m_icon;
};

/**
 * One of the ways an async button's label is given: a builder, a localized title key, or a title
 * shown verbatim, each of the last two with or without an image. The label widget is built once,
 * when the button is made.
 */
class AsyncButtonLabel
{
public:
    /// `builder` is called exactly once, by the button's constructor.
    static AsyncButtonLabel builder(std::function<QWidget *()> builder);
    /// Looked up in the application's translations (context "Localizable"); untranslated keys
    /// show as themselves.
    static AsyncButtonLabel titleKey(const char *key,
                                     std::optional<LabelImage> image = std::nullopt);
    /// Shown exactly as given, never translated.
    static AsyncButtonLabel title(const QString &title,
                                  std::optional<LabelImage> image = std::nullopt);

    /// The label widget; for the button's constructor.
    QWidget *build() const;

    /// The text a title key shows in the running application.
    static QString localized(const char *key);

private:
    std::function<QWidget *()> m_builder;
};

/// A title with an image before it, as a labelled button shows it.
class TitleImageLabel final : public QWidget
{
    Q_OBJECT
public:
    TitleImageLabel(const QString &title, const QIcon &icon, QWidget *parent = nullptr);
    QString text() const;
    QIcon icon() const { return m_icon; }

private:
    QIcon m_icon;
    QLabel *m_text;
};

} // namespace asyncbuttons
