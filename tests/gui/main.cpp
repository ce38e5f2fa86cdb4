#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "platform/clipboard.h"

int main(int argc, char** argv) {
    // A copy hands its image to a clipboard owner, this program started again in that mode, as the
    // capture's executable is.
    if (argc == 2 && std::strcmp(argv[1], lumicrop::platform::CLIPBOARD_OWNER_FLAG) == 0)
        return lumicrop::platform::run_clipboard_owner();
    QApplication app(argc, argv);
    // As in a capture process: only finish() ends the event loop, never a closed window.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
