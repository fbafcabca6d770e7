/*
 * Decides per thread whether looking for an answer is worth it, from the misses that record()
 * counts.
 */
#include "mysql/mysql_client/answer_spin.h"

namespace velmora {

bool AnswerSpin::shouldLook()
{
    if (m_restLeft == 0)
        return true;
    --m_restLeft;
    return false;
}

void AnswerSpin::record(bool answered)
{
    if (answered) {
        m_missesInARow = 0;
        return;
    }
    if (++m_missesInARow >= missesBeforeRest) {
        m_missesInARow = 0;
        // After a third miss the next 64 calls of shouldLook() give false and the 65th gives true.
        m_restLeft = restLength;
    }
}

AnswerSpin &AnswerSpin::forThisThread()
{
    thread_local AnswerSpin spin;
    return spin;
}

} // namespace velmora
