// Whether the running executable sits inside an application bundle
// (Name.app/Contents/MacOS/exe), which decides how the application relaunches itself.
#pragma once

#include <filesystem>
#include <variant>

#include "base/error.h"

namespace login_item {

struct InBundle {
    std::filesystem::path exe;
};
struct Bare {
    std::filesystem::path exe;
};
using ExeContext = std::variant<InBundle, Bare>;

// The rule itself: parent named exactly "MacOS", its parent exactly "Contents", and that one's
// parent with the extension exactly "app" (byte for byte, case-sensitive).
ExeContext bundle_context_of(const std::filesystem::path& exe);

quillet::Result<ExeContext> current_exe_bundle_context();

}  // namespace login_item
