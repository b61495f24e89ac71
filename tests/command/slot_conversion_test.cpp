/*
 * Checks the step that carries parsed slot values from voice_intent's types over to voice_act's.
 * convert_slot() handles one value and returns either the counterpart or an error; convert_slots()
 * applies it to a list and reports the first error, wrapped in a message of its own. Directions
 * are where conversion can fail here, because voice_act has no counterpart for some of them.
 */
#include "app/command/slot_conversion.h"

#include <gtest/gtest.h>

namespace command {
namespace {

using In = voice_intent::SlotValue;
using Out = voice_act::SlotValue;

TEST(CommandConvertSlot, CarriesTextsAndNumbers) {
    struct Case {
        const char* name;
        In in;
        Out want;
    };
    const Case cases[] = {
        {"app", {In::AppRef{"Slack"}}, {Out::AppRef{"Slack"}}},
        {"element", {In::ElementRef{"Send"}}, {Out::ElementRef{"Send"}}},
        {"shortcut", {In::ShortcutName{"Backup"}}, {Out::ShortcutName{"Backup"}}},
        {"count", {In::Count{7}}, {Out::Count{7}}},
        {"percent", {In::Percent{40}}, {Out::Percent{40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = convert_slot(c.in);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
    }
}

TEST(CommandConvertSlot, Directions) {
    using D = voice_intent::Direction;
    using A = voice_act::Direction;
    // want is empty for a direction that cannot be converted, and want_value is then not looked
    // at.
    struct Case {
        D in;
        std::optional<A> want;
        std::uint8_t want_value;
    };
    const Case cases[] = {
        {D::Up, A::Up, 0},         {D::Down, A::Down, 1},  {D::Left, A::Left, 2},
        {D::Right, A::Right, 3},   {D::Next, A::Next, 4},  {D::Previous, A::Previous, 5},
        {D::Top, std::nullopt, 0}, {D::Bottom, std::nullopt, 0}, {D::Back, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(voice_intent::direction_name(c.in)));
        auto got = convert_slot({In::Direction{c.in}});
        if (c.want) {
            ASSERT_TRUE(got);
            const auto& d = std::get<Out::Direction>(got->value).value;
            EXPECT_EQ(d, *c.want);
            // Pins the number behind the enumerator too, so reordering voice_act's directions
            // fails here even though the names still match.
            EXPECT_EQ(static_cast<std::uint8_t>(d), c.want_value);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().display(),
                      "direction " + std::string(voice_intent::direction_name(c.in)) + " has no voice-act equivalent");
        }
    }
}

}  // namespace
}  // namespace command

namespace command {
namespace {

TEST(CommandConvertSlot, FirstFailureBecomesTheCause) {
    auto ok = convert_slots({{In::AppRef{"Slack"}}, {In::Direction{voice_intent::Direction::Up}}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 2u);

    // Percent converts, Top fails, and Back would fail as well; the error names Top alone.
    auto bad = convert_slots({{In::Percent{3}}, {In::Direction{voice_intent::Direction::Top}},
                              {In::Direction{voice_intent::Direction::Back}}});
    ASSERT_FALSE(bad);
    // chain() joins the outer message and its cause with ": ".
    EXPECT_EQ(bad.error().chain(),
              "this dry-run CLI cannot express one of the parsed slot values in voice-act's slot vocabulary (see "
              "command's Direction conversion note): direction Top has no voice-act equivalent");
}

}  // namespace
}  // namespace command
