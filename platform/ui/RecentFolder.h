#pragma once

#include <QString>

class QFileDialog;

namespace platform::ui {

/**
 * The folder in which the user last chose something with one of the application's file dialogs,
 * so that the next dialog opens there instead of in the home folder. Kept for the run. GUI thread.
 */
class RecentFolder final
{
public:
    RecentFolder() = delete;

    /// The folder last used, when it still exists; the home folder otherwise.
    static QString path();
    /// Remembers `folder` (an absolute path) as the folder last used.
    static void remember(const QString &folder);
    /// Remembers the folder that holds what `dialog` chose (the one it shows when nothing is
    /// chosen): where the user's choice is, also when its whole path was typed.
    static void rememberChoiceOf(const QFileDialog *dialog);
    /// Forgets it: the next dialog opens in the home folder.
    static void forget();
};

} // namespace platform::ui
