/*
 * Checks the startup gate, which answers with a refusal text for a macOS version below 11.0 and
 * with nothing when the program may start.
 */
#include <gtest/gtest.h>

#include "app/compat/startup_gate.h"

TEST(StartupGate, MacosVersionRule) {
    struct Case {
        const char* name;
        std::optional<std::string_view> version;
        std::optional<std::string> want;
    };
    // A version that cannot be read is let through instead of refused. Up to three pieces are
    // parsed: "10.x.1" is unreadable, while in "10.15.7.x" the bad fourth piece goes unnoticed. A
    // missing minor counts as 0, so "10" is reported as 10.0, and 4294967296 is 2^32, one more
    // than 32 unsigned bits can hold.
    const Case cases[] = {
        {"10.15.7 refused and reported as 10.15", "10.15.7",
         "Quillet Voice requires macOS 11.0 or later -- this Mac is running macOS 10.15. Please update macOS and "
         "reinstall."},
        {"plain 10 refused as 10.0", "10",
         "Quillet Voice requires macOS 11.0 or later -- this Mac is running macOS 10.0. Please update macOS and "
         "reinstall."},
        {"11 alone allowed", "11", std::nullopt},
        {"11.0.1.2 allowed", "11.0.1.2", std::nullopt},
        {"14.5 allowed", "14.5", std::nullopt},
        {"letters in the minor: unreadable, allowed", "10.x.1", std::nullopt},
        {"empty piece: unreadable, allowed", "10..1", std::nullopt},
        {"overflow: unreadable, allowed", "4294967296.1", std::nullopt},
        {"leading plus accepted", "+10.+14", "Quillet Voice requires macOS 11.0 or later -- this Mac is running "
                                             "macOS 10.14. Please update macOS and reinstall."},
        {"surrounding whitespace trimmed", " 10.13.6\n", "Quillet Voice requires macOS 11.0 or later -- this Mac "
                                                         "is running macOS 10.13. Please update macOS and reinstall."},
        {"pieces after the third ignored", "10.15.7.x", "Quillet Voice requires macOS 11.0 or later -- this Mac is "
                                                        "running macOS 10.15. Please update macOS and reinstall."},
        {"absent version allowed", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compat::check_macos_version(c.version), c.want);
    }
}

// The macOS rule plays no part in a Linux build, so the gate returns no message.
TEST(StartupGate, LinuxAlwaysAllows) { EXPECT_EQ(compat::check_startup(), std::nullopt); }
