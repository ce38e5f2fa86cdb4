// The built-in self-test: a scripted run of a real capture on the live desktop, switched on by
// LUMICROP_SELFTEST (the path of the image it writes). It drives the overlay through the same handlers as
// a user, checks what each step produced, prints its verdict on standard output and ends the capture.
#pragma once

namespace lumicrop {

struct CaptureContext;
class Overlay;

inline constexpr const char* SELFTEST_VARIABLE = "LUMICROP_SELFTEST";
inline constexpr int SELFTEST_DELAY_MS = 1500;

// Runs the script once on the main thread; ends the event loop in every outcome.
void _selftest(CaptureContext& ctx, Overlay& overlay);

}  // namespace lumicrop
