// The wizard's loop against the in-memory window, with a clock and machine state the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "app/onboarding/checklist_loop.h"
#include "platform/fake/fake_checklist_window.h"

using namespace onboarding;
using platform::ButtonLook;
using platform::FakeChecklistWindow;
using platform::RowLook;

namespace platform {
void PrintTo(const ButtonLook& b, std::ostream* os) {
    *os << "{\"" << b.title << "\", " << (b.enabled ? "enabled" : "disabled") << ", tag " << b.tag << "}";
}
void PrintTo(const RowLook& r, std::ostream* os) {
    *os << "{\"" << r.icon << "\", \"" << r.status << "\", ";
    PrintTo(r.button, os);
    *os << "}";
}
}  // namespace platform

namespace onboarding {
void PrintTo(ChecklistEvent e, std::ostream* os) { *os << checklist_event_name(e); }
}  // namespace onboarding

namespace {

constexpr std::size_t MIC = 0;
constexpr std::size_t ACC = 1;
constexpr std::size_t MODEL = 2;

const RowLook GRANTED_MIC{"✓", "Granted", {"Granted", false, 1}};
const RowLook GRANTED_ACC{"✓", "Granted", {"Granted", false, 2}};
const RowLook GRANTED_MODEL{"✓", "Granted", {"Granted", false, 3}};
const RowLook WAITING_ACC{"…", "Waiting for you in the desktop's settings…", {"Open Settings…", true, 2}};
const RowLook REOPEN_ACC{"↻", "Switched on — reopen Quillet Voice to pick it up", {"Quit & Reopen", true, 2}};
const RowLook NOT_YET_MODEL{"○", "Not yet granted", {"Download", true, 3}};

// A machine whose answers and clock the script changes between polls, and which records what
// the loop asked of it.
struct World {
    PollInputs inputs;
    Clock::time_point now = Clock::time_point(std::chrono::hours(5));
    int mic_requests = 0;
    std::vector<Clock::time_point> settings_opened;
    std::vector<int> polls_at_pump;  // polls so far, at each pump
    int polls = 0;
    std::ostringstream errors;
    ModelDownloader downloader = [](const voice_asr_whisper::DownloadProgress&) { return quillet::Result<void>{}; };
    std::atomic<int> downloads{0};

    ChecklistDeps deps() {
        ChecklistDeps d;
        d.read_inputs = [this] {
            ++polls;
            return inputs;
        };
        d.request_microphone = [this] { ++mic_requests; };
        d.open_accessibility_settings = [this] { settings_opened.push_back(now); };
        d.download_model = [this](const voice_asr_whisper::DownloadProgress& p) {
            ++downloads;
            return downloader(p);
        };
        d.now = [this] { return now; };
        d.errors = &errors;
        return d;
    }
};

// Runs the loop on a fake window; `script` runs at each pump with the pump's number (from 1).
struct Harness {
    World world;
    std::shared_ptr<quillet::Channel<ChecklistEvent>> events = std::make_shared<quillet::Channel<ChecklistEvent>>();
    FakeChecklistWindow window{initial_layout(), button_sink(events),
                               [this] { events->send(ChecklistEvent::Quit); }};

    ChecklistEvent run(std::function<void(int pump, FakeChecklistWindow&)> script) {
        window.on_pump = [this, script](FakeChecklistWindow& w) {
            world.polls_at_pump.push_back(world.polls);
            script(w.pumps, w);
            // A loop that never ends would hang the test: fail it instead.
            if (Clock::now() > deadline_) {
                ADD_FAILURE() << "the loop did not end";
                w.close_from_title_bar();
            }
        };
        return run_checklist(window, *events, world.deps());
    }

    const Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(20);
};

}  // namespace

TEST(ChecklistLoop, EverythingInPlaceShowsGrantedAfterTheFirstPoll) {
    Harness h;
    h.world.inputs = {true, true, true};
    RowLook rows_seen[3];
    ButtonLook bottom_seen;
    auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
        if (pump == 1) {
            for (std::size_t i = 0; i < 3; ++i) rows_seen[i] = w.rows[i];
            bottom_seen = w.bottom_right;
            w.press_bottom_right();
        }
    });
    EXPECT_EQ(closed, ChecklistEvent::StartDictating);
    EXPECT_EQ(rows_seen[MIC], GRANTED_MIC);
    EXPECT_EQ(rows_seen[ACC], GRANTED_ACC);
    EXPECT_EQ(rows_seen[MODEL], GRANTED_MODEL);
    EXPECT_EQ(bottom_seen, (ButtonLook{"Start Dictating", true, 10}));
    EXPECT_EQ(h.window.closes, 1);
    // One poll per tenth of a second, the window pumped in between.
    EXPECT_EQ(h.world.polls_at_pump, std::vector<int>{1});
    EXPECT_EQ(h.window.pumped, std::chrono::microseconds(100000));
}

TEST(ChecklistLoop, RowsChangeOnlyWhenTheMachineDoes) {
    Harness h;
    h.world.inputs = {false, true, false};
    std::vector<std::string> mic_status;
    auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
        mic_status.push_back(w.rows[MIC].status);
        if (pump == 3) w.press_row_button(MIC);
        if (pump == 6) h.world.inputs.microphone_authorized = true;  // granted in the settings
        if (pump == 8) w.press_quit();
    });
    EXPECT_EQ(closed, ChecklistEvent::Quit);
    EXPECT_EQ(h.world.mic_requests, 1);
    const std::string not_yet = "Not yet granted", waiting = "Waiting for you in the desktop's settings…";
    // Pressed at the third pump, handled after the fourth poll, shown from the fifth.
    EXPECT_EQ(mic_status, (std::vector<std::string>{not_yet, not_yet, not_yet, not_yet, waiting, waiting, "Granted",
                                                    "Granted"}));
    // The accessibility row was granted from the start: shown once; the model row never changed.
    // The microphone row changed twice.
    EXPECT_EQ(h.window.row_updates, 1 + 2);
}

// Where the desktop's portals serve the program (GNOME, Plasma), the Accessibility row tells what
// they granted and its button asks them again; the portals are read every few polls, not at each.
TEST(ChecklistLoop, PortalsShowTheirAnswersInTheAccessibilityRowWhoseButtonAsksAgain) {
    using platform::PortalState;
    Harness h;
    h.world.inputs = {true, true, true};
    PortalState portals{PortalState::Shortcut::Bound, "Ctrl+Alt+Space", PortalState::Keys::Refused, false};
    int reads = 0, asked = 0;
    ChecklistDeps deps = h.world.deps();
    deps.portal_state = [&]() -> std::optional<PortalState> {
        ++reads;
        return portals;
    };
    deps.ask_portal_again = [&] { ++asked; };
    deps.polls_per_portal_read = 2;
    std::vector<RowLook> seen;
    h.window.on_pump = [&](FakeChecklistWindow& w) {
        seen.push_back(w.rows[ACC]);
        if (w.pumps == 2) w.press_row_button(ACC);
        if (w.pumps == 4) portals.keys = PortalState::Keys::Given;  // allowed in the dialog
        if (w.pumps == 6) w.press_quit();
    };
    EXPECT_EQ(run_checklist(h.window, *h.events, deps), ChecklistEvent::Quit);
    const ButtonLook ask_again{"Ask again", true, 2};
    const RowLook refused{"✓",
                          "Remote interaction: refused (press \"Ask again\" to be asked again)\n"
                          "Desktop shortcut: Ctrl+Alt+Space",
                          ask_again};
    const RowLook allowed{"✓", "Remote interaction: allowed\nDesktop shortcut: Ctrl+Alt+Space", ask_again};
    EXPECT_EQ(seen, (std::vector<RowLook>{refused, refused, refused, refused, refused, allowed}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.world.settings_opened.size(), 0u) << "the button asks the portals instead";
    // Read every second poll (polls 1, 3, 5 ... restarting after the press: 1, 3, 4, 6), never at
    // every one.
    EXPECT_EQ(reads, 4);
}

// A press is handled after the poll that follows it, so its effect shows one poll later.
TEST(ChecklistLoop, AccessibilityOffersReopenAfterTwelveSecondsAndKeepsIt) {
    Harness h;
    h.world.inputs = {true, false, true};
    std::vector<RowLook> acc;
    std::vector<ButtonLook> bottom;
    auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
        acc.push_back(w.rows[ACC]);
        bottom.push_back(w.bottom_right);
        using namespace std::chrono_literals;
        switch (pump) {
            case 1: w.press_row_button(ACC); break;                      // opened at t = 0
            case 3: h.world.now += 12s; break;                           // exactly 12 s: still waiting
            case 4: h.world.now += 1ms; break;                           // now more than 12 s
            case 5: w.press_row_button(ACC); break;                      // its own button: opens again
            case 7: h.world.inputs.accessibility_trusted = true; break;  // trust arrives
            case 8: w.press_bottom_right(); break;
        }
    });
    EXPECT_EQ(closed, ChecklistEvent::QuitAndReopen);
    ASSERT_EQ(acc.size(), 8u);
    EXPECT_EQ(acc[1].icon, "○");
    EXPECT_EQ(acc[2], WAITING_ACC);
    EXPECT_EQ(acc[3], WAITING_ACC);
    EXPECT_EQ(acc[4], REOPEN_ACC);
    EXPECT_EQ(acc[5], REOPEN_ACC);
    EXPECT_EQ(acc[6], WAITING_ACC);  // the wait starts again
    EXPECT_EQ(acc[7], GRANTED_ACC);
    EXPECT_EQ(bottom[3], (ButtonLook{"Start Dictating", false, 10}));
    EXPECT_EQ(bottom[4], (ButtonLook{"Quit & Reopen", true, 12}));
    EXPECT_EQ(bottom[6], (ButtonLook{"Quit & Reopen", false, 12}));  // kept, but not all granted
    EXPECT_EQ(bottom[7], (ButtonLook{"Quit & Reopen", true, 12}));   // all granted now
    ASSERT_EQ(h.world.settings_opened.size(), 2u);
    EXPECT_EQ(h.world.settings_opened[1] - h.world.settings_opened[0],
              std::chrono::seconds(12) + std::chrono::milliseconds(1));
}

TEST(ChecklistLoop, EventsAreHandledInOrderAndNothingAfterAClosingOne) {
    struct Case {
        const char* name;
        std::vector<int> tags;  // pressed within one pump
        ChecklistEvent want;
        int mic_requests;
        std::size_t settings_opened;
    };
    const Case cases[] = {
        {"work then quit", {1, 2, 11}, ChecklistEvent::Quit, 1, 1},
        {"quit drops the rest", {11, 1, 2, 10}, ChecklistEvent::Quit, 0, 0},
        {"first closing one wins", {1, 12, 11}, ChecklistEvent::QuitAndReopen, 1, 0},
        {"unknown tags send nothing", {0, 4, 99, 10}, ChecklistEvent::StartDictating, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
            if (pump == 1)
                for (int tag : c.tags) w.press_tag(tag);
        });
        EXPECT_EQ(closed, c.want);
        EXPECT_EQ(h.world.mic_requests, c.mic_requests);
        EXPECT_EQ(h.world.settings_opened.size(), c.settings_opened);
        EXPECT_EQ(h.window.pumps, 1);
        EXPECT_EQ(h.window.closes, 1);
        // Sends after the end (a late click) are dropped, not queued for nobody.
        EXPECT_FALSE(h.events->send(ChecklistEvent::Quit));
    }
}

TEST(ChecklistLoop, TitleBarCloseCountsAsQuit) {
    Harness h;
    auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
        if (pump == 2) w.close_from_title_bar();
    });
    EXPECT_EQ(closed, ChecklistEvent::Quit);
    EXPECT_EQ(h.window.closes, 1);
}

// A download the test lets run step by step: the worker marks each step it reaches and waits
// for permission to go on.
struct GatedDownload {
    std::mutex m;
    std::condition_variable cv;
    int allowed = 0;
    int reached = 0;

    void allow() {
        std::lock_guard l(m);
        ++allowed;
        cv.notify_all();
    }
    void reach_and_wait(int step) {
        std::unique_lock l(m);
        reached = step;
        cv.notify_all();
        cv.wait(l, [&] { return allowed >= step; });
    }
    bool await_reached(int step) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return reached >= step; });
    }
};

TEST(ChecklistLoop, ModelDownloadShowsProgressWhileTheLoopKeepsPolling) {
    const RowLook downloading{"…", "Downloading…", {"Download", false, 3}};
    const RowLook at_42{"…", "Downloading… 42%", {"Download", false, 3}};
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing download" : "successful download");
        Harness h;
        h.world.inputs = {true, true, false};
        auto gate = std::make_shared<GatedDownload>();
        std::atomic<bool> ended{false};
        h.world.downloader = [gate, fail, &ended](const voice_asr_whisper::DownloadProgress& progress) {
            gate->reach_and_wait(1);
            progress(42, 100);
            gate->reach_and_wait(2);
            ended = true;
            return fail ? quillet::Result<void>(quillet::fail(
                              quillet::Error("downloading ggml-base.en.bin").caused_by("HTTP 404")))
                        : quillet::Result<void>{};
        };
        std::vector<RowLook> model;
        std::vector<ButtonLook> bottom;
        int step = 0;
        auto closed = h.run([&](int pump, FakeChecklistWindow& w) {
            model.push_back(w.rows[MODEL]);
            bottom.push_back(w.bottom_right);
            if (pump == 1) {
                w.press_row_button(MODEL);
                w.press_row_button(MODEL);  // a double click starts one download
            }
            // The download moves on only once the row has shown its previous step for a few
            // polls: the loop keeps polling while the download runs.
            const auto shown_for = [&](const RowLook& look, std::size_t polls) {
                if (model.size() < polls) return false;
                for (std::size_t i = model.size() - polls; i < model.size(); ++i)
                    if (!(model[i] == look)) return false;
                return true;
            };
            if (step == 0 && shown_for(downloading, 3)) {
                ASSERT_TRUE(gate->await_reached(1));
                ++step;
                gate->allow();
                ASSERT_TRUE(gate->await_reached(2));  // progress reported
            }
            if (step == 1 && shown_for(at_42, 3)) {
                ++step;
                gate->allow();
            }
            if (step == 2 && ended) {
                ++step;
                h.world.inputs.model_cached = !fail;  // a successful download leaves the file in place
            }
            // Done: granted from the cache once the file is there; back to "Download" after a failure.
            if (step == 3 && w.rows[MODEL].icon == (fail ? "○" : "✓")) w.press_quit();
        });
        EXPECT_EQ(closed, ChecklistEvent::Quit);
        EXPECT_EQ(h.world.downloads, 1);
        ASSERT_GE(model.size(), 9u);
        EXPECT_EQ(model[0], NOT_YET_MODEL);
        EXPECT_EQ(model[1], NOT_YET_MODEL);
        EXPECT_EQ(model[2], downloading);
        if (fail) {
            EXPECT_EQ(model.back(), NOT_YET_MODEL);  // back to "Download", which works again
            EXPECT_EQ(h.world.errors.str(), "[model download failed: downloading ggml-base.en.bin: HTTP 404]\n");
            EXPECT_FALSE(bottom.back().enabled);
        } else {
            EXPECT_EQ(model.back(), GRANTED_MODEL);
            EXPECT_EQ(h.world.errors.str(), "");
            EXPECT_EQ(bottom.back(), (ButtonLook{"Start Dictating", true, 10}));
        }
    }
}

TEST(ChecklistLoop, AWindowThatCannotOpenIsAnError) {
    World world;
    auto result = run(world.deps(), [](const platform::ChecklistLayout&, platform::ButtonSink, platform::CloseSink)
                          -> quillet::Result<std::unique_ptr<platform::ChecklistWindow>> {
        return quillet::fail("could not open the onboarding window: cannot open the X display (is DISPLAY set?)");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(),
              "could not open the onboarding window: cannot open the X display (is DISPLAY set?)");
    EXPECT_EQ(world.polls, 0);
}

TEST(ChecklistLoop, RunBuildsTheWindowFromTheLayoutAndWiresItsButtons) {
    World world;
    world.inputs = {true, true, true};
    platform::ChecklistLayout seen;
    auto result = run(world.deps(), [&](const platform::ChecklistLayout& layout, platform::ButtonSink on_button,
                                        platform::CloseSink on_close)
                          -> quillet::Result<std::unique_ptr<platform::ChecklistWindow>> {
        seen = layout;
        auto w = std::make_unique<FakeChecklistWindow>(layout, std::move(on_button), std::move(on_close));
        w->on_pump = [](FakeChecklistWindow& fw) { fw.press_bottom_right(); };
        return std::unique_ptr<platform::ChecklistWindow>(std::move(w));
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ChecklistEvent::StartDictating);
    EXPECT_EQ(seen.window_title, "Welcome to Quillet Voice");
}
