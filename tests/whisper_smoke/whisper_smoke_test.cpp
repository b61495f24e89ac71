// Proves the pinned whisper.cpp source is built and linked: the library answers about itself.
#include <gtest/gtest.h>
#include <whisper.h>

#include <string>

TEST(WhisperLibrary, ReportsSystemInfoAndLanguages) {
    std::string info = whisper_print_system_info();
    EXPECT_NE(info.find("CPU"), std::string::npos) << info;
    EXPECT_EQ(std::string(whisper_lang_str(0)), "en");
    EXPECT_EQ(whisper_lang_id("en"), 0);
}
