#pragma once

#include <exception>

namespace brevane {

// The quiet cancellation: a handler stops by its own decision (no data found, confirmation
// declined). It unwinds like an error but the handler guard shows nothing for it.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace brevane
