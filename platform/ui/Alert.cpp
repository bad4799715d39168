/*
 * Builds window-modal message boxes from a content description and can tie one to a boolean
 * binding. The bound form opens a box through the same presenting call when the value turns true,
 * closes it when the value turns false, and writes false back when the user dismisses it. The
 * content function runs at each opening, so the text and buttons reflect that moment.
 */
#include "platform/ui/Alert.h"

#include "platform/ui/PlainText.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace platform::ui {

namespace {

constexpr int minimumTextWidth = 380;

} // namespace

// Returns without waiting for an answer. The box deletes itself once closed, so a caller that
// keeps the pointer needs a guarded one.
QMessageBox *Alert::present(QWidget *host, const AlertContent &content)
{
    auto *box = new QMessageBox(host ? host->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(content.icon);
    box->setWindowTitle(content.title);
    box->setText(content.title);
    box->setTextFormat(Qt::PlainText);
    if (!content.message.isEmpty()) {
        box->setInformativeText(content.message);
        // The text format covers only the title: the message (which names files, paths and what
        // programs said) would otherwise be taken for markup, its links opened on a click.
        if (auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            makePlainText(message);
    }

    QList<AlertAction> actions = content.actions;
    // An empty action list still yields one OK button, which has no callback and only dismisses
    // the box.
    if (actions.isEmpty())
        actions.append(AlertAction{QMessageBox::tr("OK"), AlertAction::Role::Default, {}});
    QPushButton *defaultButton = nullptr;
    for (const AlertAction &action : actions) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (action.role == AlertAction::Role::Cancel)
            role = QMessageBox::RejectRole;
        else if (action.role == AlertAction::Role::Destructive)
            role = QMessageBox::DestructiveRole;
        QPushButton *button = box->addButton(action.title, role);
        if (action.role == AlertAction::Role::Cancel)
            box->setEscapeButton(button);
        // With several default actions, the first in the list takes the Return key.
        if (action.role == AlertAction::Role::Default && !defaultButton)
            defaultButton = button;
        // Copied into the lambda because the local action list is gone by the time a button is
        // clicked.
        const auto run = action.action;
        QObject::connect(button, &QAbstractButton::clicked, box, [run] {
            if (run)
                run();
        });
    }
    if (defaultButton)
        box->setDefaultButton(defaultButton);
    // Room for a message of a few lines, rather than a narrow column of many.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        // A spacer of no height in a new last row, spanning every column, widens the grid without
        // adding a visible gap.
        grid->addItem(
            new QSpacerItem(minimumTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    box->open();
    return box;
}

namespace {

class AlertPresenter final : public QObject
{
public:
    AlertPresenter(QWidget *host, Binding<bool> isPresented, std::function<AlertContent()> content)
        : QObject(host), m_host(host), m_isPresented(std::move(isPresented)),
          m_content(std::move(content))
    {
        m_isPresented.onChange(this, [this](bool presented) { follow(presented); });
        // A binding that is already true has no change to report, so the first box is opened here.
        if (m_isPresented.get())
            follow(true);
    }

private:
    void follow(bool presented)
    {
        if (!presented) {
            if (m_box)
                m_box->close();
            return;
        }
        // A repeated true keeps the box already showing instead of stacking a second one.
        if (m_box)
            return;
        m_box = Alert::present(m_host, m_content());
        connect(m_box, &QMessageBox::finished, this, [this] {
            // Cleared before the binding is written, so a resulting call to follow(false) finds no
            // box to close again.
            m_box = nullptr;
            if (m_isPresented.get())
                m_isPresented.set(false);
        });
    }

    QWidget *m_host;
    Binding<bool> m_isPresented;
    std::function<AlertContent()> m_content;
    QPointer<QMessageBox> m_box;
};

} // namespace

void Alert::bind(QWidget *host, Binding<bool> isPresented, std::function<AlertContent()> content)
{
    Q_ASSERT(host);
    // Owned by the host as its QObject parent, so the binding is followed until the host is
    // destroyed.
    new AlertPresenter(host, std::move(isPresented), std::move(content));
}

} // namespace platform::ui
