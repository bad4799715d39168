/*
 * Defines the attachment's virtual destructor out of line, in one translation unit.
 */
#include "platform/textkit/TextAttachment.h"

namespace textkit {

TextAttachment::~TextAttachment() = default;

} // namespace textkit
