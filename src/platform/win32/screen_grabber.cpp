// GDI screen grabber: BitBlt from the screen's device context into a top-down 32-bit DIB section, strip by
// strip. The process is made per-monitor DPI aware before anything is measured, so that rectangles and
// grabs are in physical pixels whatever awareness it started with. Windows desktop coordinates already put
// the primary monitor's top-left corner at (0, 0).
#include "platform/screen_grabber.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/system.h"

namespace lumicrop::platform {

namespace {

// Bytes of one strip, as on the other platforms: few calls, and a buffer that stays small.
constexpr std::size_t STRIP_BYTES = 1 << 20;

void become_dpi_aware() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Windows 10 1703 and later; looked up so that older systems still start, with system awareness.
        using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        FARPROC proc = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
        auto set_context = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(proc));
        if (!set_context || !set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
    });
}

// "BitBlt failed: <reason>"; GDI does not always say why, and then the text says only what failed.
std::string gdi_error(const char* call) {
    std::string text = std::string(call) + " failed";
    return GetLastError() != ERROR_SUCCESS ? text + ": " + last_error_text() : text;
}

// The device contexts and the DIB section of one grab call, released however the grab ends.
class StripCanvas {
public:
    StripCanvas() = default;
    StripCanvas(const StripCanvas&) = delete;
    StripCanvas& operator=(const StripCanvas&) = delete;
    ~StripCanvas() {
        if (previous_) SelectObject(memory_, previous_);
        if (bitmap_) DeleteObject(bitmap_);
        if (memory_) DeleteDC(memory_);
        if (screen_) ReleaseDC(nullptr, screen_);
    }

    bool create(int width, int rows, std::string& error) {
        SetLastError(ERROR_SUCCESS);
        screen_ = GetDC(nullptr);
        if (!screen_) return fail("GetDC", error);
        memory_ = CreateCompatibleDC(screen_);
        if (!memory_) return fail("CreateCompatibleDC", error);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -rows;  // negative: rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        if (!bitmap_ || !bits_) return fail("CreateDIBSection", error);
        previous_ = SelectObject(memory_, bitmap_);
        if (!previous_ || previous_ == HGDI_ERROR) {
            previous_ = nullptr;
            return fail("SelectObject", error);
        }
        return true;
    }

    // Copies `rows` rows of the screen from (left, top) into the top of the bitmap.
    bool copy(int left, int top, int width, int rows, std::string& error) {
        SetLastError(ERROR_SUCCESS);
        // CAPTUREBLT includes layered (translucent) windows, as the user sees them.
        if (!BitBlt(memory_, 0, 0, width, rows, screen_, left, top, SRCCOPY | CAPTUREBLT)) return fail("BitBlt", error);
        // The bits are read directly: GDI must have finished drawing into them.
        if (!GdiFlush()) return fail("GdiFlush", error);
        return true;
    }

    const std::uint8_t* bits() const { return static_cast<const std::uint8_t*>(bits_); }

private:
    static bool fail(const char* call, std::string& error) {
        error = "grabbing the screen: " + gdi_error(call);
        return false;
    }

    HDC screen_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

class GdiGrabber final : public ScreenGrabber {
public:
    bool measure(std::string& error) {
        become_dpi_aware();
        virtual_ = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                    GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        if (virtual_.width <= 0 || virtual_.height <= 0) {
            error = "no screen to grab";
            return false;
        }
        SetLastError(ERROR_SUCCESS);
        HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!monitor || !GetMonitorInfoW(monitor, &info)) {
            error = "cannot find the primary monitor: " + gdi_error(monitor ? "GetMonitorInfoW" : "MonitorFromPoint");
            return false;
        }
        const RECT& r = info.rcMonitor;
        primary_ = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        return true;
    }

    Rect virtual_screen() const override { return virtual_; }
    Rect primary_monitor() const override { return primary_; }

    bool grab(const Rect& area, const StripSink& sink, std::string& error) override {
        if (area.width <= 0 || area.height <= 0) {
            error = "nothing to grab";
            return false;
        }
        const std::size_t stride = static_cast<std::size_t>(area.width) * 4;
        const int strip_rows = static_cast<int>(std::clamp<std::size_t>(STRIP_BYTES / stride, 1, area.height));
        // Each call has its own device contexts and bitmap, so several threads may grab at once.
        StripCanvas canvas;
        if (!canvas.create(area.width, strip_rows, error)) return false;
        for (int y = 0; y < area.height; y += strip_rows) {
            int rows = std::min(strip_rows, area.height - y);
            if (!canvas.copy(area.left, area.top + y, area.width, rows, error)) return false;
            if (!sink(canvas.bits(), rows, stride)) return false;
        }
        return true;
    }

private:
    Rect virtual_, primary_;
};

}  // namespace

std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error) {
    auto grabber = std::make_unique<GdiGrabber>();
    if (!grabber->measure(error)) return nullptr;
    return grabber;
}

}  // namespace lumicrop::platform
