/*
 * Keeps the message's UTF-8 bytes too, since what() returns a pointer into them.
 */
#include "Error.h"

namespace brevane {

Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

} // namespace brevane
