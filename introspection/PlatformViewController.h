#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace introspection {

/**
 * A controller that manages one widget, its view: the library's stand-in for a platform view
 * controller.
 *
 * - The view is made on first request of `view()` by `loadView()`; `isViewLoaded()` asks without
 *   making it.
 * - The view's first Polish event is its load (`viewDidLoad()`), each Show event an appearance
 *   (`viewDidAppear()`).
 * - Controllers form a tree through their QObject parents: the parent controller is the QObject
 *   parent when that is a controller.
 * - The controller deletes its view when it goes.
 *
 * GUI thread only.
 */
class PlatformViewController : public QObject
{
    Q_OBJECT

public:
    explicit PlatformViewController(QObject *parent = nullptr);
    ~PlatformViewController() override;

    /// The view, made first if it is not loaded.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    PlatformViewController *parentViewController() const;
    QList<PlatformViewController *> childViewControllers() const;

protected:
    /// Makes the view and hands it to `setView()`; the default is a plain widget.
    virtual void loadView();
    void setView(QWidget *view);

    virtual void viewDidLoad() {}
    virtual void viewDidAppear() {}

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    bool m_didLoad = false;
};

} // namespace introspection
