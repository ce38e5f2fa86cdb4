// GDI screen grabber: one BitBlt of the whole rectangle from the screen's device context into a top-down
// 32-bit DIB section, which then is the image's memory: a grab is one moment of the screen. The process is
// made per-monitor DPI aware before anything is measured, so that rectangles and grabs are in physical
// pixels whatever awareness it started with. lumicrop.exe's manifest already declares that awareness (the
// call then changes nothing); programs without it, such as the tests, get it here. Windows desktop
// coordinates already put the primary monitor's top-left corner at (0, 0).
//
// The capture's frozen screen: one BitBlt of the virtual screen into a compatible bitmap (the moment), a
// darkened copy of it (GdiAlphaBlend of black) that a topmost full-screen popup paints, and the popup's
// left-button press, kept for the overlay that takes its place.
#include "platform/screen_grabber.h"

#include <windows.h>
#include <windowsx.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/system.h"
#include "platform/win32/text.h"

namespace lumicrop::platform {

namespace {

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

std::string grab_error(const char* call) { return "grabbing the screen: " + gdi_error(call); }

// A top-down 32-bit DIB section: the memory a grab is copied into, and then the image's.
class DibMemory final : public PixelMemory {
public:
    static std::unique_ptr<DibMemory> create(int width, int height, std::string& error) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        SetLastError(ERROR_SUCCESS);
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap || !bits) {
            error = grab_error("CreateDIBSection");
            if (bitmap) DeleteObject(bitmap);
            return nullptr;
        }
        return std::unique_ptr<DibMemory>(new DibMemory(bitmap, static_cast<std::uint8_t*>(bits), width, height));
    }
    ~DibMemory() override { DeleteObject(bitmap_); }
    DibMemory(const DibMemory&) = delete;
    DibMemory& operator=(const DibMemory&) = delete;

    std::uint8_t* data() override { return bits_; }
    std::size_t size() const override { return stride() * static_cast<std::size_t>(height_); }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }
    bool holds(int width, int height) const { return width_ >= width && height_ >= height; }
    HBITMAP bitmap() const { return bitmap_; }

private:
    DibMemory(HBITMAP bitmap, std::uint8_t* bits, int width, int height)
        : bitmap_(bitmap), bits_(bits), width_(width), height_(height) {}

    HBITMAP bitmap_;
    std::uint8_t* bits_;
    int width_, height_;
};

// The screen's device context and a memory one with the DIB selected into it, for one grab call: released
// however the grab ends.
class BlitContexts {
public:
    BlitContexts() = default;
    BlitContexts(const BlitContexts&) = delete;
    BlitContexts& operator=(const BlitContexts&) = delete;
    ~BlitContexts() {
        if (previous_) SelectObject(memory_, previous_);
        if (memory_) DeleteDC(memory_);
        if (screen_) ReleaseDC(nullptr, screen_);
    }

    bool select(HBITMAP bitmap, std::string& error) {
        SetLastError(ERROR_SUCCESS);
        screen_ = GetDC(nullptr);
        if (!screen_) return fail("GetDC", error);
        memory_ = CreateCompatibleDC(screen_);
        if (!memory_) return fail("CreateCompatibleDC", error);
        previous_ = SelectObject(memory_, bitmap);
        if (!previous_ || previous_ == HGDI_ERROR) {
            previous_ = nullptr;
            return fail("SelectObject", error);
        }
        return true;
    }

    // Copies the screen rectangle into the bitmap's top-left corner in one call.
    bool copy(const Rect& area, std::string& error) {
        SetLastError(ERROR_SUCCESS);
        // CAPTUREBLT includes layered (translucent) windows, as the user sees them.
        if (!BitBlt(memory_, 0, 0, area.width, area.height, screen_, area.left, area.top, SRCCOPY | CAPTUREBLT))
            return fail("BitBlt", error);
        // The bits are read directly: GDI must have finished drawing into them.
        if (!GdiFlush()) return fail("GdiFlush", error);
        return true;
    }

private:
    static bool fail(const char* call, std::string& error) {
        error = grab_error(call);
        return false;
    }

    HDC screen_ = nullptr;
    HDC memory_ = nullptr;
    HGDIOBJ previous_ = nullptr;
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
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors_));
        if (monitors_.empty()) monitors_.push_back({"", primary_, true});
        return true;
    }

    Rect virtual_screen() const override { return virtual_; }
    Rect primary_monitor() const override { return primary_; }
    std::vector<Monitor> monitors() const override { return monitors_; }
    DesktopOrigin desktop_origin() const override { return {}; }  // virtual-screen coordinates already

    bool grab(const Rect& area, BgrxImage& image, std::string& error) override {
        std::unique_ptr<PixelMemory> taken = image.take_memory();
        if (area.width <= 0 || area.height <= 0) {
            error = "nothing to grab";
            return false;
        }
        // The previous grab's bitmap is used again when the rectangle fits in it.
        std::unique_ptr<DibMemory> dib(dynamic_cast<DibMemory*>(taken.get()));
        if (dib) taken.release();
        if (!dib || !dib->holds(area.width, area.height)) {
            dib.reset();
            taken.reset();
            dib = DibMemory::create(area.width, area.height, error);
            if (!dib) return false;
        }
        {
            BlitContexts contexts;
            if (!contexts.select(dib->bitmap(), error) || !contexts.copy(area, error)) return false;
        }
        const std::size_t stride = dib->stride();
        image = BgrxImage(std::move(dib), area.width, area.height, stride);
        return true;
    }

    std::unique_ptr<FrozenScreen> freeze(int dim_alpha, std::string& error) override;

private:
    // EnumDisplayMonitors' callback: the monitor's device name (the toolkit's name of its screen) and
    // rectangle, in physical pixels since the process is per-monitor aware.
    static BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
            const RECT& r = info.rcMonitor;
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(
                {wide_to_utf8(info.szDevice),
                 {r.left, r.top, r.right - r.left, r.bottom - r.top},
                 (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        }
        return TRUE;
    }

    Rect virtual_, primary_;
    std::vector<Monitor> monitors_;
};

constexpr wchar_t FROZEN_CLASS[] = L"LumicropFrozenScreen";

// A memory device context compatible with the screen, with one bitmap selected into it until it goes.
class MemoryDc {
public:
    MemoryDc(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)) {
        if (dc_) previous_ = SelectObject(dc_, bitmap);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
        if (dc_) DeleteDC(dc_);
    }
    bool ok() const { return dc_ && previous_ && previous_ != HGDI_ERROR; }
    HDC get() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

class GdiFrozenScreen final : public FrozenScreen {
public:
    ~GdiFrozenScreen() override { close(); }

    bool show(const Rect& area, int dim_alpha, std::string& error) {
        area_ = area;
        HDC screen = GetDC(nullptr);
        if (!screen) {
            error = grab_error("GetDC");
            return false;
        }
        bool ok = freeze_into_bitmaps(screen, dim_alpha, error);
        ReleaseDC(nullptr, screen);
        if (!ok || !open_window(error)) {
            close();
            return false;
        }
        return true;
    }

    Rect area() const override { return area_; }

    bool read(std::uint8_t* rows, std::size_t stride, std::string& error) override {
        if (!frozen_) {
            error = "the frozen screen is gone";
            return false;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = area_.width;
        info.bmiHeader.biHeight = -area_.height;  // rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // A 32-bit DIB's rows are width * 4 bytes apart, as a 32-bit image's.
        if (stride != static_cast<std::size_t>(area_.width) * 4) {
            error = "reading the frozen screen: rows " + std::to_string(stride) + " bytes apart";
            return false;
        }
        HDC screen = GetDC(nullptr);
        SetLastError(ERROR_SUCCESS);
        const bool ok = screen && GetDIBits(screen, frozen_, 0, static_cast<UINT>(area_.height), rows, &info,
                                            DIB_RGB_COLORS) == area_.height;
        if (!ok) error = "reading the frozen screen: " + gdi_error(screen ? "GetDIBits" : "GetDC");
        if (screen) ReleaseDC(nullptr, screen);
        if (!ok) return false;
        // The popup paints the darkened copy: the frozen pixels themselves are not needed again.
        DeleteObject(frozen_);
        frozen_ = nullptr;
        return true;
    }

    std::optional<EarlyPress> press() override {
        dispatch_queued(WM_MOUSEFIRST, WM_MOUSELAST);
        return press_;
    }

    std::vector<EarlyKey> take_keys() override {
        dispatch_queued(WM_KEYFIRST, WM_KEYLAST);
        return std::exchange(keys_, {});
    }

    std::string keyboard_note() const override { return keyboard_note_; }

    void close() override {
        if (window_) {
            if (GetCapture() == window_) ReleaseCapture();
            DestroyWindow(window_);
            window_ = nullptr;
        }
        for (HBITMAP* bitmap : {&frozen_, &dimmed_}) {
            if (*bitmap) DeleteObject(*bitmap);
            *bitmap = nullptr;
        }
    }

private:
    // The popup's messages are dispatched by whatever pumps the thread's messages (the toolkit's event
    // loop): those of these kinds still queued are handled now.
    void dispatch_queued(UINT first, UINT last) {
        MSG msg;
        if (window_)
            while (PeekMessageW(&msg, window_, first, last, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // The key of a WM_KEYDOWN as the overlay knows it; none for a key it does not act on.
    static std::optional<EarlyKey> early_key(WPARAM vk, LPARAM lparam) {
        EarlyKey key;
        key.control = GetKeyState(VK_CONTROL) < 0;
        key.shift = GetKeyState(VK_SHIFT) < 0;
        key.alt = GetKeyState(VK_MENU) < 0;
        if (vk == VK_ESCAPE)
            key.name = EarlyKey::Name::Escape;
        else if (vk == VK_RETURN)  // the keypad's Enter is the extended Return
            key.name = (lparam & (1 << 24)) ? EarlyKey::Name::KeypadEnter : EarlyKey::Name::Return;
        else if (vk >= 'A' && vk <= 'Z') {
            key.name = EarlyKey::Name::Letter;
            key.letter = static_cast<char>(vk);
        } else
            return std::nullopt;
        return key;
    }

    bool freeze_into_bitmaps(HDC screen, int dim_alpha, std::string& error) {
        SetLastError(ERROR_SUCCESS);
        frozen_ = CreateCompatibleBitmap(screen, area_.width, area_.height);
        dimmed_ = frozen_ ? CreateCompatibleBitmap(screen, area_.width, area_.height) : nullptr;
        if (!frozen_ || !dimmed_) {
            error = grab_error("CreateCompatibleBitmap");
            return false;
        }
        MemoryDc frozen(screen, frozen_), dimmed(screen, dimmed_);
        if (!frozen.ok() || !dimmed.ok()) {
            error = grab_error("CreateCompatibleDC");
            return false;
        }
        // The moment: one call. CAPTUREBLT includes layered (translucent) windows, as the user sees them.
        if (!BitBlt(frozen.get(), 0, 0, area_.width, area_.height, screen, area_.left, area_.top,
                    SRCCOPY | CAPTUREBLT) ||
            !BitBlt(dimmed.get(), 0, 0, area_.width, area_.height, frozen.get(), 0, 0, SRCCOPY)) {
            error = grab_error("BitBlt");
            return false;
        }
        // Black at the overlay's alpha over all of it: one black pixel stretched.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP black = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!black) {
            error = grab_error("CreateDIBSection");
            return false;
        }
        *static_cast<std::uint32_t*>(bits) = 0;
        bool blended = false;
        {
            MemoryDc source(screen, black);
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(dim_alpha), 0};
            blended = source.ok() &&
                      GdiAlphaBlend(dimmed.get(), 0, 0, area_.width, area_.height, source.get(), 0, 0, 1, 1, blend);
        }
        DeleteObject(black);
        if (!blended) {
            error = grab_error("GdiAlphaBlend");
            return false;
        }
        return GdiFlush() || (error = grab_error("GdiFlush"), false);
    }

    bool open_window(std::string& error) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        static std::once_flag registered;
        std::call_once(registered, [instance] {
            WNDCLASSEXW cls{};
            cls.cbSize = sizeof cls;
            cls.lpfnWndProc = window_procedure;
            cls.hInstance = instance;
            cls.hCursor = LoadCursorW(nullptr, IDC_CROSS);
            cls.lpszClassName = FROZEN_CLASS;
            RegisterClassExW(&cls);  // a failure shows as CreateWindowExW's
        });
        SetLastError(ERROR_SUCCESS);
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, FROZEN_CLASS, L"", WS_POPUP, area_.left, area_.top,
                                  area_.width, area_.height, nullptr, nullptr, instance, this);
        if (!window_) {
            error = "showing the frozen screen: " + gdi_error("CreateWindowExW");
            return false;
        }
        ShowWindow(window_, SW_SHOW);
        // The keys pressed before the toolkit is up come here (Windows lets the process the shell just
        // started take the foreground).
        if (!SetForegroundWindow(window_)) keyboard_note_ = "the frozen screen could not take the foreground";
        UpdateWindow(window_);  // painted now: nothing pumps messages until the toolkit runs
        return true;
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        auto* self = reinterpret_cast<GdiFrozenScreen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wparam, lparam);
        const int x = self->area_.left + GET_X_LPARAM(lparam), y = self->area_.top + GET_Y_LPARAM(lparam);
        switch (message) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers everything
        case WM_PAINT: self->paint(window); return 0;
        case WM_LBUTTONDOWN:
            SetCapture(window);
            self->press_ = EarlyPress{x, y, x, y, false};
            return 0;
        case WM_MOUSEMOVE:
            if (self->press_ && !self->press_->released) {
                self->press_->last_x = x;
                self->press_->last_y = y;
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:  // with Alt held
            if (std::optional<EarlyKey> key = early_key(wparam, lparam)) {
                self->keys_.push_back(*key);
                return 0;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_LBUTTONUP:
            if (self->press_ && !self->press_->released) {
                self->press_->last_x = x;
                self->press_->last_y = y;
                self->press_->released = true;
            }
            ReleaseCapture();
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    void paint(HWND window) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (dc && dimmed_) {
            MemoryDc source(dc, dimmed_);
            if (source.ok())
                BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                       ps.rcPaint.bottom - ps.rcPaint.top, source.get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        }
        EndPaint(window, &ps);
    }

    Rect area_;
    HBITMAP frozen_ = nullptr, dimmed_ = nullptr;
    HWND window_ = nullptr;
    std::optional<EarlyPress> press_;
    std::vector<EarlyKey> keys_;
    std::string keyboard_note_;
};

std::unique_ptr<FrozenScreen> GdiGrabber::freeze(int dim_alpha, std::string& error) {
    auto frozen = std::make_unique<GdiFrozenScreen>();
    if (!frozen->show(virtual_, dim_alpha, error)) return nullptr;
    return frozen;
}

}  // namespace

std::unique_ptr<ScreenGrabber> open_screen_grabber(std::string& error) {
    auto grabber = std::make_unique<GdiGrabber>();
    if (!grabber->measure(error)) return nullptr;
    return grabber;
}

}  // namespace lumicrop::platform
