/*
 * Keeps a stack of wait texts: each Scope pushes its text when made and pops it when destroyed.
 * Both steps log the top text and pass it, or an empty text when none remains, to the bound
 * notice.
 */
#include "k_waitnotice.h"

#include "device_log.h"

#include <utility>
#include <vector>

namespace device_wait {

namespace {

std::function<void(const QString&)>& notice()
{
    static std::function<void(const QString&)> f;
    return f;
}

std::vector<QString>& texts()
{
    static std::vector<QString> v;
    return v;
}

void show()
{
    const QString t = current();
    if (!t.isEmpty())
        qCDebug(lcDevice).noquote() << "waiting:" << t;
    if (notice())
        notice()(t);
}

} // namespace

void set_notice(std::function<void(const QString&)> n) { notice() = std::move(n); }

QString current() { return texts().empty() ? QString() : texts().back(); }

Scope::Scope(const QString& text)
{
    texts().push_back(text);
    show();
}

Scope::~Scope()
{
    // The check keeps a destruction on an empty stack from popping.
    if (!texts().empty())
        texts().pop_back();
    show();
}

} // namespace device_wait
