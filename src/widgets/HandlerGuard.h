#pragma once

#include <functional>

class QWidget;

namespace brevane {

// Runs an event handler's body: an Error (or any std::exception) is shown in the standard
// error box, running out of memory in plain words; the quiet cancellation (Abort) shows
// nothing. Nothing ever escapes into Qt's event loop.
class HandlerGuard
{
public:
    static void run(QWidget *parent, const std::function<void()> &body) noexcept;
};

} // namespace brevane
