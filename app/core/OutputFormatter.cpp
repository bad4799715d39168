/*
 * Joins the optimized texts of one run into a single string, wrapped and indented as the profile
 * asks. The formatter first settles which wrappers apply and how deep each level sits, then builds
 * one item per map entry, joins them and puts the outer wrapper around the whole.
 */
#include "app/core/Optimizer.h"

namespace {

// A stored profile may carry any width; more than this many spaces per level is no indentation
// anyone wants, and an unbounded one would exhaust memory.
constexpr qint64 maximumIndentationWidth = 1000;

// An empty string counts as present, so a wrapper with one empty side still applies; a side with
// no value turns it off.
bool present(const std::optional<QString> &text)
{
    return text.has_value();
}

} // namespace

// Clamps at both ends: -3 gives no spaces, 5000 gives 1000.
qint64 Optimizer::effectiveIndentationWidth(qint64 width) noexcept
{
    return std::clamp<qint64>(width, 0, maximumIndentationWidth);
}

QString Optimizer::formatOutput(const ResultMap &results, const Profile &profile)
{
    const QString lineBreak = QStringLiteral("\r\n");
    const QString spaces(qsizetype(effectiveIndentationWidth(profile.indentationWidth)), u' ');
    const QString indentUnit =
        profile.indentationStyle == IndentationStyle::Tabs ? QStringLiteral("\t") : spaces;

    const bool outerFlag = profile.wrapOutput;
    const bool outerWrapper = profile.wrapOutput && present(profile.wrapOutputPrefix) &&
                              present(profile.wrapOutputSuffix);
    const bool itemWrapper = profile.wrapIndividual && present(profile.wrapIndividualPrefix) &&
                             present(profile.wrapIndividualSuffix);
    const bool pretty = profile.prettyPrint;
    const bool together = profile.keepItemAndWrapperTogether;

    const QString itemPrefix = (outerFlag && pretty ? indentUnit : QString()) +
                               profile.wrapIndividualPrefix.value_or(QString());
    const QString itemSuffix = (outerFlag && pretty && !together ? indentUnit : QString()) +
                               profile.wrapIndividualSuffix.value_or(QString());
    const QString separator = pretty ? lineBreak : QString();

    QString textIndent;
    if (outerWrapper)
        textIndent += indentUnit;
    if (itemWrapper)
        textIndent += indentUnit;

    // QMap iterates in ascending key order, which is the input order.
    QStringList items;
    items.reserve(results.size());
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const QString &text = it.value();
        // With tabs, outer wrapper [ and ], item wrapper ( and ), text T gives five lines: [, tab
        // (, two tabs T, tab ), and ]. Only the first line of a longer text gets the indent.
        if (pretty && !together) {
            if (itemWrapper)
                items.append(itemPrefix + lineBreak + textIndent + text + lineBreak + itemSuffix);
            else
                items.append(textIndent + text);
        } else if (pretty) {
            // The same input gives three lines here: [, tab (T), and ].
            items.append(itemWrapper ? itemPrefix + text + itemSuffix : text);
        } else {
            items.append(itemWrapper
                             ? *profile.wrapIndividualPrefix + text + *profile.wrapIndividualSuffix
                             : text);
        }
    }

    const QString joined = items.join(separator);
    // Empty results still get the outer wrapper, around an empty string.
    if (!outerWrapper)
        return joined;
    return *profile.wrapOutputPrefix + separator + joined + separator + *profile.wrapOutputSuffix;
}
