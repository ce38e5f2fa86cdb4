// The start-up benchmark's toolkit half: what a capture does before it can show anything, timed.
#pragma once

#include <chrono>
#include <string>

namespace lumicrop {

// Times the toolkit and grabber coming up ("import", from `t0`, which the executable took before it
// loaded this module), the application object and one grab of the whole virtual screen into an image
// ("grab"); logs "bench: import=… grab=… total=… screen=WxH" and prints "import=… grab=… total=…".
// 0 when measured; 1, with a line on standard error, when the grabber or the toolkit cannot start or
// the grab fails.
int run_bench(std::chrono::steady_clock::time_point t0);

// The three intervals as the output line gives them, each in seconds with three decimals whatever the
// locale: "import=0.041s grab=0.062s total=0.103s".
std::string bench_intervals(double import_s, double grab_s, double total_s);

}  // namespace lumicrop
