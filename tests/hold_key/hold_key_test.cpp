/*
 * Pins down the hold key table and the texts of hold events. Each key's names, key codes, flag
 * mask, label and help are compared with literal values, and names are looked up in the other
 * direction, with aliases and with or without regard to case. The values are written out instead
 * of taken from the code under test, so a change to a code, mask or user-visible text has to be
 * repeated here.
 */
#include "live/hold_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/hold_event.h"

namespace {

using voice_live::HoldKey;

TEST(HoldKey, TableInDeclarationOrder) {
    struct Case {
        HoldKey key;
        const char* value;
        const char* debug;
        // Compared in order: a key made of two physical keys lists both codes, as either-option
        // does with 58 and 61.
        std::vector<int64_t> codes;
        uint64_t flag;
        const char* label;
        const char* help;  // nullptr: none
    };
    // The mask does not tell left from right: 58 and 61 share 0x80000, and 59 and 62 share
    // 0x40000. Only the codes separate the two sides.
    const Case cases[] = {
        {HoldKey::LeftOption, "left-option", "LeftOption", {58}, 0x80000, "left Alt",
         "the left Alt key (the default; the right one often types special characters)"},
        {HoldKey::RightOption, "right-option", "RightOption", {61}, 0x80000, "right Alt (AltGr)",
         "the right Alt key, or AltGr"},
        {HoldKey::EitherOption, "either-option", "EitherOption", {58, 61}, 0x80000, "either Alt",
         "either Alt key"},
        {HoldKey::Fn, "fn", "Fn", {63}, 0x800000, "Fn",
         "the Fn key, which the keyboard handles itself so a Linux desktop never sees it: choosing it fails "
         "with an error"},
        {HoldKey::RightCommand, "right-command", "RightCommand", {54}, 0x100000, "right Super",
         "the right Super (Windows) key"},
        {HoldKey::LeftControl, "left-control", "LeftControl", {59}, 0x40000, "left Control", "the left Ctrl key"},
        {HoldKey::RightControl, "right-control", "RightControl", {62}, 0x40000, "right Control",
         "the right Ctrl key"},
    };
    auto table = voice_live::hold_key_table();
    // Has to be an ASSERT, because the loop indexes cases by table position and a longer table
    // would read past its end.
    ASSERT_EQ(table.size(), std::size(cases));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.debug);
        // The one check that depends on position. The calls below look up by key and would pass in
        // another order.
        EXPECT_EQ(table[i].key, c.key);
        EXPECT_STREQ(voice_live::value_name(c.key), c.value);
        EXPECT_STREQ(voice_live::debug_name(c.key), c.debug);
        auto codes = voice_live::keycodes(c.key);
        EXPECT_EQ(std::vector<int64_t>(codes.begin(), codes.end()), c.codes);
        EXPECT_EQ(voice_live::flag_mask(c.key), c.flag);
        EXPECT_STREQ(voice_live::label(c.key), c.label);
        if (c.help) EXPECT_STREQ(voice_live::help_text(c.key), c.help);
        else EXPECT_EQ(voice_live::help_text(c.key), nullptr);
        // Closes the circle: the value name written for a key must read back as that key.
        EXPECT_EQ(voice_live::hold_key_named(c.value), c.key);
    }
    EXPECT_EQ(voice_live::DEFAULT_HOLD_KEY, HoldKey::LeftOption);
}

// What a Linux keyboard calls the keys is accepted too; what is written stays the value name.
TEST(HoldKey, LinuxNamesAreAliases) {
    struct Case {
        const char* name;
        HoldKey key;
    };
    // Several names may lead to one key, as right-alt and altgr do, and the value names
    // left-control and right-control work beside their short forms.
    const Case cases[] = {
        {"left-alt", HoldKey::LeftOption},      {"right-alt", HoldKey::RightOption},
        {"altgr", HoldKey::RightOption},        {"either-alt", HoldKey::EitherOption},
        {"right-super", HoldKey::RightCommand}, {"left-control", HoldKey::LeftControl},
        {"left-ctrl", HoldKey::LeftControl},    {"right-control", HoldKey::RightControl},
        {"right-ctrl", HoldKey::RightControl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice_live::hold_key_named(c.name), c.key);
    }
    // Matching is exact by default; passing true as the second argument ignores case, for aliases
    // as well as value names.
    EXPECT_EQ(voice_live::hold_key_named("AltGr"), std::nullopt);
    EXPECT_EQ(voice_live::hold_key_named("AltGr", true), HoldKey::RightOption);
    EXPECT_EQ(voice_live::hold_key_named("left-super"), std::nullopt);  // left Super is no hold key
}

TEST(HoldKey, NamesMatchExactlyUnlessCaseIsIgnored) {
    EXPECT_EQ(voice_live::hold_key_named("Right-Command"), std::nullopt);
    EXPECT_EQ(voice_live::hold_key_named("Right-Command", true), HoldKey::RightCommand);
    EXPECT_EQ(voice_live::hold_key_named("FN", true), HoldKey::Fn);
    // Ignoring case is the only leniency: an underscore does not stand for a hyphen, an empty name
    // finds nothing, and a trailing space is not trimmed.
    EXPECT_EQ(voice_live::hold_key_named("left_option", true), std::nullopt);
    EXPECT_EQ(voice_live::hold_key_named("", true), std::nullopt);
    EXPECT_EQ(voice_live::hold_key_named("left-option "), std::nullopt);
}

TEST(HoldEvent, DebugAndDisplayForms) {
    using namespace voice_live;
    struct Case {
        HoldEvent event;
        std::string debug;
        std::string shown;
    };
    // The reasons are spelled out beside the CANCEL_ constants, so rewording one fails here. The
    // tap tests repeat the debug forms and would need the same change.
    const Case cases[] = {
        {Pressed{}, "Pressed", "pressed"},
        {Released{}, "Released", "released"},
        {Cancelled{CANCEL_TAP_DISABLED}, "Cancelled(\"the input tap was disabled mid-utterance\")",
         "cancelled: the input tap was disabled mid-utterance"},
        {Cancelled{CANCEL_MODIFIER_JOINED}, "Cancelled(\"another modifier joined while the hold key was down\")",
         "cancelled: another modifier joined while the hold key was down"},
        {Cancelled{CANCEL_KEY_PRESSED}, "Cancelled(\"another key was pressed while the hold key was down\")",
         "cancelled: another key was pressed while the hold key was down"},
        {TapDisabled{}, "TapDisabled", "tap disabled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_string(c.event), c.debug);
        EXPECT_EQ(display(c.event), c.shown);
    }
}

}  // namespace
