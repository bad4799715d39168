#pragma once

#include "introspection/ViewTypeVersions.h"

#include <QPlainTextEdit>
#include <QTextEdit>

#include <type_traits>

namespace editor {
class EdTextView;
}

namespace introspection {

/**
 * A text editor: a QPlainTextEdit by default. Its constants also come for the other editing
 * widgets, named as the template argument: `TextEditorType::qt6_4<QTextEdit>()`, or
 * `TextEditorType::qt6_4<editor::EdTextView>()` for the project's own editor view (include its
 * header and link the editor library to use that one).
 */
struct TextEditorType : PlatformViewVersions<TextEditorType, QPlainTextEdit>
{
    template<class E>
    static constexpr bool accepts =
        std::is_same_v<E, QTextEdit> || std::is_same_v<E, editor::EdTextView>;

    static constexpr std::source_location unavailableMacOS10_15 = std::source_location::current();
};

} // namespace introspection
