// Names through which the processes of one installation find each other, and the product's identity.
// Every process must use exactly these strings.
#pragma once

namespace lumicrop {

inline constexpr char APP_TITLE[] = "Grablet";
inline constexpr char APP_VERSION[] = LUMICROP_VERSION;  // the project version, from the build
inline constexpr char APP_AUTHOR[] = "vemko";
inline constexpr char CFG_DIRNAME[] = "Lumicrop";
inline constexpr char MUTEX_SHELL[] = "Local\\Lumicrop_Shell_v1";
inline constexpr char MUTEX_CAPTURE[] = "Local\\Lumicrop_Capture_v1";
inline constexpr char RELOAD_MSG_NAME[] = "Lumicrop_ReloadConfig";
inline constexpr char SHELL_CLASS_NAME[] = "LumicropShellWnd_v1";
inline constexpr char SHOWME_MSG_NAME[] = "Lumicrop_ShowMe";
inline constexpr char DEFAULT_HOTKEY[] = "Ctrl+Alt+A";
// The accent colour, 0xRRGGBB: the selection and its handles, a window's outline, the loupe's frame and
// the long capture's border.
inline constexpr unsigned ACCENT_RGB = 0x2AA9FF;

}  // namespace lumicrop
