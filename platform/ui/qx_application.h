#pragma once
// The application object: processing pending messages inside long loops, waiting for messages
// without using the processor, the program's end while loops are nested, the idle hook and the
// single restore slot.
#include <QString>
#include <functional>

namespace qx {

// Processes all pending window messages (Application.ProcessMessages). Safe without a
// QApplication (does nothing then).
void processMessages();

// Processes pending window messages; when there are none it sleeps until one arrives, at most
// maxWaitMs. Loops that wait for the user (freeze, single shot, a paused or timer-driven run)
// call it so that waiting costs no processor time.
void waitMessages(int maxWaitMs = 100);

// True once the program is shutting down; loops that process messages end on it.
bool applicationTerminated();
void setApplicationTerminated(bool v);

// Message loops that run inside a handler (processMessages, waitMessages, modal windows and
// dialogs) are counted: 0 means the top-level message loop (or no loop at all) is running.
int nestedLoopDepth();

// Marks a message loop nested inside a handler for its lifetime.
class NestedLoop {
public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;
};

// Ends the program: applicationTerminated() turns true, so every loop ends, and atTopLevel runs
// once no nested loop is on the stack: at once when called outside any nested loop, otherwise
// from the top-level message loop after the handlers that ran the loops have returned. Freeing
// windows there never pulls memory from under a frame still running. The program ends once:
// further requests are ignored (setApplicationTerminated(false) starts a new run).
void terminateApplication(std::function<void()> atTopLevel);
// Runs a termination that still waits (the program's entry calls it after its message loop).
void runPendingTermination();
// True while a termination waits for the nested loops to end: the handlers are winding up.
bool terminationPending();

// The application title (default: the executable's name without extension).
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The application's restore event has exactly one slot; the last writer owns it.
void setRestoreHandler(std::function<void()> handler);
void fireRestore();

} // namespace qx
