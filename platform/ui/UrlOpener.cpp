/*
 * Passes valid URLs to QDesktopServices through one shared opener; an invalid URL returns false
 * without reaching the desktop.
 */
#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::ui {

namespace {

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

} // namespace

UrlOpener &UrlOpener::system()
{
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace platform::ui
