// The process's arguments in the form the toolkit's application object takes them.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace lumicrop {

struct ProcessArgs {
    int& argc;
    char** argv;  // argc entries and a null pointer
};

// Made once from the command line; both stay valid until the process ends, as the application object
// requires.
inline ProcessArgs process_args() {
    static std::vector<std::string> args = platform::command_line();
    static std::vector<char*> argv = [] {
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        return pointers;
    }();
    static int argc = static_cast<int>(args.size());
    return {argc, argv.data()};
}

}  // namespace lumicrop
