#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>
#include <exception>
#include <cstdio>
#include <string>
#include <utility>

namespace nimbo {

// The host's async runtime: one pool for command tasks, one for blocking work such as a
// native dialog, so that a waiting dialog never starves the SQL commands.
class AsyncRuntime {
public:
    explicit AsyncRuntime(std::size_t taskThreads = 4, std::size_t blockingThreads = 4)
        : m_tasks(taskThreads)
        , m_blocking(blockingThreads)
    {
    }

    AsyncRuntime(AsyncRuntime const&) = delete;
    AsyncRuntime& operator=(AsyncRuntime const&) = delete;
    ~AsyncRuntime() { join(); }

    template<typename F>
    void spawn(F&& task) { asio::post(m_tasks, guarded(std::forward<F>(task))); }

    template<typename F>
    void spawnBlocking(F&& job) { asio::post(m_blocking, guarded(std::forward<F>(job))); }

    // Waits for every queued task; workers left waiting would hang the process at exit.
    void join()
    {
        m_blocking.join();
        m_tasks.join();
    }

private:
    // An exception escaping a worker would end the process; commands answer their own errors,
    // so anything that still escapes is only written down.
    template<typename F>
    static auto guarded(F&& work)
    {
        return [work = std::forward<F>(work)]() mutable {
            try {
                work();
            } catch (std::exception const& error) {
                // One write per line, so that lines from two pools never interleave.
                std::string const line = std::string("nimbo: a background task failed: ") + error.what() + '\n';
                std::fputs(line.c_str(), stderr);
            } catch (...) {
                std::fputs("nimbo: a background task failed\n", stderr);
            }
        };
    }

    asio::thread_pool m_tasks;
    asio::thread_pool m_blocking;
};

}
