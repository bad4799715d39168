#pragma once

#include "platform/textkit/TextContainer.h"

namespace editor {

/// The editor's text container: the platform container under a class of its own.
class EdTextContainer : public textkit::TextContainer
{
    Q_OBJECT
public:
    using textkit::TextContainer::TextContainer;
};

} // namespace editor
