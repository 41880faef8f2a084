#pragma once
// What the program waits for on a device, for the main window's status line: a scope names
// a connect, a wait or a retry while it runs (nested scopes: the innermost text is shown) and
// the line is cleared when the last one ends. The layer above binds the notice to its display.
#include <QString>

#include <functional>

namespace device_wait {

// Called with the text to show; an empty text: nothing is awaited any more.
void set_notice(std::function<void(const QString&)> notice);

class Scope {
public:
    explicit Scope(const QString& text);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// The text shown now (empty: none).
QString current();

} // namespace device_wait
