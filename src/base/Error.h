#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace brevane {

// Every failure that leaves a handler is an Error; its message is shown as it stands
// (database errors carry the driver's own text), the error box adds the full stop.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace brevane
