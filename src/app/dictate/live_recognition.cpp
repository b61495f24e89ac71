#include "app/dictate/live_recognition.h"

#include <chrono>
#include <functional>
#include <utility>

#include "audio/speech_segmenter.h"
#include "base/utf8.h"

namespace dictate {
namespace {

using Clock = std::chrono::steady_clock;
using voice_audio::SpeechSegment;

// How long the recogniser thread waits for audio before it looks at the take again.
constexpr std::chrono::milliseconds POLL{100};
// The audio taken from the take at a time, and the most the segmenter holds before more is taken
// during a recognition: a recogniser far behind (or audio delivered all at once) leaves the rest
// in the take instead of copying it into pieces that wait.
constexpr std::size_t STEP_SAMPLES = 16000;
constexpr std::size_t HELD_SAMPLES = 29 * 16000;

struct Recognised {
    std::uint64_t start = 0, end = 0;
    voice_core::LocalTranscript transcript;
    Clock::time_point done{};  // when its recognition ended
};

class Pieces {
public:
    explicit Pieces(voice_core::LocalAsr& recogniser) : recogniser_(recogniser) {}

    // A piece without voice is never shown to the recogniser, which invents text for silence.
    // `wanted` is asked during the recognition: once it answers false the recognition is given
    // up and the answer is Abandoned.
    quillet::Expected<Recognised, voice_core::AsrError> recognise(const SpeechSegment& piece,
                                                                  const std::function<bool()>& wanted) {
        Recognised out{piece.start, piece.end(), {"", {}, "en"}, Clock::now()};
        if (!piece.heard_voice()) return out;
        recogniser_.set_prompt(piece_prompt(text_));
        recogniser_.mark_piece();
        recogniser_.set_abandon_check([&wanted] { return !wanted(); });
        recogniser_.start_utterance();
        recogniser_.feed_pcm(piece.samples);
        auto transcript = recogniser_.finalize();
        if (!transcript) {
            if (transcript.error().kind == voice_core::AsrError::Kind::NoAudio) return out;
            return quillet::Unexpected(std::move(transcript).error());
        }
        out.transcript = std::move(*transcript);
        out.done = Clock::now();
        return out;
    }

    void keep(Recognised piece) {
        done_.push_back({piece.end - piece.start, piece.done});
        const std::string text(quillet::utf8::trim(piece.transcript.text));
        if (!text.empty()) text_ += (text_.empty() ? "" : " ") + text;
        if (language_.empty() && !piece.transcript.words.empty()) language_ = piece.transcript.language;
        for (auto& word : piece.transcript.words) words_.push_back(std::move(word));
    }

    voice_core::LocalTranscript joined() const {
        voice_core::LocalTranscript out;
        for (const auto& word : words_) out.text += (out.text.empty() ? "" : " ") + word.word;
        out.words = words_;
        out.language = language_.empty() ? "en" : language_;
        return out;
    }
    // The audio whose recognition had ended by `released`.
    std::uint64_t early_samples(Clock::time_point released) const {
        std::uint64_t n = 0;
        for (const auto& [samples, done] : done_) {
            if (done <= released) n += samples;
        }
        return n;
    }

private:
    voice_core::LocalAsr& recogniser_;
    std::string text_;
    std::vector<voice_core::WordConfidence> words_;
    std::string language_;
    std::vector<std::pair<std::uint64_t, Clock::time_point>> done_;
};

}  // namespace

std::string piece_prompt(const std::string& so_far) {
    const std::string text(quillet::utf8::trim(so_far));
    if (text.size() <= PROMPT_BYTES) return text;
    std::size_t from = text.size() - PROMPT_BYTES;
    // Start at the next word, which also keeps a character's bytes together.
    const std::size_t space = text.find(' ', from);
    if (space == std::string::npos) return {};
    return text.substr(space + 1);
}

LiveOutcome recognise_while_speaking(LiveTake& take, voice_core::LocalAsr& recogniser,
                                     const std::atomic<bool>& stopping) {
    LiveOutcome outcome;
    voice_audio::SpeechSegmenter segmenter;
    Pieces pieces(recogniser);
    // The offered last piece, recognised ahead of the release while the speaker is silent.
    std::optional<SpeechSegment> offer;
    std::optional<Recognised> offered;
    // The take's state as last seen; the recorder may end it while a recognition runs.
    LiveTake::State seen = LiveTake::State::Recording;

    auto fail = [&](voice_core::AsrError error) {
        if (!outcome.error) outcome.error = std::move(error);
    };
    // Any recognition is wanted while the take goes on; the worker stopping or the take
    // cancelled gives it up.
    auto take_goes_on = [&] { return !stopping.load() && seen != LiveTake::State::Cancelled; };
    // Asked during a recognition, on this thread: the audio that came meanwhile goes to the
    // segmenter, so that the speaker's voice coming back is noticed while the offer is recognised.
    auto keep_up = [&] {
        const std::size_t most = segmenter.held() >= HELD_SAMPLES ? 0 : STEP_SAMPLES;
        LiveTake::Update more = take.next(std::chrono::milliseconds(0), most);
        seen = more.state;
        if (seen != LiveTake::State::Cancelled) segmenter.feed(more.samples);
    };
    const std::function<bool()> piece_wanted = [&] {
        keep_up();
        return take_goes_on();
    };
    // Recognises the pieces cut so far, reusing the offer's result for a piece that is it and at
    // most silence after it.
    auto take_finished = [&] {
        while (auto piece = segmenter.take_finished()) {
            if (outcome.error || !take_goes_on()) continue;
            if (offer && offered && voice_audio::grew_from_offer(*piece, *offer)) {
                offered->end = piece->end();
                pieces.keep(std::move(*offered));
                offered.reset();
                offer.reset();
                continue;
            }
            auto recognised = pieces.recognise(*piece, piece_wanted);
            if (!recognised) {
                if (recognised.error().kind != voice_core::AsrError::Kind::Abandoned) {
                    fail(std::move(recognised).error());
                }
                continue;
            }
            pieces.keep(std::move(*recognised));
        }
        // The speaker went on after the offer: its text is not the end after all.
        if (offer && !segmenter.offer_holds(*offer)) {
            offer.reset();
            offered.reset();
        }
    };

    LiveTake::Update update;
    for (;;) {
        if (stopping.load()) return outcome;
        update = take.next(POLL, STEP_SAMPLES);
        seen = update.state;
        if (update.state == LiveTake::State::Cancelled) return outcome;
        segmenter.feed(update.samples);
        if (update.state == LiveTake::State::Released) break;
        take_finished();
        if (!take_goes_on()) return outcome;
        // At most one recognition runs in the background; an offer is worth one only while the
        // speaker stays silent, and is given up as soon as the voice comes back.
        if (!offer && !outcome.error) {
            if (auto next = segmenter.take_offer(); next && next->heard_voice()) {
                const std::uint64_t offer_end = next->end();
                // Voice coming back ends the offer's use, unless the pause had grown into a cut
                // first: then its result is that piece's, and dropping it would only mean
                // recognising the same audio again.
                auto recognised = pieces.recognise(*next, [&] {
                    keep_up();
                    return take_goes_on() && (!segmenter.voice_after(offer_end) || segmenter.offer_was_cut(*next));
                });
                if (recognised) {
                    offer = std::move(next);
                    offered = std::move(*recognised);
                } else if (recognised.error().kind != voice_core::AsrError::Kind::Abandoned) {
                    fail(std::move(recognised).error());
                }
            }
        }
    }

    const Clock::time_point released = update.released_at;
    outcome.end = LiveOutcome::End::Released;
    outcome.samples = update.total;
    outcome.capture = update.capture;
    outcome.recording_failure = update.failure;
    if (!outcome.recording_failure) {
        take_finished();
        if (!outcome.error) {
            if (offer && offered && segmenter.offer_holds(*offer)) {
                // Only silence came after the offered piece: nothing more is recognised.
                pieces.keep(std::move(*offered));
            } else if (auto rest = pieces.recognise(segmenter.finish(), piece_wanted); rest) {
                pieces.keep(std::move(*rest));
            } else if (rest.error().kind != voice_core::AsrError::Kind::Abandoned) {
                fail(std::move(rest).error());
            }
        }
    }
    outcome.transcript = pieces.joined();
    outcome.early_samples = pieces.early_samples(released);
    outcome.after_release = Clock::now() - released;
    return outcome;
}

}  // namespace dictate
