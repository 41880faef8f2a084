/*
 * Routes every D2XX call to the installed backend, or else to a libftdi1 backend built on first
 * use, keeps each thread's read-wait hook, and fills the driver's fixed text fields. A
 * ScopedReadWait links itself onto a thread-local chain and hooks the thread's event dispatcher.
 * readWaiting() runs the innermost hook once, never re-entered, and stamps the time from which
 * readWaitDue() counts the next slice.
 */
#include "qx_ftdi.h"

#include "qx_clock.h"
#include "qx_ftdi_libftdi.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qx::ftdi {

namespace {
FtdiBackend* g_backend = nullptr;

FtdiBackend& defaultBackend()
{
    static LibFtdiBackend real;
    return real;
}
} // namespace

thread_local ScopedReadWait* t_readWait = nullptr;
thread_local bool t_inReadWait = false;
// When this thread last let its messages through (qx::clock()), and the event loop that
// reports it as it wakes.
thread_local int64_t t_messagesLet = 0;
thread_local QPointer<QAbstractEventDispatcher> t_loop;

namespace {
void watchLoop()
{
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    // Connects only once per dispatcher. t_loop is a QPointer, so a destroyed dispatcher reads as
    // null and its successor is connected anew.
    if (!d || t_loop == d)
        return;
    t_loop = d;
    QObject::connect(d, &QAbstractEventDispatcher::awake, d, [] { t_messagesLet = qx::nowMicros(); });
    t_messagesLet = qx::nowMicros();
}
} // namespace

FtdiBackend& ftdiBackend() { return g_backend ? *g_backend : defaultBackend(); }

FtdiBackend* setFtdiBackend(FtdiBackend* b)
{
    FtdiBackend* prev = g_backend;
    g_backend = b;
    return prev;
}

ScopedReadWait::ScopedReadWait(std::function<void()> hook)
    : hook_(std::move(hook)), prev_(t_readWait), prevInHook_(t_inReadWait)
{
    t_readWait = this;
    // A new scope's hook may run even inside an outer hook's run; the destructor restores the
    // outer flag.
    t_inReadWait = false;
    watchLoop();
}

ScopedReadWait::~ScopedReadWait()
{
    t_readWait = prev_;
    t_inReadWait = prevInHook_;
}

bool readWaitHooked() { return t_readWait && !t_inReadWait; }

void readWaiting()
{
    if (!readWaitHooked())
        return;
    t_inReadWait = true;
    struct Reset {
        ~Reset() { t_inReadWait = false; }
    } reset;
    t_readWait->run();
    t_messagesLet = qx::nowMicros();
}

int64_t readWaitDue()
{
    // A stamp ahead of the clock (a test's clock set back) counts from now.
    return std::min(t_messagesLet, qx::nowMicros()) + kReadWaitSliceMicros;
}

void copyField(char* dst, int size, const char* src)
{
    if (!dst || size <= 0)
        return;
    std::memset(dst, 0, size_t(size));
    if (!src)
        return;
    // Copies at most size-1 bytes, so a terminator always remains: with size 16, a 20-character
    // text keeps 15 characters.
    size_t n = strnlen(src, size_t(size - 1));
    std::memcpy(dst, src, n);
}

void copySerial(char* dst, const std::string& serial)
{
    if (!dst)
        return;
    std::memset(dst, 0, size_t(kSerialField));
    std::memcpy(dst, serial.data(), std::min(serial.size(), size_t(kSerialField)));
}

std::string channelSerial(const std::string& chipSerial, int c)
{
    if (chipSerial.empty())
        return {};
    // A 16-character chip serial keeps 15 characters, so channel 1 gives 16 characters ending in
    // B.
    return chipSerial.substr(0, size_t(kSerialField - 1)) + char('A' + c);
}

} // namespace qx::ftdi
