/*
 * Checks how each message from the worker is turned into indicator calls, a status, terminal lines
 * and inserted text. Two tables drive the same handler: one with its default in-flight state, one
 * with other utterances recording or waiting. A last test fixes the debug text of the messages,
 * which the first table also uses to label its cases.
 */
#include "app/dictate/worker_message_handling.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace dictate;

// Records the calls the loop makes.
class RecordingIndicator : public Indicator {
public:
    // Each call appends its name and a semicolon, so one string comparison checks which calls were
    // made, their order and their number. An empty string means the indicator was left alone.
    void show_listening() override { calls += "show_listening;"; }
    void show_transcribing() override { calls += "show_transcribing;"; }
    void hide() override { calls += "hide;"; }
    void tick(float) override { calls += "tick;"; }
    std::string calls;
};

TEST(WorkerMessageHandling, Table) {
    struct Case {
        FromWorker message;
        std::string indicator;
        std::string status;  // "" when unchanged
        std::string out, err;
        // Only a transcript reaches the insert callback; for the other messages this stays empty.
        std::string inserted;
    };
    const Case cases[] = {
        {Ready{"Mic", 48000, 1}, "", "", "", "", ""},
        {Failed{"failed to start/stop stream: Device unavailable"}, "", "Error", "",
         "[capture failed to start: failed to start/stop stream: Device unavailable]\n", ""},
        {Listening{}, "show_listening;", "Listening", "", "", ""},
        {Transcript{"Hello world.", {}, {}, {}}, "hide;", "Idle", "", "", "Hello world."},
        {NothingHeard{}, "hide;", "Idle",
         "[nothing heard -- either no speech, or the key was released before the first audio callback]\n", "", ""},
        {UtteranceFailed{"asr finalize: ASR engine error: boom"}, "hide;", "Error", "",
         "[utterance failed: asr finalize: ASR engine error: boom]\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_form(c.message));
        // Everything that records is created anew per case, so an expected value covers this
        // message alone.
        RecordingIndicator indicator;
        std::string status, inserted;
        std::ostringstream out, err;
        // The in-flight argument is left out here, and the results match the {false, 0} case of
        // the second table: an answer hides the indicator and the status goes to Idle, or to Error
        // for a failed utterance.
        handle_worker_message(
            c.message, indicator, [&](StatusState s) { status = debug_name(s); },
            [&](const Transcript& t) { inserted = t.text; }, out, err);
        EXPECT_EQ(indicator.calls, c.indicator);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(inserted, c.inserted);

        // The terminal front end has no status item: everything else is the same.
        RecordingIndicator quiet;
        std::ostringstream out2, err2;
        // The status callback is empty here, so the handler must cope with having none to call.
        handle_worker_message(c.message, quiet, {}, [](const Transcript&) {}, out2, err2);
        EXPECT_EQ(quiet.calls, c.indicator);
        EXPECT_EQ(out2.str(), c.out);
    }
}

// An answer that arrives while the next utterance is recorded, or while others still wait for
// theirs, must not hide the indicator the user is watching.
TEST(WorkerMessageHandling, AnswersWhileOtherUtterancesAreInFlight) {
    struct Case {
        const char* name;
        FromWorker message;
        // The flag says whether an utterance is being recorded, the number how many wait for an
        // answer. Recording wins: {true, 1} leaves the indicator untouched and reports Listening.
        // Otherwise {false, 2} shows transcribing, and {false, 0} hides. Listening and Failed
        // ignore both values. A failed utterance with others waiting reports Transcribing, not
        // Error.
        InFlight in_flight;
        std::string indicator;
        std::string status;
    };
    const Case cases[] = {
        {"transcript, next one recording", Transcript{"Hi.", {}, {}, {}}, {true, 1}, "", "Listening"},
        {"transcript, others waiting", Transcript{"Hi.", {}, {}, {}}, {false, 2}, "show_transcribing;", "Transcribing"},
        {"transcript, the last one", Transcript{"Hi.", {}, {}, {}}, {false, 0}, "hide;", "Idle"},
        {"nothing heard, next one recording", NothingHeard{}, {true, 0}, "", "Listening"},
        {"failure, others waiting", UtteranceFailed{"x"}, {false, 1}, "show_transcribing;", "Transcribing"},
        {"listening is listening", Listening{}, {true, 3}, "show_listening;", "Listening"},
        {"a failed start is an error", Failed{"x"}, {true, 3}, "", "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingIndicator indicator;
        std::string status;
        std::ostringstream out, err;
        handle_worker_message(
            c.message, indicator, [&](StatusState s) { status = debug_name(s); }, [](const Transcript&) {}, out, err,
            c.in_flight);
        EXPECT_EQ(indicator.calls, c.indicator);
        EXPECT_EQ(status, c.status);
    }
}

TEST(WorkerMessages, DebugForms) {
    using namespace std::chrono_literals;
    // Quotes inside a device name are escaped, so the quoted field still ends where it should.
    EXPECT_EQ(debug_form(Ready{"USB \"Mic\"", 48000, 2}),
              "Ready { device: \"USB \\\"Mic\\\"\", sample_rate: 48000, channels: 2 }");
    // Each duration picks its own unit: 1500 ms prints as 1.5s, while 310 ms and 45 µs keep
    // theirs.
    EXPECT_EQ(debug_form(Transcript{"Hi.", 1500ms, 310ms, 45us}),
              "Transcript { text: \"Hi.\", capture: 1.5s, recognition: 310ms, normalization: 45\u00b5s }");
    EXPECT_EQ(debug_form(NothingHeard{}), "NothingHeard");
    EXPECT_EQ(debug_form(Listening{}), "Listening");
    EXPECT_EQ(debug_form(Failed{"x"}), "Failed(\"x\")");
    EXPECT_EQ(debug_form(UtteranceFailed{"y"}), "UtteranceFailed(\"y\")");
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(debug_name(ToWorker::Cancel), "Cancel");
}

}  // namespace
