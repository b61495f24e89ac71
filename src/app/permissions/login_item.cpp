/*
 * Classifies an executable by the spelling of its path alone, without looking at the disk, and
 * applies that to the running program; both outcomes carry the path unchanged.
 */
#include "app/permissions/login_item.h"

#include "platform/process.h"

namespace login_item {

ExeContext bundle_context_of(const std::filesystem::path& exe) {
    auto macos = exe.parent_path();
    auto contents = macos.parent_path();
    auto bundle = contents.parent_path();
    // /opt/Q.app/Contents/MacOS/q is in a bundle, /opt/Q.app/Contents/macos/q is bare.
    if (exe.has_parent_path() && macos.filename() == "MacOS" && contents.filename() == "Contents" &&
        bundle.extension() == ".app" && bundle.filename() != ".app") {
        return InBundle{exe};
    }
    return Bare{exe};
}

quillet::Result<ExeContext> current_exe_bundle_context() {
    auto exe = platform::current_exe();
    if (!exe) {
        return quillet::fail(
            quillet::Error("could not determine the running executable's own path").caused_by(exe.error()));
    }
    return bundle_context_of(*exe);
}

}  // namespace login_item
