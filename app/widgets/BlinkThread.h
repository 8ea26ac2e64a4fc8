// The thread that takes the blink steps of the overlays handed to it, all on one clock: at each
// step every overlay shows its other picture, and their requests go to the X server in one
// write. So the GUI thread sleeps through a blink, where a timer of its own would wake its event
// loop at every step. The thread runs only while an overlay blinks: nothing wakes while nothing
// blinks. Overlays are handed to it and taken back through BlinkOverlay, on the GUI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

class BlinkThread {
public:
    // What the thread steps (an overlay).
    class Stepped {
    public:
        // On the blink thread, under its lock: the requests of the next step, left in the
        // queue of the connection returned (the thread writes each connection's once).
        virtual xcb_connection_t* step() = 0;

    protected:
        ~Stepped() = default;
    };

    // A step every period.
    explicit BlinkThread(std::chrono::milliseconds period);
    // Ends the thread if it still runs.
    ~BlinkThread();
    BlinkThread(const BlinkThread&) = delete;
    BlinkThread& operator=(const BlinkThread&) = delete;

    // The program's: a step every 600 ms, the blink of the alert indicator and the tray icon.
    static BlinkThread& instance();

    // Whether the thread runs: from the first overlay handed to it to the last taken back.
    bool isRunning() const { return thread.joinable(); }

private:
    friend class BlinkOverlay;
    // The first overlay starts the thread, whose first step comes a period later; later ones
    // take their steps with those already there.
    void add(Stepped* overlay);
    // Waits for a step under way: once it returns, the thread sends the overlay nothing more.
    // The last one ends the thread.
    void remove(Stepped* overlay);
    void run();

    const std::chrono::milliseconds stepPeriod;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Stepped*> overlays;  // under mutex
    bool ending = false;             // under mutex
    std::thread thread;              // started and joined on the GUI thread
};
