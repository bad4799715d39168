#pragma once

// Small pieces of look shared by the setup sheet and the settings tabs.

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace settings {

/// A rounded panel, a shade apart from the window behind it, with a thin border inside its edge.
class Card final : public QFrame
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

/// A label in the title font: larger than the text around it.
QLabel *titleLabel(const QString &text, QWidget *parent = nullptr);
/// A label in the headline font: the text's size, in bold.
QLabel *headlineLabel(const QString &text, QWidget *parent = nullptr);

} // namespace settings
