#include "platform/start_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ov {
namespace {

double NowMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The process's start on the boot clock, from /proc (in clock ticks): the time before main() counts.
double ProcessStartMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return NowMs(CLOCK_BOOTTIME);
    // Fields after the name: state is the 3rd field, starttime the 22nd.
    const char* at = text.c_str() + close + 2;
    for (int field = 3; field < 22 && *at; ++field) {
        while (*at && *at != ' ') ++at;
        if (*at) ++at;
    }
    return double(std::strtoull(at, nullptr, 10)) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct TTrace {
    bool on = std::getenv("QUORVIX_TRACE") != nullptr;
    double startMs = on ? ProcessStartMs() : 0;
};

const TTrace& Trace() {
    static const TTrace trace;
    return trace;
}

}  // namespace

bool TracingStart() { return Trace().on; }

void TraceStart(const char* what) {
    const TTrace& trace = Trace();
    if (!trace.on) return;
    std::fprintf(stderr, "quorvix-trace %8.1f ms  %s\n", NowMs(CLOCK_BOOTTIME) - trace.startMs, what);
}

}  // namespace ov
