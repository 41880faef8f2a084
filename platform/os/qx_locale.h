#pragma once
// The user's locale as the program reads it: number separators, date and time formats.
// One seam, so that tests can pin any locale (QLocale carries its own data, so a locale need not
// be installed on the machine to be pinned).
#include <QLocale>
#include <QString>
#include <QTime>

namespace qx {

// The pinned locale, else the system's (taken at first use).
const QLocale& systemLocale();
// Pins the locale; pinLocale(nullptr) returns to the system's.
void pinLocale(const QLocale* loc);
// Changes with every pin, so that values derived from the locale can be cached.
int localeGeneration();

// The locale's long time format without its time-zone part ("HH:mm:ss", "h:mm:ss AP").
QString localeTimeFormat();
// A time of day in that format.
QString localeTimeText(const QTime& t);

// Pins a locale for a scope (tests).
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& loc);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale loc_;
    bool hadPin_;
    QLocale prev_;
};

} // namespace qx
