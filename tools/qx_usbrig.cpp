// qx_usbrig: the program, unchanged, against the emulated echoscope and scanner on the emulated
// USB bus, so that every page (scanner pages included) runs without hardware.
//
//   qx_usbrig [--program PATH] [--commands FIFO] [-- program arguments]
//
// The echoscope is an FT2232H (serial "QX9TREBO": the entries QX9TREBOA and QX9TREBOB, which
// the USB tab's "ID string" TREBO opens), the scanner's controller an FT232R (serial "VQCT0001",
// found by the scanner's default id "VQCT"). The scanner's trigger output drives the echoscope's
// trigger input: one trigger per trigger distance moved while the output is on.
//
// Commands, one a line, written into the command FIFO (its path is printed at start):
//   pull echoscope | pull scanner        the adapter leaves the bus
//   plug echoscope | plug scanner        and comes back (the devices keep their state)
//   limits AXIS MIN MAX                  end switches of axis x, y or z at these controller
//                                        positions (1/16 steps)
//   hit AXIS +|-                         that end switch active where the axis stands now
//   free AXIS                            no end switches on the axis
//   status                               prints the devices' state
//   quit                                 ends the program (SIGTERM)
// The launcher ends with the program and returns its exit code.
#include "qx_clock.h"
#include "qx_ftdi_echoscope.h"
#include "qx_ftdi_emu_scanner.h"
#include "usb_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using qx::ftdi::EmuChannel;
using qx::ftdi::EmuEchoscope;
using qx::ftdi::EmuScanner;

constexpr const char* kScopeSerial = "QX9TREBO";
constexpr const char* kScopeProduct = "QX9 Trebo";
constexpr const char* kScannerSerial = "VQCT0001";
constexpr const char* kScannerProduct = "VQCT XYZ";

struct Rig {
    qx::usbbus::UsbBus bus;
    EmuEchoscope scope;
    EmuScanner scanner;
    EmuChannel* scopeA = nullptr;
    EmuChannel* scopeB = nullptr;
    EmuChannel* scannerCh = nullptr;
    // Trigger wiring: the move whose steps are being counted, and the triggers it gave.
    bool wasMoving = false;
    uint32_t triggers = 0;

    void plugScope()
    {
        std::tie(scopeA, scopeB) = bus.plugDual(kScopeSerial, kScopeProduct);
        bus.locked([&] { scope.attach(scopeA, scopeB); });
    }
    void plugScanner()
    {
        scannerCh = bus.plugSingle(kScannerSerial, kScannerProduct);
        bus.locked([&] { scanner.attach(*scannerCh); });
    }

    // One trigger to the echoscope for every trigger distance the running (or just ended) move
    // went while the trigger output is on.
    void wireTrigger()
    {
        bus.locked([&] {
            if (scannerCh)
                scanner.onTick(*scannerCh, qx::nowMicros());
            const bool moving = scanner.moving();
            if (moving && !wasMoving)
                triggers = 0;
            const uint32_t steps = moving ? scanner.runningSteps() : wasMoving ? scanner.lastSteps : 0;
            wasMoving = moving;
            while (triggers < scanner.triggersOver(steps)) {
                ++triggers;
                scope.trigger();
            }
        });
    }
};

int axisIndex(const std::string& a)
{
    if (a == "x" || a == "X")
        return 0;
    if (a == "y" || a == "Y")
        return 1;
    if (a == "z" || a == "Z")
        return 2;
    return -1;
}

void command(Rig& rig, const std::string& line, pid_t child)
{
    std::istringstream in(line);
    std::string verb, what;
    in >> verb >> what;
    if (verb.empty())
        return;
    if ((verb == "pull" || verb == "plug") && (what == "echoscope" || what == "scanner")) {
        const bool scope = what == "echoscope";
        EmuChannel* ch = scope ? rig.scopeA : rig.scannerCh;
        if (verb == "pull" && ch) {
            rig.bus.unplug(ch);
            (scope ? rig.scopeA : rig.scannerCh) = nullptr;
        } else if (verb == "plug" && !ch) {
            scope ? rig.plugScope() : rig.plugScanner();
        } else {
            std::fprintf(stderr, "qx_usbrig: the %s is %s already\n", what.c_str(),
                         verb == "pull" ? "pulled" : "plugged in");
            return;
        }
        std::fprintf(stderr, "qx_usbrig: %s %s\n", what.c_str(), verb == "pull" ? "pulled" : "plugged in");
        return;
    }
    const int axis = axisIndex(what);
    if ((verb == "limits" || verb == "hit" || verb == "free") && axis >= 0) {
        bool ok = true;
        rig.bus.locked([&] {
            EmuScanner::Axis& a = rig.scanner.axes[size_t(axis)];
            if (verb == "limits") {
                long long lo = 0, hi = 0;
                ok = bool(in >> lo >> hi) && lo < hi;
                if (ok)
                    a.minPos = lo, a.maxPos = hi;
            } else if (verb == "hit") {
                std::string side;
                in >> side;
                ok = side == "+" || side == "-";
                if (side == "+")
                    a.maxPos = a.pos;
                else if (side == "-")
                    a.minPos = a.pos;
            } else {
                a.minPos = -1000000000;
                a.maxPos = 1000000000;
            }
        });
        if (!ok)
            std::fprintf(stderr, "qx_usbrig: cannot read \"%s\"\n", line.c_str());
        return;
    }
    if (verb == "status") {
        rig.bus.locked([&] {
            const EmuScanner& s = rig.scanner;
            std::fprintf(stderr,
                         "qx_usbrig: echoscope %s, scanner %s; axes at %lld %lld %lld, %s, trigger %s every %u\n",
                         rig.scopeA ? "plugged in" : "pulled", rig.scannerCh ? "plugged in" : "pulled",
                         (long long)s.axes[0].pos, (long long)s.axes[1].pos, (long long)s.axes[2].pos,
                         s.moving() ? "moving" : "idle", s.triggerOn ? "on" : "off", s.triggerDistance);
        });
        return;
    }
    if (verb == "quit") {
        kill(child, SIGTERM);
        return;
    }
    std::fprintf(stderr, "qx_usbrig: unknown command \"%s\"\n", line.c_str());
}

std::string defaultProgram(const char* self)
{
    std::string p = self;
    const size_t slash = p.rfind('/');
    return (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + "quarvix";
}

} // namespace

int main(int argc, char** argv)
{
    std::string program = defaultProgram(argv[0]);
    std::string fifo = "/tmp/qx_usbrig-" + std::to_string(getpid()) + ".cmd";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (a == "--commands" && i + 1 < argc)
            fifo = argv[++i];
        else if (a == "--")
            args.assign(argv + i + 1, argv + argc);
        else {
            std::fprintf(stderr, "usage: qx_usbrig [--program PATH] [--commands FIFO] [-- program arguments]\n");
            return 2;
        }
    }
    const char* preload = std::getenv("LD_PRELOAD");
    if (!std::getenv("QX_USBRIG_WRAPPED") && !(preload && std::strstr(preload, "umockdev"))) {
        // The bus needs umockdev's preload library in this process and in the program.
        setenv("QX_USBRIG_WRAPPED", "1", 1);
        std::vector<char*> wrapped{const_cast<char*>("umockdev-wrapper")};
        for (int i = 0; i < argc; ++i)
            wrapped.push_back(argv[i]);
        wrapped.push_back(nullptr);
        execvp("umockdev-wrapper", wrapped.data());
        std::fprintf(stderr, "qx_usbrig: cannot start umockdev-wrapper: %s\n", std::strerror(errno));
        return 1;
    }

    Rig rig;
    if (!qx::usbbus::UsbBus::available()) {
        std::fprintf(stderr, "qx_usbrig: no emulated USB bus (umockdev's preload library is not in use)\n");
        return 1;
    }
    rig.plugScope();
    rig.plugScanner();

    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::fprintf(stderr, "qx_usbrig: cannot make the command FIFO %s: %s\n", fifo.c_str(), std::strerror(errno));
        return 1;
    }
    // Read and write: the FIFO never reads as ended while no writer has it open.
    const int cmdfd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (cmdfd < 0) {
        std::fprintf(stderr, "qx_usbrig: cannot open %s: %s\n", fifo.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "qx_usbrig: echoscope %s (ID string TREBO), scanner %s; commands: %s\n", kScopeSerial,
                 kScannerSerial, fifo.c_str());

    std::vector<char*> childArgs{program.data()};
    for (std::string& a : args)
        childArgs.push_back(a.data());
    childArgs.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, childArgs.data(), environ) != 0) {
        std::fprintf(stderr, "qx_usbrig: cannot start %s\n", program.c_str());
        return 1;
    }

    std::string pending;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        char buf[256];
        ssize_t n = 0;
        while ((n = read(cmdfd, buf, sizeof buf)) > 0) {
            pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                command(rig, pending.substr(0, nl), child);
                pending.erase(0, nl + 1);
            }
        }
        rig.wireTrigger();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(cmdfd);
    unlink(fifo.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
