#pragma once

#include "Error.h"

#include <QString>
#include <functional>

// The message of the brevane::Error that f raises, or "<no error>".
inline QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const brevane::Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
