#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace support
{

/** Ends the test process when a step takes longer than any host would wait, so that a
    reader that goes round in circles fails its test at once instead of hanging the suite.
    The step runs where it would anyway (on the message thread, as a host calls it). */
class Watchdog
{
public:
    Watchdog (std::string what, std::chrono::seconds limit)
        : thread ([this, what = std::move (what), limit]
                  {
                      std::unique_lock<std::mutex> lock (mutex);

                      if (! done.wait_for (lock, limit, [this] { return finished; }))
                      {
                          std::fprintf (stderr, "still running after %lld s: %s\n", (long long) limit.count(), what.c_str());
                          std::fflush (stderr);
                          std::_Exit (1);
                      }
                  })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        done.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

} // namespace support
