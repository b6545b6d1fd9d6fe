#pragma once

#include "WindowPort.h"

#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>

// A WindowPort for data-layer tests: holds the window's settings as plain values, answers
// dialogs from a queue and records every call in order (e.g. "confirm:<text>", "progress:3").
class RecordingWindow : public brevane::WindowPort
{
public:
    QDateTime from = QDateTime(QDate(2017, 1, 5), QTime(15, 43, 53));
    QDateTime to = QDateTime(QDate(2017, 1, 5), QTime(15, 43, 53));
    bool negative = false;
    bool selectAll = false;
    std::function<void()> onSelectAllCleared;  // the click handling, when it was ticked

    bool countVisible = false;
    QString countText;
    bool progressVisible = false;
    int progressMax = 100;
    int progressPosition = 0;

    std::deque<brevane::DialogAnswer> answers;  // for confirm(); Yes when empty
    std::function<void(const QString &)> onInformation;  // called inside information()
    std::function<void(int position)> onAdvance;  // called inside advanceProgress(), after the step
    QStringList calls;

    QDateTime fromDateTime() const override { return from; }
    QDateTime toDateTime() const override { return to; }
    bool includeNegativeBalance() const override { return negative; }
    void clearSelectAll() override;
    void hideCount() override;
    void showCount(const QString &text) override;
    void information(const QString &text) override;
    brevane::DialogAnswer confirm(const QString &text) override;
    void startProgress(int maximum) override;
    void advanceProgress() override;
    void endProgress() override;
};
