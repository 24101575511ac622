#pragma once
// Start-up milestones for profiling the first screen: with QUORVIX_TRACE set, each call writes
// the milliseconds since the process began and what happened to standard error. Off, a call
// costs one load. Any thread.
namespace ov {

void TraceStart(const char* what);
bool TracingStart();

}  // namespace ov
