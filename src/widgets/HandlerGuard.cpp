#include "HandlerGuard.h"

#include "Abort.h"
#include "Error.h"
#include "ErrorBox.h"

#include <QString>
#include <exception>
#include <new>

namespace brevane {

namespace {

void showSafely(QWidget *parent, const QString &message) noexcept
{
    try {
        ErrorBox::show(parent, message);
    } catch (...) {
        // Nothing may reach the event loop, not even a failure to show the box.
    }
}

} // namespace

void HandlerGuard::run(QWidget *parent, const std::function<void()> &body) noexcept
{
    try {
        body();
    } catch (const Abort &) {
        // The quiet cancellation: the handler chose to stop.
    } catch (const Error &error) {
        showSafely(parent, error.message());
    } catch (const std::bad_alloc &) {
        // Its what() is a C++ type name; the memory it failed on was given back in the unwinding.
        showSafely(parent, QStringLiteral("The program ran out of memory and stopped what it was doing"));
    } catch (const std::exception &error) {
        showSafely(parent, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showSafely(parent, QStringLiteral("Unknown error"));
    }
}

} // namespace brevane
