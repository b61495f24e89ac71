// Where a test keeps what it recorded (screenshots, audio): under $QUILLET_TEST_ARTEFACTS/hud
// when set (CI collects it), otherwise in the test's own temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "support/temp_dir.h"

namespace hud_test {

inline std::filesystem::path artefact_dir(const testing_support::TempDir& tmp) {
    const char* dir = std::getenv("QUILLET_TEST_ARTEFACTS");
    std::filesystem::path out =
        dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) / "hud" : tmp.path() / "artefacts";
    std::filesystem::create_directories(out);
    std::cout << "artefacts in " << out << "\n";
    return out;
}

}  // namespace hud_test
