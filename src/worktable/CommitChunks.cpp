#include "CommitChunks.h"

#include <algorithm>

namespace brevane {

bool CommitChunks::full() const
{
    return m_written >= std::clamp(m_batchCommitted, firstWrites, largestWrites) || m_clock.elapsed() >= longestMs;
}

void CommitChunks::begun()
{
    m_written = 0;
    m_clock.start();
}

} // namespace brevane
