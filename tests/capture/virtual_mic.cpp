/*
 * Starts a desktop harness with only its microphone and gives it to a VirtualMic, or returns
 * nullptr on failure.
 */
#include "capture/virtual_mic.h"

namespace testing_support {

std::unique_ptr<VirtualMic> VirtualMic::start(std::string& why) {
    auto desktop = Desktop::start(DesktopOptions{.x = false, .window_manager = false, .mic = true}, why);
    if (!desktop) return nullptr;
    auto mic = std::make_unique<VirtualMic>();
    mic->desktop_ = std::move(desktop);
    return mic;
}

}  // namespace testing_support
