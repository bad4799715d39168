#pragma once

#include <QString>
#include <QStringView>

namespace updater {

/// The longest text from outside that a sentence quotes in full.
inline constexpr qsizetype outsideTextLength = 80;

/// Text from the feed or the server (a version, a reason phrase, an address), made fit to stand in
/// a sentence shown to people: line breaks and other control characters become single spaces,
/// characters that reorder the text around them (bidirectional overrides) are dropped, and a text
/// longer than `maximumLength` keeps its start and its end around an ellipsis. It is still plain
/// text, to be shown as such.
QString outsideText(QStringView text, qsizetype maximumLength = outsideTextLength);

} // namespace updater
