#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

//==============================================================================
/**
    Runs tasks that ask a device something on a thread of its own, so that the message thread never waits
    for the device's answers.

    One task runs at a time. A task asked for while another runs waits for it, and replaces one that was
    already waiting and never ran. The answer of the last task that ran stays until it is taken.
*/
template <typename Answer>
class LatestTaskWorker final
{
public:
    using Task = std::function<Answer()>;

    LatestTaskWorker() = default;

    /** Waits for a running task to end. */
    ~LatestTaskWorker() { stop(); }

    /** Runs the task once the running one (if any) has ended; none runs after stop(). */
    void start (Task task)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (shouldExit)
                return;

            waitingTask = std::move (task);

            // Started on first use: a window that never sees a pedal needs no thread.
            if (! thread.joinable())
                thread = std::thread ([this]
                                      {
                                          run();
                                      });
        }

        stateChanged.notify_all();
    }

    /** The answer of the last task that ended since the last call, if any. */
    std::optional<Answer> takeAnswer()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto answer = std::move (lastAnswer);
        lastAnswer.reset();
        return answer;
    }

    /** Blocks until no task runs or waits. */
    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        stateChanged.wait (lock, [this]
                           {
                               return shouldExit || (! taskRunning && waitingTask == nullptr);
                           });
    }

    /** Drops a waiting task and waits for a running one to end; none starts afterwards. */
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            shouldExit = true;
            waitingTask = nullptr;
        }

        stateChanged.notify_all();

        if (thread.joinable())
            thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            stateChanged.wait (lock, [this]
                               {
                                   return shouldExit || waitingTask != nullptr;
                               });

            if (shouldExit)
                return;

            const auto task = std::move (waitingTask);
            waitingTask = nullptr;
            taskRunning = true;

            lock.unlock();
            auto answer = task();
            lock.lock();

            lastAnswer = std::move (answer);
            taskRunning = false;
            stateChanged.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable stateChanged;
    Task waitingTask;
    std::optional<Answer> lastAnswer;
    bool taskRunning = false;
    bool shouldExit = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LatestTaskWorker)
};
