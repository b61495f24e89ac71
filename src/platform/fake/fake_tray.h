// An in-memory tray for tests of the menu's behaviour: it keeps what the menu shows and a record
// of every change, and clicks an item by its tag as a user would. The record lives in a shared
// `FakeTrayState`, so a test can still read it after the tray went to its owner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace platform {

struct FakeTrayState {
    bool open = false;  // between the opener's success and the tray's end
    TrayLayout layout;      // as opened; items[i].title follows set_title
    std::vector<bool> checked;  // per item
    std::size_t icon = 0;
    // Every call, in order: "title 0 Status: Listening…", "checked 3 on", "icon 1".
    std::vector<std::string> log;
    std::optional<std::string> fail_open;  // the opener's error, when set

    // What a click on the item with this tag does: the tray's click handler, called with the tag.
    void click(int tag) const;
};

class FakeTray final : public Tray {
public:
    explicit FakeTray(std::shared_ptr<FakeTrayState> state) : state_(std::move(state)) {}
    ~FakeTray() override;
    void set_title(std::size_t item, const std::string& title) override;
    void set_checked(std::size_t item, bool checked) override;
    void show_icon(std::size_t icon) override;

private:
    std::shared_ptr<FakeTrayState> state_;
};

// Opens fake trays that record into `state`.
TrayOpener fake_tray_opener(std::shared_ptr<FakeTrayState> state);

}  // namespace platform
