// The settings reader over arbitrary text, and the in-place writer over the same text: whatever
// the present file holds, what save writes must load back as exactly the saved record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings/settings.h"
#include "base/abort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = settings::parse(text);
    for (const auto& e : parsed.errors) (void)e.display();
    (void)settings::debug_string(parsed.settings);

    settings::Settings s;
    if (size > 0) {
        s.hold_key = static_cast<voice_live::HoldKey>(data[0] % 7);
        s.mode = (data[0] & 8) ? common::DictateMode::Toggle : common::DictateMode::Ptt;
        s.model = (data[0] & 16) ? common::ModelArg::TinyEn : common::ModelArg::BaseEn;
        s.insertion = (data[0] & 32) ? settings::InsertionMode::ClipboardOnly : settings::InsertionMode::Paste;
        s.hud_enabled = (data[0] & 64) != 0;
        s.sound_enabled = (data[0] & 128) != 0;
        s.update_check_enabled = size % 2 == 0;
    }
    std::string written = settings::render(text, s);
    if (written.empty() || written.back() != '\n') QUILLET_ABORT("saved settings do not end with a line feed");
    if (!(settings::parse(written).settings == s)) QUILLET_ABORT("saved settings do not load back unchanged");
    return 0;
}
