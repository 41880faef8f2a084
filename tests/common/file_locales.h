#pragma once
// The three locales the file tests write and read under: a "." locale, a "," locale and a
// U+066B locale (its files carry "."), each pinned through the program's locale seam and as
// the process locale, with the decimal separator following the locale.
#include "process_locale.h"
#include "qx_locale.h"
#include "vq_format.h"

#include <QLocale>
#include <vector>

namespace loctest {

struct FileLocale {
    const char* name;
    QLocale locale;
    const char* process; // glibc locale of the same kind
    char sep;            // the separator the program writes
};

inline const std::vector<FileLocale>& fileLocales()
{
    static const std::vector<FileLocale> c = {
        {"point", QLocale::c(), "C", '.'},
        {"comma", QLocale(QLocale::German, QLocale::Germany), "de_DE", ','},
        {"arabic separator", QLocale(QLocale::Pashto, QLocale::Afghanistan), "ps_AF", '.'},
    };
    return c;
}

// Pins a case's locale while it lives; ok() tells whether the process locale took.
class UnderLocale {
public:
    explicit UnderLocale(const FileLocale& c) : seam_(c.locale), process_(c.process) {}
    bool ok() const { return process_.ok(); }

private:
    vq::ScopedDecimalSeparator unpinned_{QChar()};
    qx::ScopedLocale seam_;
    ScopedProcessLocale process_;
};

} // namespace loctest
