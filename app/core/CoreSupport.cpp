/*
 * Passes each line on to the platform's output sink.
 */
#include "app/core/CoreSupport.h"

#include "platform/foundation/Output.h"

namespace coresupport {

void printLine(const QString &line)
{
    platform::Output::printLine(line);
}

} // namespace coresupport
