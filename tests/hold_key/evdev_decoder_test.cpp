// Keyboard event streams as a keyboard sends them (the records `evtest` prints, one per line),
// through the evdev decoder and the hold key's state machine.
#include "platform/evdev/evdev_decoder.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "live/hold_key_tap.h"

namespace {

using namespace voice_live;
using platform::EvdevDecoder;
using platform::EvdevRecord;

// Expected events in the text debug_string gives, reason included, so a hold cancelled for the
// wrong reason fails too.
const std::string PRESSED = "Pressed", RELEASED = "Released",
                  JOINED = "Cancelled(\"another modifier joined while the hold key was down\")",
                  KEY = "Cancelled(\"another key was pressed while the hold key was down\")",
                  GONE = "Cancelled(\"a keyboard went away while the hold key was down\")";

// Event types and codes share this table because run() looks up both words of a record in it. A
// name that is not listed makes at() throw std::out_of_range, so a stream with a new key needs its
// entry here first.
const std::map<std::string, uint16_t> NAMES = {
    {"EV_SYN", EV_SYN},           {"EV_KEY", EV_KEY},           {"EV_MSC", EV_MSC},
    {"SYN_REPORT", SYN_REPORT},   {"SYN_DROPPED", SYN_DROPPED}, {"MSC_SCAN", MSC_SCAN},
    {"KEY_LEFTALT", KEY_LEFTALT}, {"KEY_RIGHTALT", KEY_RIGHTALT}, {"KEY_LEFTSHIFT", KEY_LEFTSHIFT},
    {"KEY_LEFTCTRL", KEY_LEFTCTRL}, {"KEY_RIGHTMETA", KEY_RIGHTMETA}, {"KEY_TAB", KEY_TAB},
    {"KEY_A", KEY_A},             {"BTN_LEFT", BTN_LEFT},
};

// A stream step: "kb0 EV_KEY KEY_LEFTALT 1" is a record from keyboard 0; "kb1 gone" says keyboard
// 1 vanished; "kb0 state KEY_LEFTALT ..." is the key state the reader read back (after a drop).
struct Replay {
    // One decoder serves all keyboards of a stream, told apart by device number, so a case can
    // overlap keys of kb0 and kb1.
    EvdevDecoder decoder;
    // Must stay declared above state: members are initialised in declaration order, and the
    // constructor copies this pointer into state.
    std::shared_ptr<quillet::Channel<HoldEvent>> events = std::make_shared<quillet::Channel<HoldEvent>>();
    TapState state;
    // Set when feed() asks for a read-back, cleared by the "state" line that answers it. One flag
    // covers the whole stream, not one per keyboard.
    bool resync_asked = false;

    explicit Replay(HoldKey key) : state{events, keycodes(key), flag_mask(key), false} {}

    std::vector<std::string> run(const std::string& stream) {
        // Passes what the decoder emits straight to tap_callback, so each case checks the two
        // together.
        const platform::RawKeySink sink = [this](const platform::RawKeyEvent& e) { tap_callback(state, e); };
        std::istringstream lines(stream);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kb, first;
            if (!(words >> kb >> first)) continue;
            const int device = std::stoi(kb.substr(2));
            if (first == "gone") {
                // Removal takes the sink because it can end a hold: when kb0 goes with left Alt
                // down the result is GONE, while kb1 going with nothing held adds no event.
                decoder.remove(device, sink);
            } else if (first == "state") {
                // A "state" line without key names gives an empty list, meaning no key is down.
                // That is how the left Alt release lost in the drop still comes out as Released.
                std::vector<uint16_t> down;
                for (std::string key; words >> key;) down.push_back(NAMES.at(key));
                EXPECT_TRUE(resync_asked) << "the state is read back only when asked for";
                decoder.resync(device, down, sink);
                resync_asked = false;
            } else if (first == "seed") {
                std::vector<uint16_t> down;
                for (std::string key; words >> key;) down.push_back(NAMES.at(key));
                // seed() gets no sink, so keys already down cannot be reported as presses. In the
                // left Control case the first release therefore gives nothing, and only the press
                // and release after it count.
                decoder.seed(device, down);
            } else {
                std::string code;
                int32_t value = 0;
                words >> code >> value;
                // The |= keeps an earlier request alive: a later record may return false before
                // the "state" line comes, and plain assignment would then lose the request. A
                // value of 1 is a press, 0 a release and 2 an auto-repeat.
                resync_asked |= decoder.feed(device, EvdevRecord{NAMES.at(first), NAMES.at(code), value}, sink);
            }
        }
        std::vector<std::string> out;
        for (const auto& e : events->drain()) out.push_back(debug_string(e));
        return out;
    }
};

TEST(EvdevDecoder, RecordedStreamsGiveTheHoldEvents) {
    struct Case {
        const char* name;
        HoldKey key;
        const char* stream;
        std::vector<std::string> want;
    };
    // Want lists every event of the stream, so silence is checked too. In the Alt+Tab row, left
    // Alt 1 gives Pressed and Tab 1 the cancel; Tab 0 and left Alt 0 then find no hold to end,
    // leaving two events.
    const Case cases[] = {
        {"a bare left Alt hold, with the auto-repeat a held key sends", HoldKey::LeftOption,
         "kb0 EV_MSC MSC_SCAN 458978\n"
         "kb0 EV_KEY KEY_LEFTALT 1\n"
         "kb0 EV_SYN SYN_REPORT 0\n"
         "kb0 EV_KEY KEY_LEFTALT 2\n"
         "kb0 EV_SYN SYN_REPORT 1\n"
         "kb0 EV_KEY KEY_LEFTALT 2\n"
         "kb0 EV_SYN SYN_REPORT 1\n"
         "kb0 EV_MSC MSC_SCAN 458978\n"
         "kb0 EV_KEY KEY_LEFTALT 0\n"
         "kb0 EV_SYN SYN_REPORT 0\n",
         {PRESSED, RELEASED}},
        {"Alt+Tab: another key joining cancels; the release after gives nothing", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_SYN SYN_REPORT 0\n"
         "kb0 EV_KEY KEY_TAB 1\nkb0 EV_SYN SYN_REPORT 0\n"
         "kb0 EV_KEY KEY_TAB 0\nkb0 EV_SYN SYN_REPORT 0\n"
         "kb0 EV_KEY KEY_LEFTALT 0\nkb0 EV_SYN SYN_REPORT 0\n",
         {PRESSED, KEY}},
        {"Alt+Shift: another modifier joining cancels", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY KEY_LEFTSHIFT 1\nkb0 EV_KEY KEY_LEFTSHIFT 0\n"
         "kb0 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, JOINED}},
        {"a letter's auto-repeat while up is nothing; a letter's repeat during a hold is no new key",
         HoldKey::LeftOption,
         "kb0 EV_KEY KEY_A 2\nkb0 EV_KEY KEY_A 0\nkb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY KEY_A 2\n"
         "kb0 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, RELEASED}},
        {"a mouse click during the hold is not typing", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY BTN_LEFT 1\nkb0 EV_KEY BTN_LEFT 0\nkb0 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, RELEASED}},
        {"AltGr is the right Alt key", HoldKey::RightOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY KEY_LEFTALT 0\nkb0 EV_KEY KEY_RIGHTALT 1\n"
         "kb0 EV_KEY KEY_RIGHTALT 0\n",
         {PRESSED, RELEASED}},
        {"the keyboard vanishes mid-hold: the hold is dropped, the next keyboard works", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_SYN SYN_REPORT 0\nkb0 gone\n"
         "kb1 EV_KEY KEY_LEFTALT 1\nkb1 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, GONE, PRESSED, RELEASED}},
        {"a keyboard holding nothing vanishes: nothing happens", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb1 EV_KEY KEY_A 0\nkb1 gone\nkb0 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, RELEASED}},
        {"two keyboards count as one: released when neither holds it", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb1 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY KEY_LEFTALT 0\n"
         "kb1 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, RELEASED}},
        {"a release lost to dropped events is found in the state read back", HoldKey::LeftOption,
         "kb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_SYN SYN_REPORT 0\nkb0 EV_SYN SYN_DROPPED 0\n"
         "kb0 EV_KEY KEY_LEFTALT 0\nkb0 EV_SYN SYN_REPORT 0\nkb0 state\n",
         {PRESSED, RELEASED}},
        {"the hold key held as listening starts is no press", HoldKey::LeftControl,
         "kb0 seed KEY_LEFTCTRL\nkb0 EV_KEY KEY_LEFTCTRL 0\nkb0 EV_KEY KEY_LEFTCTRL 1\n"
         "kb0 EV_KEY KEY_LEFTCTRL 0\n",
         {PRESSED, RELEASED}},
        {"Shift held as listening starts still counts: its release during a hold cancels", HoldKey::LeftOption,
         "kb0 seed KEY_LEFTSHIFT\nkb0 EV_KEY KEY_LEFTALT 1\nkb0 EV_KEY KEY_LEFTSHIFT 0\nkb0 EV_KEY KEY_LEFTALT 0\n",
         {PRESSED, JOINED}},
        {"right Super", HoldKey::RightCommand, "kb0 EV_KEY KEY_RIGHTMETA 1\nkb0 EV_KEY KEY_RIGHTMETA 0\n",
         {PRESSED, RELEASED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Replay for each row keeps keys that were seeded or left down in one stream out of
        // the next.
        Replay replay(c.key);
        EXPECT_EQ(replay.run(c.stream), c.want);
    }
}

}  // namespace
