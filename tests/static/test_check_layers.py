"""scripts/check-layers.py on small source trees: a clean one passes, and each planted fault is named."""

import subprocess
import sys
from pathlib import Path

import pytest

CHECK = Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# A tree that keeps every rule: each layer includes only those below it, the backends use their own system
# headers and conditionals, and a header with its source is one component.
CLEAN = {
    "app/main.cpp": '#include "modes/cli.h"\n#include "shell/run_shell.h"\n',
    "modes/cli.h": '#pragma once\n#include "core/config.h"\n',
    "modes/cli.cpp": '#include "modes/cli.h"\n#include "platform/screen_grabber.h"\n',
    "shell/run_shell.h": "#pragma once\n",
    "shell/run_shell.cpp": '#include "shell/run_shell.h"\n#include "core/config.h"\n',
    "capture/model.h": '#pragma once\n#include "capture/shapes.h"\n#include <QImage>\n',
    "capture/model.cpp": '#include "capture/model.h"\n',
    "capture/shapes.h": "#pragma once\n",
    "capture/shapes.cpp": '#include "capture/shapes.h"\n',
    "core/config.h": "#pragma once\n#include <string>\n",
    "core/config.cpp": '#include "core/config.h"\n#include "platform/system.h"\n',
    "platform/system.h": "#pragma once\n",
    "platform/screen_grabber.h": '#pragma once\n#include "image/pixels.h"\n',
    "platform/x11/system.cpp": '#include "platform/system.h"\n#include <xcb/xcb.h>\n#include <X11/keysym.h>\n'
                               "#ifdef __linux__\n#endif\n",
    "platform/win32/system.cpp": '#include "platform/system.h"\n#include <windows.h>\n#include <shellapi.h>\n'
                                 "#if defined(_WIN32) && defined(__MINGW32__)\n#endif\n",
    "image/pixels.h": "#pragma once\n#include <cstdint>\n",
}

# The operating system outside src/platform/: (file, text added to it, the line of the fault, what the check says)
OS_FAULTS = [
    ("capture/model.cpp", "#ifdef Q_OS_WIN\n#endif\n", 2, "a platform conditional (Q_OS_WIN) outside"),
    ("core/config.cpp", "#if defined(WIN32)\n#endif\n", 3, "a platform conditional (WIN32) outside"),
    ("shell/run_shell.cpp", "#ifndef _WIN32\n#endif\n", 3, "a platform conditional (_WIN32) outside"),
    ("modes/cli.h", "#if 1 && \\\n  defined(__MINGW32__)\n#endif\n", 3, "a platform conditional (__MINGW32__) outside"),
    ("core/config.cpp", "#include <windows.h>\n", 3, "includes <windows.h>, a Win32 header, outside"),
    ("shell/run_shell.cpp", "#include <ShellAPI.h>\n", 3, "includes <ShellAPI.h>, a Win32 header, outside"),
    ("capture/shapes.cpp", "#include <xcb/xcb.h>\n", 2, "includes <xcb/xcb.h>, an X11 header, outside"),
    ("app/main.cpp", "#include <X11/Xlib.h>\n", 3, "includes <X11/Xlib.h>, an X11 header, outside"),
]

# (what is planted: file -> text added to it, the line the check must print)
FAULTS = [pytest.param({name: text}, f"{name}:{line}: {said} src/platform/", id=said)
          for name, text, line, said in OS_FAULTS] + [
    pytest.param({"platform/x11/system.cpp": '#include "platform/win32/text.h"\n', "platform/win32/text.h": ""},
                 "platform/x11/system.cpp: includes platform/win32/text.h: platform/x11 and platform/win32 are two "
                 "platforms' backends, which share nothing", id="x11 includes win32"),
    pytest.param({"platform/win32/system.cpp": '#include "platform/x11/keys.h"\n', "platform/x11/keys.h": ""},
                 "platform/win32/system.cpp: includes platform/x11/keys.h: platform/win32 and platform/x11 are two "
                 "platforms' backends, which share nothing", id="win32 includes x11"),
    pytest.param({"capture/shapes.cpp": '#include "capture/model.h"\n'},
                 "dependency cycle: capture/model -> capture/shapes -> capture/model",
                 id="cycle through a source"),
    pytest.param({"core/config.h": '#include "core/log.h"\n', "core/log.h": '#include "core/paths.h"\n',
                  "core/paths.h": "", "core/paths.cpp": '#include "core/config.h"\n'},
                 "dependency cycle: core/config -> core/log -> core/paths -> core/config", id="cycle of three"),
    pytest.param({"core/config.cpp": '#include "capture/shapes.h"\n'},
                 "core/config.cpp: includes capture/shapes.h, a layer above (capture is above core)",
                 id="include of a layer above"),
]


def plant(root, files):
    for name, text in files.items():
        path = root / "src" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        with path.open("a") as out:
            out.write(text)
    return root / "src"


def check(src):
    run = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True, timeout=60)
    *faults, summary = run.stdout.splitlines()
    return run.returncode, faults, summary


def test_a_clean_tree_passes(tmp_path):
    status, faults, summary = check(plant(tmp_path, CLEAN))
    assert (status, faults) == (0, [])
    assert summary == f"check-layers: {len(CLEAN)} files, 0 wrong"


@pytest.mark.parametrize("planted, named", FAULTS)
def test_each_fault_is_named(tmp_path, planted, named):
    plant(tmp_path, CLEAN)
    status, faults, _ = check(plant(tmp_path, planted))
    assert status == 1
    assert faults == [named]
