// The memory a long capture holds: a real run (its panel and frame on the offscreen platform) over a
// 3840 x 2160 region, fed twenty frames of a page that scrolls 1000 rows between them, then finished as
// "完成" finishes it (the gathered image converted for the clipboard). Prints the peak resident memory and
// the peak address space above what the process held before the run, while gathering and through the
// finish. Linux only: the figures come from /proc/self/status.
//
//   scroll_memory [FRAMES [SCROLL]]
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "longshot/scroll_run.h"

namespace {

using lumicrop::BgrFrame;

constexpr int W = 3840;
constexpr int H = 2160;

// Every row of the page unlike every other, so that each overlap is found exactly.
std::uint8_t page_byte(std::uint32_t row, std::uint32_t column) {
    std::uint32_t v = row * 0x9E3779B1u ^ column * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return static_cast<std::uint8_t>(v);
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS", "VmPeak", "VmSize").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Host : lumicrop::ScrollHost {
    QImage copied;  // held as the clipboard holds it
    void touch() override {}
    void scroll_windows_changed(lumicrop::BorderWindow*, lumicrop::ScrollPanel*) override {}
    void set_shortcuts_enabled(bool) override {}
    void restore_overlay() override {}
    void show_toast(const QString&, int) override {}
    lumicrop::ImageHandover copy_image(const QImage& image) override {
        copied = image;
        return lumicrop::ImageHandover::copied;
    }
    void finish(int) override {}
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    const int scroll = argc > 2 ? std::atoi(argv[2]) : 1000;

    int grabs = 0;
    lumicrop::FrameSource grab = [&](BgrFrame& frame, std::string&) {
        const int top = std::min(grabs++, frames - 1) * scroll;
        frame.height = H;
        frame.width = W;
        frame.data.resize(frame.row_bytes() * H);
        for (int y = 0; y < H; ++y) {
            std::uint8_t* row = frame.row(y);
            for (int x = 0; x < W * 3; ++x) row[x] = page_byte(static_cast<std::uint32_t>(top + y), x);
        }
        return true;
    };

    // Peaks from here on: the resident peak is reset, the address space is measured from its size now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rss0 = status_kib("VmRSS"), size0 = status_kib("VmSize");
    if (status_kib("VmHWM") != rss0) std::fprintf(stderr, "note: the resident peak could not be reset\n");

    Host host;
    lumicrop::ScrollRun run(host, grab, QRect(0, 0, 100, 100), QRect(200, 0, 96, 240), H);
    const int rows_expected = (frames - 1) * scroll;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (run.added() >= rows_expected || grabs > frames + 5) app.quit();
    });
    poll.start(50);
    app.exec();
    const long gathering_rss = status_kib("VmHWM") - rss0, gathering_size = status_kib("VmPeak") - size0;
    const int height = run.result() ? run.result()->height() : 0;

    run.finish_ok();
    const long finish_rss = status_kib("VmHWM") - rss0, finish_size = status_kib("VmPeak") - size0;

    const double gathered = static_cast<double>(W) * 3 * height / (1024.0 * 1024.0);
    std::printf(
        "long capture %dx%d, %d frames %d rows apart: gathered %dx%d (%.1f MiB as 3-byte pixels), "
        "copied %dx%d\n",
        W, H, frames, scroll, W, height, gathered, host.copied.width(), host.copied.height());
    std::printf("while gathering: peak resident +%.1f MiB, peak address space +%.1f MiB\n", mib(gathering_rss),
                mib(gathering_size));
    std::printf("through the finish: peak resident +%.1f MiB, peak address space +%.1f MiB\n", mib(finish_rss),
                mib(finish_size));
    return run.added() == rows_expected ? 0 : 1;
}
