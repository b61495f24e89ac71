// The dictation worker's resident memory over many utterances: the fake microphone delivers
// espeak-ng speech, the smallest scripted model decodes it. Prints the resident set size, thread
// and descriptor counts after the first utterance and after the last, every 20 utterances the
// resident size before and after returning cached heap to the system, the time taken and the peak
// resident size.
//
//   worker_memory [UTTERANCES [SECONDS]]   (default 200; needs espeak-ng on PATH's usual place)
//
// SECONDS makes each utterance that long: the sentence again and again with 0.7 s pauses. With
// WHILE_SPEAKING=1 in the environment the worker recognises while the utterance is delivered.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dictate/worker.h"
#include "asr/model_digest.h"
#include "audio/decode.h"
#include "make_test_model.h"
#include "platform/fake/fake_microphone.h"

namespace {

namespace fs = std::filesystem;

long status_kib(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == wanted) {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}
long rss_kib() { return status_kib("VmRSS:"); }

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int utterances = argc > 1 ? std::atoi(argv[1]) : 200;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    const char* while_speaking = std::getenv("WHILE_SPEAKING");
    char tmpl[] = "/tmp/worker-memory-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    make_test_model::Script script;
    script.tokens = make_test_model::tokens_from_sentence("hello cursor dot ai world.");
    if (!make_test_model::write_model(dir / "ggml-tiny.en.bin", make_test_model::small_shape(), script)) return 1;
    voice_asr_whisper::ModelManager::Settings settings;
    const auto size = fs::file_size(dir / "ggml-tiny.en.bin");
    settings.catalogue[0] = {"ggml-tiny.en.bin", size, size, *voice_asr_whisper::sha256_file_hex(dir / "ggml-tiny.en.bin")};
    const std::string wav = (dir / "speech.wav").string();
    if (std::system(("/usr/bin/espeak-ng -w " + wav + " 'please schedule the meeting for tomorrow'").c_str()) != 0) return 1;
    auto speech = voice_audio::decode_wav_file(wav);
    if (!speech) return 1;
    if (seconds > 0.0) {
        const std::vector<std::int16_t> sentence = *speech;
        speech->clear();
        while (static_cast<double>(speech->size()) < seconds * 16000) {
            speech->insert(speech->end(), sentence.begin(), sentence.end());
            speech->resize(speech->size() + 11200, 0);
        }
    }

    platform::fake::FakeMicrophone mic;
    dictate::WorkerSetup setup;
    setup.model = voice_asr_whisper::ModelId::TinyEn;
    setup.level = dictate::make_level();
    setup.transcribe_while_speaking = while_speaking != nullptr && std::string(while_speaking) == "1";
    setup.deps.model_cache = [&]() -> quillet::Expected<voice_asr_whisper::ModelManager, voice_asr_whisper::ModelError> {
        return voice_asr_whisper::ModelManager(dir, settings);
    };
    setup.deps.microphone = mic.opener();
    const bool setup_while_speaking = setup.transcribe_while_speaking;
    auto worker = dictate::spawn_worker(std::move(setup));
    if (!worker) {
        std::fprintf(stderr, "Error: %s\n", worker.error().chain().c_str());
        return 1;
    }

    long rss_first = 0;
    std::size_t threads_first = 0, fds_first = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < utterances; ++i) {
        worker->send(dictate::ToWorker::Start);
        auto m = worker->from_worker->receive();
        const std::span<const std::int16_t> all(*speech);
        for (std::size_t at = 0; at < all.size(); at += 1600) mic.deliver(all.subspan(at, std::min<std::size_t>(1600, all.size() - at)));
        worker->send(dictate::ToWorker::Stop);
        m = worker->from_worker->receive();
        if (!m || !std::holds_alternative<dictate::Transcript>(*m)) {
            std::fprintf(stderr, "utterance %d: %s\n", i, m ? dictate::debug_form(*m).c_str() : "(nothing)");
            return 1;
        }
        if (i == 0 || (i + 1) % 20 == 0) {
            // What the allocator keeps cached versus what is still in use: a real leak survives
            // malloc_trim, freed-but-cached heap pages do not.
            const long before = rss_kib();
            ::malloc_trim(0);
            std::printf("after %3d: resident %ld KiB, %ld KiB after malloc_trim\n", i + 1, before, rss_kib());
            std::fflush(stdout);
        }
        if (i == 0) {
            rss_first = rss_kib();
            threads_first = entries("/proc/self/task");
            fds_first = entries("/proc/self/fd");
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rss_last = rss_kib();
    std::printf("%d utterances in %.1f s (%.0f ms each)\n", utterances, secs, 1000 * secs / utterances);
    std::printf("resident: %ld KiB after the first, %ld KiB after the last (%+.1f %%)\n", rss_first, rss_last,
                100.0 * double(rss_last - rss_first) / double(rss_first));
    std::printf("peak resident: %ld KiB (%.1f s of audio per utterance, transcribe while speaking %s)\n",
                status_kib("VmHWM:"), static_cast<double>(speech->size()) / 16000.0,
                setup_while_speaking ? "on" : "off");
    std::printf("threads: %zu -> %zu, descriptors: %zu -> %zu\n", threads_first, entries("/proc/self/task"), fds_first,
                entries("/proc/self/fd"));
    fs::remove_all(dir);
    return 0;
}
