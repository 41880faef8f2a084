/*
 * Logs the exception being handled, lowering a repeat of the same text at the same place to debug
 * level.
 */
#include "qx_log.h"

#include <exception>
#include <map>
#include <string>

Q_LOGGING_CATEGORY(lcPlatform, "qx.platform", QtInfoMsg)

namespace qx {

namespace {
std::string caughtText()
{
    try {
        // Rethrows the current exception so that its type can be matched; this works only when
        // called from inside a catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}
} // namespace

QString logCaught(const QLoggingCategory& cat, const char* where)
{
    const std::string text = caughtText();
    static std::map<std::string, std::string> last; // place -> its last failure (UI thread)
    std::string& prev = last[where];
    if (prev == text) {
        qCDebug(cat, "%s failed again: %s", where, text.c_str());
    } else {
        prev = text;
        qCWarning(cat, "%s failed: %s", where, text.c_str());
    }
    return QString::fromStdString(text);
}

} // namespace qx
