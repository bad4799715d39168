#pragma once

#include "platform/textkit/TextRange.h"

#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace editor {

class EdTextView;

/// The handlers a plugin registers at set-up; each kind holds at most one handler.
class EdPluginEvents
{
public:
    using WillChangeText = std::function<void(const textkit::TextRange &)>;
    using DidChangeText = std::function<void(const textkit::TextRange &, const QString &)>;
    using ShouldChangeText =
        std::function<bool(const textkit::TextRange &, const std::optional<QString> &)>;
    /// Returns a menu the caller takes ownership of, or nullptr.
    using OnContextMenu = std::function<QMenu *(textkit::TextLocation)>;
    using DidLayoutViewport = std::function<void(const textkit::TextRange &)>;

    EdPluginEvents &onWillChangeText(WillChangeText h)
    {
        willChangeTextHandler = std::move(h);
        return *this;
    }
    EdPluginEvents &onDidChangeText(DidChangeText h)
    {
        didChangeTextHandler = std::move(h);
        return *this;
    }
    EdPluginEvents &shouldChangeText(ShouldChangeText h)
    {
        shouldChangeTextHandler = std::move(h);
        return *this;
    }
    EdPluginEvents &onContextMenu(OnContextMenu h)
    {
        onContextMenuHandler = std::move(h);
        return *this;
    }
    EdPluginEvents &onDidLayoutViewport(DidLayoutViewport h)
    {
        didLayoutViewportHandler = std::move(h);
        return *this;
    }

    WillChangeText willChangeTextHandler;
    DidChangeText didChangeTextHandler;
    ShouldChangeText shouldChangeTextHandler;
    OnContextMenu onContextMenuHandler;
    DidLayoutViewport didLayoutViewportHandler;
};

struct EdPluginCoordinatorContext
{
    QPointer<EdTextView> textView;
};

/// What a plugin receives at set-up: its coordinator, the text view and its events object.
struct EdPluginContext
{
    std::any coordinator;
    QPointer<EdTextView> textView;
    std::shared_ptr<EdPluginEvents> events;
};

/// An object that attaches behaviour to one text view without subclassing it.
class EdPlugin
{
public:
    virtual ~EdPlugin() = default;
    virtual void setUp(const EdPluginContext &context) = 0;
    virtual std::any makeCoordinator(const EdPluginCoordinatorContext &) { return {}; }
    virtual void tearDown() {}
};

/// One entry of a text view's plugin list; `events` is set once the plugin has been set up.
struct Plugin
{
    std::shared_ptr<EdPlugin> instance;
    std::shared_ptr<EdPluginEvents> events;
};

/// The events of the entries that have been set up, in list order. Handlers are called from
/// this copy: a handler may add plugins, which grows the list under a loop over it.
inline std::vector<std::shared_ptr<EdPluginEvents>> pluginEvents(const std::vector<Plugin> &plugins)
{
    std::vector<std::shared_ptr<EdPluginEvents>> events;
    events.reserve(plugins.size());
    for (const Plugin &plugin : plugins) {
        if (plugin.events)
            events.push_back(plugin.events);
    }
    return events;
}

} // namespace editor
