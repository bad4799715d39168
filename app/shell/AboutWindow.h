#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvane::shell {

/**
 * The About window's content: the application icon, the wordmark, the version and build, and
 * the credits, of which the maker's name is a link to the maker's website. It opens with no
 * control focused; Tab reaches the link, and Escape closes the window.
 */
class AboutWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent = nullptr);

    QPushButton *makerLink() const { return m_makerLink; }
    QLabel *versionLine() const { return m_versionLine; }
    QLabel *credits() const { return m_credits; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshVersionLine();

    QPushButton *m_makerLink = nullptr;
    QLabel *m_versionLine = nullptr;
    QLabel *m_credits = nullptr;
};

} // namespace quorvane::shell
