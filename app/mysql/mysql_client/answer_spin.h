#pragma once
// When to look for an answer for a moment before sleeping in the event loop.
//
// A thread that sleeps until its answer arrives pays for being woken again: tens of
// microseconds on an idle CPU, a fifth of a whole lookup when the server is on the same
// machine or across a fast link and answers in 40 to 100 µs. So when an answer is due at
// once (the server's greeting on a fresh connection, the answer to a packet that has just
// left), the connection looks at its socket for up to `budget` before it returns to the
// event loop. Where answers take longer than that (a distant server), every look misses;
// after `missesBeforeRest` misses in a row the thread stops looking for the next
// `restLength` chances, then tries once more. A distant server thus costs a few looks per
// hundred answers, and the event loop is never held for more than `budget` at a time.

#include <chrono>

namespace velmora {

class AnswerSpin {
public:
    static constexpr std::chrono::microseconds budget{100};
    static constexpr int missesBeforeRest = 3;
    static constexpr int restLength = 64;

    // Whether to look this time; a chance during a rest uses up one of its turns.
    bool shouldLook();
    // What the look found: the answer within the budget, or nothing.
    void record(bool answered);

    // The one each thread uses for all its connections.
    static AnswerSpin &forThisThread();

private:
    int m_missesInARow = 0;
    int m_restLeft = 0;
};

} // namespace velmora
