#include "qx_locale.h"

#include <optional>

namespace qx {

namespace {
std::optional<QLocale> g_pinned;
int g_generation = 0;
} // namespace

const QLocale& systemLocale()
{
    if (g_pinned)
        return *g_pinned;
    static const QLocale sys = QLocale::system();
    return sys;
}

void pinLocale(const QLocale* loc)
{
    if (loc)
        g_pinned = *loc;
    else
        g_pinned.reset();
    ++g_generation;
}

int localeGeneration() { return g_generation; }

QString localeTimeFormat()
{
    // Qt's long form names the time zone ("t", "tt", ...); the program shows the clock time only.
    QString f = systemLocale().timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == QLatin1Char('t')) {
            // drop the zone and the blank or bracket that joined it to the rest
            while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('(')))
                out.chop(1);
            while (i + 1 < f.size() && (f[i + 1] == QLatin1Char('t') || f[i + 1] == QLatin1Char(')')))
                ++i;
        } else {
            out += c;
        }
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("HH:mm:ss") : out;
}

QString localeTimeText(const QTime& t) { return systemLocale().toString(t, localeTimeFormat()); }

ScopedLocale::ScopedLocale(const QLocale& loc) : loc_(loc), hadPin_(g_pinned.has_value())
{
    if (hadPin_)
        prev_ = *g_pinned;
    pinLocale(&loc_);
}

ScopedLocale::~ScopedLocale() { pinLocale(hadPin_ ? &prev_ : nullptr); }

} // namespace qx
