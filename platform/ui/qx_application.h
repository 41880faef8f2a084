#pragma once
// The application object: processing pending messages inside long loops, the idle hook and the
// single restore slot.
#include <QString>
#include <functional>

namespace qx {

// Processes all pending window messages (Application.ProcessMessages). Safe without a
// QApplication (does nothing then).
void processMessages();

// True once the program is shutting down; loops that process messages end on it.
bool applicationTerminated();
void setApplicationTerminated(bool v);

// The application title (default: the executable's name without extension).
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Idle hook (Application.OnIdle): called when the event queue has run empty.
void setIdleHandler(std::function<void()> handler);

// The application's restore event has exactly one slot; the last writer owns it.
void setRestoreHandler(std::function<void()> handler);
void fireRestore();

} // namespace qx
