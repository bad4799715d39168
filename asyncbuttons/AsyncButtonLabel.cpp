/*
 * Turns each way of giving a label into one stored function that makes a widget. Both title forms
 * go through the same builder() as a caller's own function, so build() has a single path. A title
 * without an image becomes a plain QLabel, and one with an image a TitleImageLabel.
 */
#include "asyncbuttons/AsyncButtonLabel.h"

#include "asyncbuttons/ProgressViews.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

namespace asyncbuttons {

LabelImage LabelImage::named(const QString &name)
{
    return LabelImage(QIcon(QStringLiteral(":/images/") + name));
}

LabelImage LabelImage::systemSymbol(const QString &name)
{
    // A name the theme lacks gives a null icon, so the title then stands beside an empty image.
    return LabelImage(QIcon::fromTheme(name));
}

LabelImage LabelImage::resource(const QIcon &icon)
{
    return LabelImage(icon);
}

QString AsyncButtonLabel::localized(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

namespace {

QWidget *textLabel(const QString &text, const std::optional<LabelImage> &image)
{
    if (image)
        return new TitleImageLabel(text, image->icon());
    return new QLabel(text);
}

} // namespace

AsyncButtonLabel AsyncButtonLabel::builder(std::function<QWidget *()> builder)
{
    AsyncButtonLabel label;
    label.m_builder = std::move(builder);
    return label;
}

AsyncButtonLabel AsyncButtonLabel::titleKey(const char *key, std::optional<LabelImage> image)
{
    // The key is looked up when the label is built, so a translator installed by then applies.
    const QByteArray stored(key);
    // The closure holds its own copy of the key's bytes, so the caller's pointer need not stay
    // valid after this call.
    return builder([stored, image] { return textLabel(localized(stored.constData()), image); });
}

AsyncButtonLabel AsyncButtonLabel::title(const QString &title, std::optional<LabelImage> image)
{
    return builder([title, image] { return textLabel(title, image); });
}

QWidget *AsyncButtonLabel::build() const
{
    // A default-constructed label has no builder, and calling an empty std::function would throw.
    QWidget *widget = m_builder ? m_builder() : nullptr;
    // A builder that gives nothing still leaves the button something to lay out.
    return widget ? widget : new QWidget;
}

TitleImageLabel::TitleImageLabel(const QString &title, const QIcon &icon, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_text(new QLabel(title, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *image = new QLabel(this);
    // The pixmap is at most this size, while m_icon keeps the full icon for icon().
    image->setPixmap(icon.pixmap(smallIndicatorSize, smallIndicatorSize));
    layout->addWidget(image);
    layout->addWidget(m_text);
}

QString TitleImageLabel::text() const
{
    return m_text->text();
}

} // namespace asyncbuttons
