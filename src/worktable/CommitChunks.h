#pragma once

#include <QElapsedTimer>

namespace brevane {

// When a batch of the working table commits its open transaction. A fill or Select All
// commits in chunks: SQLite may roll back the whole open transaction on a storage error (a
// full disk), so such an error loses the last chunk only. A chunk ends after half a second,
// or once it holds as many writes as its batch had committed before it, at least
// firstWrites and at most largestWrites: what an error can lose stays small beside what it
// leaves (on a full disk what is kept is bounded by the free space anyway; the chunk decides
// how far the fill goes before the error shows). Each commit costs several disk flushes, as
// much as writing thousands of rows: a search of 10,000 rows commits once, one of a million
// some fifteen times.
class CommitChunks
{
public:
    static constexpr int firstWrites = 20000;
    static constexpr int largestWrites = 80000;
    static constexpr qint64 longestMs = 500;

    // A new batch: nothing of it committed yet.
    void startBatch() { m_batchCommitted = 0; }
    // Whether the open chunk is to be committed before the next write.
    bool full() const;
    // The open chunk was committed.
    void committed() { m_batchCommitted += m_written; }
    // A transaction began: a new chunk.
    void begun();
    // One write into the open chunk.
    void wrote() { ++m_written; }

private:
    int m_batchCommitted = 0; // writes of the batch committed before the open chunk
    int m_written = 0;
    QElapsedTimer m_clock;
};

} // namespace brevane
