#pragma once

#include "platform/ui/Seam.h"

class QUrl;

namespace platform::ui {

/// Hands links and folders to the desktop: the browser, the mail program, the file manager.
class UrlOpener : public Seam<UrlOpener>
{
public:
    virtual ~UrlOpener() = default;

    /// True when the desktop took the URL; it reports no later failure.
    virtual bool open(const QUrl &url) = 0;

    /// `QDesktopServices::openUrl()`.
    static UrlOpener &system();
};

} // namespace platform::ui
