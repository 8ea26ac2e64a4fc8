#include "widgets/BlinkThread.h"

#include <pthread.h>
#include <xcb/xcb.h>

#include <algorithm>

BlinkThread::BlinkThread(std::chrono::milliseconds period) : stepPeriod(period) {}

BlinkThread::~BlinkThread() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        wake.notify_one();
        thread.join();
    }
}

BlinkThread& BlinkThread::instance() {
    static BlinkThread program(std::chrono::milliseconds(600));
    return program;
}

void BlinkThread::add(Stepped* overlay) {
    std::lock_guard<std::mutex> lock(mutex);
    overlays.push_back(overlay);
    if (!thread.joinable()) {
        ending = false;
        thread = std::thread(&BlinkThread::run, this);
    }
}

void BlinkThread::remove(Stepped* overlay) {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        overlays.erase(std::remove(overlays.begin(), overlays.end(), overlay), overlays.end());
        last = overlays.empty() && thread.joinable();
        if (last) {
            ending = true;
        }
    }
    if (last) {
        wake.notify_one();
        thread.join();
    }
}

void BlinkThread::run() {
    // Named for the readers of /proc (the cost script lists the busiest threads by name).
    pthread_setname_np(pthread_self(), "blink");
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + stepPeriod;
    std::vector<xcb_connection_t*> connections;
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_until(lock, next, [this] { return ending; })) {
        connections.clear();
        for (Stepped* overlay : overlays) {
            xcb_connection_t* connection = overlay->step();
            if (std::find(connections.begin(), connections.end(), connection) ==
                connections.end()) {
                connections.push_back(connection);
            }
        }
        // The requests are in the connection's queue, in order before anything the GUI thread
        // sends once it has the lock (an overlay's destruction): the write can wait outside.
        lock.unlock();
        for (xcb_connection_t* connection : connections) {
            xcb_flush(connection);
        }
        const Clock::time_point now = Clock::now();
        next += stepPeriod;
        if (next <= now) {
            // Held up (a suspended machine): the clock starts again from now.
            next = now + stepPeriod;
        }
        lock.lock();
    }
}
