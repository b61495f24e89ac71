// The dictation worker with the fake microphone and a scripted model run by the real engine.
#include <gtest/gtest.h>

#include <cctype>

#include "dictate/fake_recogniser.h"
#include "dictate/worker_fixture.h"
#include "support/https_server.h"

namespace dictate_test {
namespace {

namespace fs = std::filesystem;
using dictate::FromWorker;
using dictate::ToWorker;

template <class T>
const T* as(const std::optional<FromWorker>& m) {
    return m ? std::get_if<T>(&*m) : nullptr;
}

std::string show(const std::optional<FromWorker>& m) { return m ? dictate::debug_form(*m) : "(nothing)"; }

class Worker : public WorkerFixture {};

TEST_F(Worker, ReadyFirstWithTheDeviceThenOneUtterance) {
    const auto speech = spoken("please schedule the meeting for tomorrow", dir_.path());
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    EXPECT_EQ(lines_->take_out(),
              std::vector<std::string>{"mic: Fake Microphone @ 48000 Hz / 2 ch (resampled to 16 kHz mono for ASR)"});
    EXPECT_EQ(mic_.opens(), 1);
    EXPECT_FALSE(mic_.started());  // paused until an utterance starts

    ASSERT_TRUE(worker->send(ToWorker::Start));
    auto m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    EXPECT_TRUE(mic_.started());
    deliver(speech);
    deliver(std::vector<std::int16_t>(1600, 4096));
    EXPECT_EQ(level_->load(), 0.5f);  // the level of the last block

    ASSERT_TRUE(worker->send(ToWorker::Stop));
    m = next(*worker);
    const auto* t = as<dictate::Transcript>(m);
    ASSERT_TRUE(t) << show(m);
    EXPECT_EQ(t->text, "Hello cursor.ai world.");
    EXPECT_GT(t->capture.count(), 0);
    EXPECT_GT(t->recognition.count(), 0);
    EXPECT_FALSE(mic_.started());
    EXPECT_EQ(level_->load(), 0.0f);
    EXPECT_FALSE(worker->finished());
}

// Every utterance that must not reach the recogniser's text, one worker for all of them.
TEST_F(Worker, NothingHeardCases) {
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    struct Case {
        const char* name;
        std::vector<ToWorker> before_stop;  // after the Start
        std::vector<std::int16_t> audio;    // delivered after Start
    };
    const auto speech = spoken("hello there", dir_.path());
    const Case cases[] = {
        {"a tap shorter than the first audio callback", {}, {}},
        {"digital silence", {}, std::vector<std::int16_t>(16000 * 2, 0)},
        {"faint room noise", {}, noise("brownnoise", 0.01, dir_.path())},
        {"room noise", {}, noise("brownnoise", 0.03, dir_.path())},
        {"hiss", {}, noise("pinknoise", 0.03, dir_.path())},
        {"cancelled speech", {ToWorker::Cancel}, speech},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        worker->send(ToWorker::Start);
        auto m = next(*worker);
        ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
        deliver(c.audio);
        for (ToWorker cmd : c.before_stop) worker->send(cmd);
        worker->send(ToWorker::Stop);
        m = next(*worker);
        EXPECT_TRUE(as<dictate::NothingHeard>(m)) << show(m);
    }
    // A Stop without a Start transcribes the (empty) store.
    worker->send(ToWorker::Stop);
    auto m = next(*worker);
    EXPECT_TRUE(as<dictate::NothingHeard>(m)) << show(m);
    EXPECT_FALSE(worker->from_worker->try_receive());
}

TEST_F(Worker, VerboseContextLines) {
    verbose_ = true;
    snapshot_.app_name = "kitty";
    snapshot_.app_kind = voice_context::AppKind::Terminal;
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    lines_->take_out();
    worker->send(ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    deliver(spoken("git status", dir_.path()));
    worker->send(ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    // A terminal gets the words back nearly verbatim.
    EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "hello cursor dot ai world");
    EXPECT_EQ(lines_->take_out(), std::vector<std::string>{"[context: frontmost=\"kitty\" kind=Terminal -> app_kind=Terminal]"});
}

TEST(WorkerAppKind, FocusKindsMapToRecogniserKinds) {
    using C = voice_context::AppKind;
    using R = voice_core::AppKind;
    const std::pair<C, R> cases[] = {{C::Ai, R::Ai},         {C::Code, R::Code},         {C::Terminal, R::Terminal},
                                     {C::Browser, R::Browser}, {C::Chat, R::Messaging},  {C::Document, R::General},
                                     {C::Other, R::General}};
    for (auto [from, to] : cases) EXPECT_EQ(dictate::recogniser_app_kind(from), to) << int(from);
}

TEST_F(Worker, MicrophoneFailuresAtStartupAndPerUtterance) {
    mic_.fail_open(voice_audio::CaptureError::no_input_device());
    auto failed = spawn();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(),
              "opening the microphone capture stream (check Microphone permission): no input audio device found");

    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    mic_.fail_next_start(voice_audio::CaptureError::stream_control("Device unavailable"));
    worker->send(ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(as<dictate::Failed>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::Failed>(*m).text, "failed to start/stop stream: Device unavailable");
    // The worker carries on.
    worker->send(ToWorker::Start);
    m = next(*worker);
    EXPECT_TRUE(as<dictate::Listening>(m)) << show(m);
}

// The device goes away halfway through an utterance: that utterance fails with its own line rather
// than transcribing what came before, and the next one starts afresh.
TEST_F(Worker, AMicrophoneLostMidUtteranceFailsThatUtteranceOnly) {
    const auto speech = spoken("please schedule the meeting for tomorrow", dir_.path());
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    worker->send(ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    deliver(speech);
    ASSERT_TRUE(mic_.disconnect());
    worker->send(ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::UtteranceFailed>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::UtteranceFailed>(*m).text,
              "the microphone stopped during the utterance (was the device disconnected?) -- dropping this utterance");
    EXPECT_EQ(level_->load(), 0.0f);

    worker->send(ToWorker::Start);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    worker->send(ToWorker::Stop);
    m = next(*worker);
    EXPECT_TRUE(as<dictate::NothingHeard>(m)) << show(m);
    EXPECT_FALSE(worker->finished());
}

// While speaking, as without: a cancelled utterance gets no answer, one whose microphone went away
// fails with its own line, and the next one is answered as usual.
TEST_F(Worker, WhileSpeakingACancelIsDroppedAndALostMicrophoneFailsItsUtterance) {
    const auto speech = spoken("please schedule the meeting for tomorrow", dir_.path());
    auto s = setup();
    s.transcribe_while_speaking = true;
    auto worker = dictate::spawn_worker(std::move(s));
    ASSERT_TRUE(worker) << worker.error().chain();

    worker->send(ToWorker::Start);
    auto m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    deliver(speech);
    worker->send(ToWorker::Cancel);

    worker->send(ToWorker::Start);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m) << ": the cancelled utterance is not answered";
    deliver(speech);
    ASSERT_TRUE(mic_.disconnect());
    worker->send(ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::UtteranceFailed>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::UtteranceFailed>(*m).text,
              "the microphone stopped during the utterance (was the device disconnected?) -- dropping this utterance");

    worker->send(ToWorker::Start);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
    deliver(speech);
    worker->send(ToWorker::Stop);
    m = next(*worker);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "Hello cursor.ai world.");
    EXPECT_EQ(worker->backlog->utterances(), 0u);
}

TEST_F(Worker, CorruptModelFailsToLoad) {
    fs::create_directories(model_dir_);
    testing_support::write_file(model_dir_ / "ggml-tiny.en.bin", std::string(4096, 'x'));
    cache_settings_ = settings_for(model_dir_ / "ggml-tiny.en.bin");
    auto worker = spawn();
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error().chain().rfind("loading whisper model: ", 0), 0u) << worker.error().chain();
    EXPECT_EQ(mic_.opens(), 0);
    EXPECT_TRUE(lines_->take_out().empty());
}

class WorkerDownload : public WorkerFixture {
protected:
    void SetUp() override {
        write_model(dir_ / "served" / "ggml-tiny.en.bin");
        server_ = std::make_unique<testing_support::HttpsServer>(dir_.path());
        server_->add_file("ggml-tiny.en.bin", testing_support::read_file(dir_ / "served" / "ggml-tiny.en.bin"));
        cert_.push_back(std::make_unique<testing_support::ScopedEnv>("CURL_CA_BUNDLE", server_->cert_file().string()));
        cert_.push_back(std::make_unique<testing_support::ScopedEnv>("SSL_CERT_FILE", server_->cert_file().string()));
        cert_.push_back(std::make_unique<testing_support::ScopedEnv>("QUILLET_MODEL_BASE_URL", nullptr));
        cache_settings_ = settings_for(dir_ / "served" / "ggml-tiny.en.bin");
        cache_settings_->sources = {"", server_->base_url()};
    }
    std::unique_ptr<testing_support::HttpsServer> server_;
    std::vector<std::unique_ptr<testing_support::ScopedEnv>> cert_;
};

TEST_F(WorkerDownload, MissingModelIsDownloadedBeforeReady) {
    auto worker = spawn();
    ASSERT_TRUE(worker) << worker.error().chain();
    EXPECT_EQ(lines_->take_out(),
              (std::vector<std::string>{"model ggml-tiny.en.bin not cached -- downloading now (one-time)...",
                                        "mic: Fake Microphone @ 48000 Hz / 2 ch (resampled to 16 kHz mono for ASR)"}));
    EXPECT_TRUE(fs::exists(model_dir_ / "ggml-tiny.en.bin"));
    EXPECT_EQ(server_->request_paths(), std::vector<std::string>{"/ggml-tiny.en.bin"});
}

TEST_F(WorkerDownload, FailedDownloadIsOneFailedAndNoReady) {
    server_->set_route("/ggml-tiny.en.bin", {.status = 404});
    auto worker = spawn();
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error().chain(),
              "downloading whisper model ggml-tiny.en.bin: model download failed: The requested URL returned error: 404");
    EXPECT_EQ(lines_->take_out(),
              std::vector<std::string>{"model ggml-tiny.en.bin not cached -- downloading now (one-time)..."});
    EXPECT_EQ(mic_.opens(), 0);
}

// Tests that need each utterance to differ use a recogniser that answers from a script.
class WorkerScripted : public WorkerFixture {
protected:
    dictate::WorkerSetup scripted_setup() {
        auto s = setup();
        s.deps.recogniser = [shared = shared_, this](const voice_asr_whisper::WhisperAsrConfig& config)
            -> quillet::Expected<std::unique_ptr<voice_core::LocalAsr>, voice_asr_whisper::WhisperAsrError> {
            max_secs_ = config.max_utterance_secs;
            return std::unique_ptr<voice_core::LocalAsr>(std::make_unique<FakeRecogniser>(shared));
        };
        return s;
    }
    void answer(std::vector<voice_core::WordConfidence> words) {
        std::lock_guard lock(shared_->mutex);
        shared_->answers.push_back(std::move(words));
    }
    std::optional<FromWorker> utterance(dictate::WorkerHandle& w, const std::vector<std::int16_t>& audio) {
        w.send(ToWorker::Start);
        auto m = next(w);
        EXPECT_TRUE(as<dictate::Listening>(m)) << show(m);
        deliver(audio);
        w.send(ToWorker::Stop);
        return next(w);
    }
    std::shared_ptr<FakeRecogniser::Shared> shared_ = std::make_shared<FakeRecogniser::Shared>();
    std::uint32_t max_secs_ = 0;
};

// The previous transcript's words steer a doubtful word of the next one; an utterance that ends
// in nothing heard leaves them as they were.
TEST_F(WorkerScripted, RecentWordsCarryIntoTheNextUtterance) {
    const auto speech = spoken("deploy kubernetes today", dir_.path());
    auto worker = dictate::spawn_worker(scripted_setup());
    ASSERT_TRUE(worker) << worker.error().chain();
    const voice_core::WordConfidence doubtful{"kubernetis", 0.3f};

    answer({doubtful});
    auto m = utterance(*worker, speech);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "Kubernetis");  // nothing to steer it yet

    answer({{"deploy", 1.0f}, {"Kubernetes", 1.0f}, {"today.", 1.0f}});
    m = utterance(*worker, speech);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "Deploy Kubernetes today.");

    answer({});  // the recogniser hears nothing
    m = utterance(*worker, speech);
    EXPECT_TRUE(as<dictate::NothingHeard>(m)) << show(m);

    answer({doubtful});
    m = utterance(*worker, speech);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    EXPECT_EQ(std::get<dictate::Transcript>(*m).text, "Kubernetes");
}

// The user presses again while earlier utterances are still being recognised: each press is
// answered at once, nothing of the later recordings is lost, and the texts come in the order
// spoken, each with the length of its own recording.
TEST_F(WorkerScripted, RecordingGoesOnWhileEarlierUtterancesAreRecognised) {
    auto worker = dictate::spawn_worker(scripted_setup());
    ASSERT_TRUE(worker) << worker.error().chain();
    const auto speech = spoken("one two three", dir_.path());
    shared_->hold(true);
    const char* words[] = {"first", "second", "third"};
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        answer({{words[i], 1.0f}});
        ASSERT_TRUE(worker->send(ToWorker::Start));
        auto m = next(*worker);
        ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
        std::vector<std::int16_t> audio = speech;
        audio.resize(speech.size() + static_cast<std::size_t>(i) * 8000, 0);  // each half a second longer
        deliver(audio);
        lengths.push_back(audio.size());
        ASSERT_TRUE(worker->send(ToWorker::Stop));
        if (i == 0) {
            // The first is now inside the recogniser, which does not return.
            std::unique_lock lock(shared_->mutex);
            ASSERT_TRUE(shared_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return shared_->finalizing == 1; }));
        }
    }
    // The recorder takes the last Stop on its own thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (worker->backlog->utterances() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(worker->backlog->utterances(), 3u);
    EXPECT_EQ(worker->backlog->samples(), lengths[0] + lengths[1] + lengths[2]);
    EXPECT_FALSE(worker->from_worker->try_receive()) << "no answer while the recogniser is held";

    shared_->hold(false);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto m = next(*worker);
        const auto* t = as<dictate::Transcript>(m);
        ASSERT_TRUE(t) << show(m);
        std::string want = words[i];
        want[0] = static_cast<char>(std::toupper(want[0]));
        EXPECT_EQ(t->text, want);
        EXPECT_EQ(t->audio, std::chrono::duration_cast<dictate::WorkerDuration>(
                                std::chrono::duration<double>(static_cast<double>(lengths[i]) / 16000.0)));
    }
    std::lock_guard lock(shared_->mutex);
    ASSERT_EQ(shared_->fed.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shared_->fed[i].size(), lengths[i]) << i;
    EXPECT_EQ(worker->backlog->utterances(), 0u);
    EXPECT_EQ(worker->backlog->samples(), 0u);
}

// Recognition while speaking, off and on, on the same two sentences with a pause between them:
// off, the recogniser gets the whole recording in one decode after the release, as always; on, the
// first sentence is recognised on its own during the pause, the second with the first's text as
// its prompt, and the pieces' words come back as one transcript.
TEST_F(WorkerScripted, TranscribeWhileSpeakingOffAndOn) {
    std::vector<std::int16_t> audio = spoken("the quarterly report is due at the end of next week so send your numbers", dir_.path());
    audio.resize(audio.size() + 12800, 0);
    const auto second = spoken("we will meet on thursday afternoon in the large room", dir_.path());
    audio.insert(audio.end(), second.begin(), second.end());
    audio.resize(audio.size() + 8000, 0);

    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        shared_ = std::make_shared<FakeRecogniser::Shared>();
        auto setup = scripted_setup();
        setup.transcribe_while_speaking = on;
        auto worker = dictate::spawn_worker(std::move(setup));
        ASSERT_TRUE(worker) << worker.error().chain();
        if (on) {
            answer({{"report", 1.0f}, {"due.", 1.0f}});
            answer({{"meet", 1.0f}, {"thursday.", 1.0f}});
        } else {
            answer({{"report", 1.0f}, {"due.", 1.0f}, {"meet", 1.0f}, {"thursday.", 1.0f}});
        }
        auto m = utterance(*worker, audio);
        const auto* t = as<dictate::Transcript>(m);
        ASSERT_TRUE(t) << show(m);
        EXPECT_EQ(t->text, "Report due. meet thursday.");  // the normalizer capitalises the start only
        EXPECT_EQ(t->audio, dictate::audio_length(audio.size()));
        EXPECT_EQ(t->early_audio.has_value(), on);

        std::lock_guard lock(shared_->mutex);
        std::size_t fed = 0;
        for (const auto& piece : shared_->fed) fed += piece.size();
        if (on) {
            ASSERT_EQ(shared_->fed.size(), 2u);
            EXPECT_EQ(shared_->prompts, (std::vector<std::string>{"", "report due."}));
            EXPECT_LE(fed, audio.size()) << "nothing is recognised twice";
            // At most the silence after the last word is left out: an early start that stands
            // ends 0.3 s after the voice, which the detector may call up to 0.2 s late.
            EXPECT_GE(fed, audio.size() - 8000 - 3200);
        } else {
            ASSERT_EQ(shared_->fed.size(), 1u);
            EXPECT_EQ(shared_->fed[0], audio);
            EXPECT_EQ(shared_->prompts, (std::vector<std::string>{""}));
        }
        EXPECT_EQ(worker->backlog->utterances(), 0u);
    }
}

// While speaking, as without: a press records at once while the recogniser is busy with the
// utterance before, and the answers come in the order spoken.
TEST_F(WorkerScripted, WhileSpeakingTheAnswersKeepTheirOrder) {
    auto setup = scripted_setup();
    setup.transcribe_while_speaking = true;
    auto worker = dictate::spawn_worker(std::move(setup));
    ASSERT_TRUE(worker) << worker.error().chain();
    auto speech = spoken("one two three", dir_.path());
    speech.resize(speech.size() + 4000, 0);
    shared_->hold(true);
    const char* words[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        answer({{words[i], 1.0f}});
        ASSERT_TRUE(worker->send(ToWorker::Start));
        auto m = next(*worker);
        ASSERT_TRUE(as<dictate::Listening>(m)) << show(m);
        deliver(speech);
        ASSERT_TRUE(worker->send(ToWorker::Stop));
        if (i == 0) {
            std::unique_lock lock(shared_->mutex);
            ASSERT_TRUE(shared_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return shared_->finalizing == 1; }));
        }
    }
    EXPECT_FALSE(worker->from_worker->try_receive()) << "no answer while the recogniser is held";
    shared_->hold(false);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto m = next(*worker);
        const auto* t = as<dictate::Transcript>(m);
        ASSERT_TRUE(t) << show(m);
        std::string want = words[i];
        want[0] = static_cast<char>(std::toupper(want[0]));
        EXPECT_EQ(t->text, want);
    }
    EXPECT_FALSE(worker->from_worker->try_receive());
}

// Stopping the worker does not wait for utterances still queued behind a long recognition.
TEST_F(WorkerScripted, StoppingDropsWhatStillWaitsForTheRecogniser) {
    auto worker = dictate::spawn_worker(scripted_setup());
    ASSERT_TRUE(worker) << worker.error().chain();
    const auto speech = spoken("one two three", dir_.path());
    shared_->hold(true);
    for (int i = 0; i < 3; ++i) {
        answer({{"word", 1.0f}});
        worker->send(ToWorker::Start);
        ASSERT_TRUE(as<dictate::Listening>(next(*worker)));
        deliver(speech);
        worker->send(ToWorker::Stop);
    }
    {
        std::unique_lock lock(shared_->mutex);
        ASSERT_TRUE(shared_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return shared_->finalizing == 1; }));
    }
    EXPECT_FALSE(worker->stop_within(std::chrono::milliseconds(200))) << "the recognition in hand is still running";
    shared_->hold(false);
    EXPECT_TRUE(worker->stop_within(std::chrono::seconds(60)));
    std::lock_guard lock(shared_->mutex);
    EXPECT_EQ(shared_->fed.size(), 1u) << "the two waiting utterances were never recognised";
}

// The store keeps the last 120 s, and the recogniser is configured to keep no more either.
TEST_F(WorkerScripted, AnUtteranceIsCappedToItsLast120Seconds) {
    auto worker = dictate::spawn_worker(scripted_setup());
    ASSERT_TRUE(worker) << worker.error().chain();
    EXPECT_EQ(max_secs_, 120u);
    answer({{"long", 1.0f}});

    const auto speech = spoken("one two three four five six seven eight nine ten", dir_.path());
    std::vector<std::int16_t> audio;
    while (audio.size() < 130u * 16000u) audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(130u * 16000u);
    auto m = utterance(*worker, audio);
    ASSERT_TRUE(as<dictate::Transcript>(m)) << show(m);
    std::lock_guard lock(shared_->mutex);
    ASSERT_EQ(shared_->fed.size(), 1u);
    ASSERT_EQ(shared_->fed[0].size(), 120u * 16000u);
    EXPECT_TRUE(std::equal(shared_->fed[0].begin(), shared_->fed[0].end(), audio.end() - 120 * 16000));
}

}  // namespace
}  // namespace dictate_test
