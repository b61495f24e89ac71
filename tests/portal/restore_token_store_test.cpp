// The remote-desktop permission's restore token on disk: only a token comes back, it is readable
// by the user alone, and its folder is made when missing.
#include "platform/portal/restore_token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::portal;

// Masking with 0777 drops the file-type bits, so a folder and a file compare as plain permissions.
// A failed stat leaves the zeroed struct, giving 0, which matches neither mode expected below.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(RestoreTokenStore, SavedTokenComesBackReadableByTheUserAlone) {
    testing_support::TempDir dir;
    const fs::path path = dir.path() / "quillet" / "remote-desktop-token";
    EXPECT_EQ(load_restore_token(path), "") << "nothing saved yet";
    ASSERT_TRUE(save_restore_token(path, "a1b2-c3d4"));
    EXPECT_EQ(load_restore_token(path), "a1b2-c3d4");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);
    // The second token is shorter than the first, so a save that left old bytes behind would load
    // as something longer than "e5f6".
    ASSERT_TRUE(save_restore_token(path, "e5f6"));
    EXPECT_EQ(load_restore_token(path), "e5f6");
}

TEST(RestoreTokenStore, WhatIsNotATokenIsNeitherSavedNorLoaded) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a line break", "abc\n"},
        {"a space", "ab cd"},
        {"not ASCII", "t\xc3\xa9"},
        {"too long", std::string(MAX_RESTORE_TOKEN_BYTES + 1, 'a')},
    };
    testing_support::TempDir dir;
    const fs::path path = dir.path() / "remote-desktop-token";
    // Both directions are tried because the file can be changed by something other than the save:
    // after the refusal, the same content is put there directly and the load has to reject it by
    // itself, answering "" as for a missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(save_restore_token(path, c.content));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(load_restore_token(path), "");
    }
}

TEST(RestoreTokenStore, KeptInTheLoginSessionsRuntimeFolderOnly) {
    {
        testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", std::string("/run/user/4242"));
        EXPECT_EQ(restore_token_path(), fs::path("/run/user/4242/quillet/remote-desktop-token"));
    }
    // The inner block has ended, so its value is gone; without the variable there is no fallback
    // folder, just no path.
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(restore_token_path(), std::nullopt);
}

}  // namespace
