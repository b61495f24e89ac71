// Records what the HUD asked its window to show, for tests of the HUD without a display.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/hud_window.h"

namespace platform {

class FakeHudWindow : public HudWindow {
public:
    struct Record {
        std::optional<HudStyle> style;  // what the window was opened with
        std::vector<HudPicture> pictures;
        bool visible = false;
        int brought_to_front = 0;
        int ordered_out = 0;
    };

    explicit FakeHudWindow(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    void draw(const HudPicture& picture) override { record_->pictures.push_back(picture); }
    void bring_to_front() override {
        record_->visible = true;
        ++record_->brought_to_front;
    }
    void order_out() override {
        record_->visible = false;
        ++record_->ordered_out;
    }

private:
    std::shared_ptr<Record> record_;
};

}  // namespace platform
