/*
 * Checks how DeviceTier::render() prints filled, missing and split values, and that detect() finds
 * the basic facts about the machine running the test.
 */
#include <gtest/gtest.h>

#include "app/compat/device_tier.h"

TEST(DeviceTier, RendersSixLinesWithPaddedLabels) {
    compat::DeviceTier t;
    t.arch = "x86_64";
    t.arch_supported = true;
    t.chip = "AMD EPYC 7B13";
    t.physical_cores = 8;
    t.memory_bytes = 16ull << 30;
    t.os_version = "Debian GNU/Linux 12 (bookworm)";
    // Labels are padded to 17 characters before the colon. 16 << 30 bytes print as 16.0 GB, so a
    // GB here is 2^30 bytes.
    EXPECT_EQ(t.render(),
              "architecture     : x86_64 (supported)\n"
              "chip             : AMD EPYC 7B13\n"
              "cores            : 8 total\n"
              "memory           : 16.0 GB\n"
              "OS               : Debian GNU/Linux 12 (bookworm)\n"
              "GPU (whisper)    : not available (CPU-only whisper.cpp)\n");
}

TEST(DeviceTier, UnknownValuesAndCoreSplit) {
    compat::DeviceTier t;
    t.arch = "riscv64";
    t.performance_cores = 4;
    t.efficiency_cores = 6;
    t.physical_cores = 10;
    t.gpu = true;
    EXPECT_EQ(t.render(),
              "architecture     : riscv64 (NOT SUPPORTED)\n"
              "chip             : unknown\n"
              "cores            : 10 total (4 performance + 6 efficiency)\n"
              "memory           : unknown\n"
              "OS               : unknown\n"
              "GPU (whisper)    : available\n");
    // The split is printed when both counts are known; with one gone, the total stands alone.
    t.efficiency_cores.reset();
    EXPECT_NE(t.render().find("cores            : 10 total\n"), std::string::npos);
}

TEST(DeviceTier, DetectsThisMachine) {
    auto t = compat::DeviceTier::detect();
    EXPECT_FALSE(t.arch.empty());
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(t.memory_bytes.has_value());
    EXPECT_GT(*t.memory_bytes, 0u);
    ASSERT_TRUE(t.physical_cores.has_value());
    EXPECT_GE(*t.physical_cores, 1u);
    EXPECT_FALSE(t.gpu);
}
