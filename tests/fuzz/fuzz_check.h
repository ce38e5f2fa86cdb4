// The fuzz targets' one way to report a broken property: the message, then abort(), which libFuzzer
// records as a crash together with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumicrop::fuzz {

[[noreturn]] inline void property_failed(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}

// Escapes bytes for a readable report: printable ASCII as itself, everything else as \xHH.
inline std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace lumicrop::fuzz

// For the harness's own heavy loops (making and comparing pictures): no coverage feedback from them, so
// that the fuzzer's time goes to the code under test.
#define LUMICROP_FUZZ_NOT_INSTRUMENTED __attribute__((no_sanitize("coverage")))

#define FUZZ_CHECK(condition, detail)                                                                  \
    do {                                                                                               \
        if (!(condition)) ::lumicrop::fuzz::property_failed(__FILE__, __LINE__, #condition, (detail)); \
    } while (false)
