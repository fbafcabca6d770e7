#pragma once

// A settings file access of the store that holds every save until the test lets it go, and
// counts how many saves were inside at once. `FileAccess` is the system's own file access
// (POSIX or Windows); the save itself is the real one.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::test {

template<class FileAccess>
class HeldFileAccess : public FileAccess {
public:
    using FileAccess::FileAccess;

    void replace(const velmora::store::Bytes &content) override
    {
        const int inside = ++m_inside;
        maxInside = std::max(maxInside.load(), inside);
        {
            std::unique_lock lock(m_mutex);
            m_entered = true;
            m_cv.notify_all();
            if (!m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_released; }))
                timedOut = true;
        }
        FileAccess::replace(content);
        --m_inside;
    }
    // A save has come in and is held.
    bool entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    // Lets every save through from now on.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    std::atomic<int> maxInside{0};
    std::atomic<bool> timedOut{false}; // a save was never let go

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_released = false;
    std::atomic<int> m_inside{0};
};

} // namespace velmora::test
