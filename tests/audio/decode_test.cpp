/*
 * Writes WAV files into a temporary directory, decodes them to 16 kHz mono 16-bit samples and
 * compares samples, counts or errors. Well-formed files come from libsndfile; odd or broken ones
 * are built byte by byte from a RawWav. Most tests use decode_wav_file, which returns the whole
 * result at once. The WavDecoder tests hand the audio to a callback in blocks instead, and check
 * that the blocks join up to the same samples and that memory stays bounded when a low declared
 * rate makes the output huge.
 */
#include "audio/decode.h"

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "audio/resample.h"
#include "audio/wav_writer.h"
#include "support/temp_dir.h"

namespace {

using audio_test::RawWav;
using audio_test::raw_wav_bytes;
using testing_support::TempDir;
using testing_support::write_file;
using voice_audio::decode_wav_file;
using voice_audio::DecodeError;

// Gives the low byte first, as WAV stores it. The masks also work for negative values: -32768
// becomes the bytes 00 80.
std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

TEST(DecodeWav, SampleValuesAcrossFormats) {
    // Integer inputs are given at the file's own depth; 16 kHz mono, so no resampling happens
    // and each output is round(value / 2^(bits-1) * 32767).
    struct Case {
        const char* name;
        int format;
        int bits;  // 0: float input
        // Kept as double so that integer and float formats share one table; a double holds each
        // 32-bit integer exactly.
        std::vector<double> input;
        std::vector<std::int16_t> want;
    };
    // Dividing by 32768 but multiplying by 32767 costs the 16-bit maximum one step: 32767 / 32768
    // * 32767 is just over 32766. At 24 bits the maximum is so close to 1.0 that it still rounds
    // to 32767, and 12345 / 2^23 * 32767 = 48.2 gives 48. At 32 bits, 65536 is one 16-bit step and
    // gives 1.
    const Case cases[] = {
        {"16-bit full scale loses one step", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16,
         {0, 32767, -32768, 1000, -1}, {0, 32766, -32767, 1000, -1}},
        {"8-bit unsigned is centred on 128", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8,
         {0, 64, -64, 127, -128}, {0, 16384, -16384, 32511, -32767}},
        {"24-bit divides by 2^23", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24,
         {4194304, -8388608, 12345, 8388607}, {16384, -32767, 48, 32767}},
        {"32-bit divides by 2^31", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32,
         {1073741824.0, -2147483648.0, 65536.0}, {16384, -32767, 1}},
        {"float taken as it is, clamped", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0,
         {0.25, 1.5, -2.0, -0.5, 0.0}, {8192, 32767, -32767, -16384, 0}},
        {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0, {0.25, -1.0}, {8192, -32767}},
        {"extensible 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 24, {4194304, -4194304}, {16384, -16384}},
        {"extensible 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16, {16384, 32767}, {16384, 32766}},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0, {0.5, -0.25}, {16384, -8192}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "in.wav";
        if (c.bits == 0) {
            std::vector<float> f(c.input.begin(), c.input.end());
            audio_test::write_sndfile(path, c.format, 16000, 1, f);
        } else {
            std::vector<int> v;
            // libsndfile's int interface takes samples at full 32-bit scale and keeps the top bits
            // for narrower formats, so each value is moved up first: a 24-bit 12345 is passed as
            // 12345 * 256. ldexp does this exactly, for negative values too.
            for (double x : c.input) v.push_back(static_cast<int>(std::ldexp(x, 32 - c.bits)));
            audio_test::write_sndfile_int(path, c.format, 16000, 1, v);
        }
        auto got = decode_wav_file(path);
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(DecodeWav, OddBitDepthScaledByItsOwnRange) {
    // A 12-bit file keeps each sample left-justified in a 16-bit container; 1024 of 2048 is half
    // scale. 4-bit samples live in one byte, stored unsigned like 8-bit ones.
    struct Case {
        const char* name;
        RawWav wav;
        std::vector<std::int16_t> want;
    };
    // 1024 << 4 is 16384, half of the 16-bit container's 32768, and -2048 * 16 is its negative
    // full scale. In the 4-bit case 0xC0 is 192; less the centre of 128 that leaves 64 of 128,
    // again half scale, while 0x80 is silence.
    const Case cases[] = {
        {"12-bit", {.bits_per_sample = 12, .block_align = 2, .data = le16(1024 << 4) + le16(-2048 * 16)},
         {16384, -32767}},
        {"4-bit", {.bits_per_sample = 4, .block_align = 1, .data = std::string{char(0xC0), char(0x80)}},
         {16384, 0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "odd.wav", raw_wav_bytes(c.wav));
        auto got = decode_wav_file(dir / "odd.wav");
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(DecodeWav, StereoOppositeChannelsCancel) {
    TempDir dir;
    std::vector<float> frames;
    // 4410 frames at 44.1 kHz last 0.1 s, or 1600 output samples before the tail. The channels sit
    // at opposite full scale, so a decoder that kept just one of them would give loud output where
    // zeros are expected.
    for (int i = 0; i < 4410; ++i) {
        frames.push_back(1.0f);
        frames.push_back(-1.0f);
    }
    audio_test::write_sndfile(dir / "st.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, frames);
    auto got = decode_wav_file(dir / "st.wav");
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(got->size(), 1606u);  // 1600 + 6 past the end
    EXPECT_EQ(*got, std::vector<std::int16_t>(1606, 0));
}

TEST(DecodeWav, OutputCountsFollowTheResampler) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        int frames;
        std::size_t want;
    };
    // The resampled counts fit (frames + 16) * 16000 / rate, rounded up: 4816 / 3 gives 1606 at 48
    // kHz, and 816 * 2 gives 1632 at 8 kHz. At 16 kHz there is no resampling and so no tail,
    // whatever the channel count, and an empty file gives nothing at all, not even the tail.
    const Case cases[] = {
        {"48 kHz", 48000, 1, 4800, 1606},
        {"44.1 kHz stereo", 44100, 2, 44100, 16006},
        {"8 kHz", 8000, 1, 800, 1632},
        {"16 kHz six channels", 16000, 6, 1234, 1234},
        {"empty data chunk", 44100, 2, 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples are interleaved, so the buffer holds frames times channels while the expected
        // count follows the frames alone.
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(c.frames * c.channels));
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
        audio_test::write_sndfile_short(dir / "c.wav", c.rate, c.channels, pcm);
        auto got = decode_wav_file(dir / "c.wav");
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(got->size(), c.want);
    }
}

TEST(DecodeWav, ResampledToneKeepsItsLevel) {
    // A 440 Hz sine at half scale, 1 s at 44.1 kHz: the low-pass leaves it alone, so away from
    // the edges the output is the same sine sampled at 16 kHz.
    TempDir dir;
    std::vector<float> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 440.0 * i / 44100.0);
    audio_test::write_sndfile(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, tone);
    auto got = decode_wav_file(dir / "tone.wav");
    ASSERT_TRUE(got.has_value()) << got.error().display();
    ASSERT_EQ(got->size(), 16006u);
    // The first and last outputs are left out because the filter reaches past the ends of the tone
    // there. At its steepest the sine moves about 2831 per output sample, so a tolerance of 40
    // also catches a time shift of about 0.014 of a sample, not just a wrong level.
    for (std::size_t n = 100; n < 15900; ++n) {
        const double want = 0.5 * std::sin(2.0 * M_PI * 440.0 * n / 16000.0) * 32767.0;
        ASSERT_NEAR((*got)[n], want, 40.0) << "at output " << n;
    }
}

TEST(DecodeWav, BrokenInputsGiveReadableErrors) {
    TempDir dir;
    // Error texts begin with the path as it was given to the decoder, so the expected ones are
    // built from the same directory.
    const auto p = [&](const char* name) { return (dir / name).string(); };

    write_file(dir / "text.wav", "hello, this is not audio");
    write_file(dir / "one_byte.wav", "R");
    // The explicit lengths matter: these literals contain zero bytes, and without a length the
    // string would end at the first one.
    write_file(dir / "avi.wav", std::string("RIFF\x04\0\0\0AVI ", 12));
    write_file(dir / "no_fmt.wav", std::string("RIFF\x10\0\0\0WAVEdata\x00\0\0\0", 20));
    write_file(dir / "short_fmt.wav", std::string("RIFF\x14\0\0\0WAVEfmt \x04\0\0\0abcd", 24));
    // From here each header has a single thing wrong and keeps the RawWav defaults elsewhere, so
    // the error can be tied to that field. The 40-bit file is consistent in itself, with one
    // five-byte sample, and fails only for its depth.
    write_file(dir / "rate0.wav", raw_wav_bytes({.sample_rate = 0, .data = le16(5)}));
    write_file(dir / "chan0.wav", raw_wav_bytes({.channels = 0, .data = le16(5)}));
    write_file(dir / "bits0.wav", raw_wav_bytes({.bits_per_sample = 0, .data = le16(5)}));
    write_file(dir / "bits40.wav", raw_wav_bytes({.bits_per_sample = 40, .block_align = 5, .data = "12345"}));
    // Three bytes cannot be split into two-byte samples.
    write_file(dir / "ragged.wav", raw_wav_bytes({.data = "abc"}));
    write_file(dir / "overlong.wav", raw_wav_bytes({.data = "abcd", .declared_data_length = 4000}));
    std::filesystem::create_directory(dir / "folder.wav");
    // Opening a FIFO for reading normally blocks until a writer appears, so a decoder that did not
    // guard against it would hang this test. The call itself is asserted, or the case would be
    // about a missing file.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);

    std::vector<std::int16_t> pcm(1000, 7);
    audio_test::write_sndfile_short(dir / "cut.wav", 16000, 1, pcm);
    // The header takes 44 bytes and still declares 2000 bytes of samples; the cut leaves 1500 of
    // them.
    std::filesystem::resize_file(dir / "cut.wav", 44 + 1500);
    audio_test::write_sndfile(dir / "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, {0.1f, 0.2f});
    audio_test::write_sndfile(dir / "aiff.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, {0.1f, 0.2f});

    struct Case {
        const char* file;
        DecodeError want;
    };
    // Only the 40-bit file is reported as unsupported, and its text carries no path. The others,
    // mu-law included, are of the wav kind. An AIFF file is turned away at the first tag, since it
    // starts with FORM and not RIFF.
    const Case cases[] = {
        {"missing.wav", DecodeError::wav(p("missing.wav") + ": No such file or directory")},
        {"folder.wav", DecodeError::wav(p("folder.wav") + ": Is a directory")},
        {"fifo.wav", DecodeError::wav(p("fifo.wav") + ": not a regular file")},
        {"text.wav", DecodeError::wav(p("text.wav") + ": no RIFF tag found")},
        {"one_byte.wav", DecodeError::wav(p("one_byte.wav") + ": no RIFF tag found")},
        {"aiff.wav", DecodeError::wav(p("aiff.wav") + ": no RIFF tag found")},
        {"avi.wav", DecodeError::wav(p("avi.wav") + ": no WAVE tag found")},
        {"no_fmt.wav", DecodeError::wav(p("no_fmt.wav") + ": missing fmt chunk")},
        {"short_fmt.wav", DecodeError::wav(p("short_fmt.wav") + ": invalid fmt chunk size")},
        {"rate0.wav", DecodeError::wav(p("rate0.wav") + ": sample rate is 0")},
        {"chan0.wav", DecodeError::wav(p("chan0.wav") + ": file contains zero channels")},
        {"bits0.wav", DecodeError::wav(p("bits0.wav") + ": bits per sample is 0")},
        {"bits40.wav", DecodeError::unsupported("40-bit integer PCM")},
        {"ragged.wav", DecodeError::wav(p("ragged.wav") + ": data chunk length is not a multiple of sample size")},
        {"overlong.wav",
         DecodeError::wav(p("overlong.wav") + ": truncated data chunk: it declares 4000 bytes but the file holds 4")},
        {"cut.wav", DecodeError::wav(p("cut.wav") + ": truncated data chunk: it declares 2000 bytes but the file holds 1500")},
        {"ulaw.wav", DecodeError::wav(p("ulaw.wav") + ": the wave format of the file is not supported")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto got = decode_wav_file(dir / c.file);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.want);
    }
}

TEST(DecodeWav, AbsurdlyLowRateFailsInsteadOfExhaustingMemory) {
    // 4 MB of 1 Hz audio would become 64 billion samples (256 GB of floats).
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the process on an impossible size instead of throwing";
#endif
    TempDir dir;
    // One byte per frame makes the 4,000,000 data bytes equal to the 4,000,000 frames named in the
    // expected message. The failed allocation has to come back as an ordinary error that gives the
    // frame count and the rate, not as an exception out of decode_wav_file.
    RawWav w{.sample_rate = 1, .bits_per_sample = 8, .block_align = 1};
    w.data.assign(4'000'000, char(0x80));
    write_file(dir / "slow.wav", raw_wav_bytes(w));
    auto got = decode_wav_file(dir / "slow.wav");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), DecodeError::wav((dir / "slow.wav").string() +
                                            ": not enough memory to convert 4000000 frames at 1 Hz to 16 kHz"));
}

// Decoding in blocks gives exactly the whole-file conversion, over inputs long enough to span
// several blocks of every kind (frame-limited, rate-limited, passthrough).
TEST(WavDecoder, BlocksAddUpToTheWholeFileConversion) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        int frames;
    };
    // Each size forces a split. The 44.1 kHz file gives only about 54,400 samples, under the 70000
    // allowed in a block, so it is the input frames that must be divided. The 100 Hz file has few
    // frames but grows 160-fold to 242,560 samples, which takes at least four blocks. The
    // passthrough file equals the limit exactly and must still arrive in more than one.
    const Case cases[] = {
        {"44.1 kHz stereo", 44100, 2, 150000},
        {"8 kHz", 8000, 1, 40000},
        {"16 kHz passthrough", 16000, 1, 70000},
        {"100 Hz", 100, 3, 1500},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(c.frames * c.channels));
        // The values run through 20000 different steps before they repeat, so samples lost,
        // doubled or shifted at a block edge change the result.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        audio_test::write_sndfile_short(dir / "c.wav", c.rate, c.channels, pcm);

        // Builds the reference by hand in the decoder's order: scale each sample, average the
        // channels, then resample the whole signal and convert. The comparison below is exact, so
        // the sums stay in float; other precision here could change a rounding.
        std::vector<float> mono;
        for (std::size_t i = 0; i < pcm.size(); i += static_cast<std::size_t>(c.channels)) {
            float sum = 0.0f;
            for (int ch = 0; ch < c.channels; ++ch) sum += static_cast<float>(pcm[i + ch]) / 32768.0f;
            mono.push_back(sum / static_cast<float>(c.channels));
        }
        const auto want = voice_audio::f32_to_i16(voice_audio::resample_to_16k(mono, static_cast<std::uint32_t>(c.rate)));

        auto decoder = voice_audio::WavDecoder::open(dir / "c.wav");
        ASSERT_TRUE(decoder) << decoder.error().display();
        // The result, the block count and the statistics are new in each pass, so samples or
        // filter history left over from the first would show in the second.
        for (int pass = 0; pass < 2; ++pass) {  // a second pass starts again from the beginning
            std::vector<std::int16_t> got;
            std::size_t blocks = 0;
            voice_audio::StatsCounter counter;
            ASSERT_TRUE(decoder->decode([&](std::span<const std::int16_t> block) {
                ++blocks;
                EXPECT_LE(block.size(), 70000u);
                // A span owns nothing, so the samples are copied out while the callback runs.
                got.insert(got.end(), block.begin(), block.end());
                counter.add(block);
            }));
            EXPECT_EQ(got, want);
            EXPECT_GT(blocks, 1u);
            // Statistics gathered block by block must equal those of the whole array, so the
            // counter has to carry its sums across blocks and not average the blocks' own results.
            EXPECT_EQ(counter.stats(), voice_audio::compute_stats(want));
        }
    }
}

// A small file that declares 1 Hz expands 16000-fold. Decoded in blocks into a sink that keeps
// nothing, it stays within a memory limit far below the expanded size (the whole-file decode
// needs over 100 MB here). Run in a child process so the limit binds only there.
TEST(WavDecoder, LyingLowRateStaysWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit this test can set";
#endif
    TempDir dir;
    RawWav w{.sample_rate = 1, .bits_per_sample = 16, .block_align = 2};
    // Swings between two loud values, so that the peak checked in the child shows real audio came
    // through and not silence.
    for (int i = 0; i < 500; ++i) w.data += le16(i % 2 == 0 ? 12000 : -12000);
    write_file(dir / "slow.wav", raw_wav_bytes(w));
    // 500 two-byte samples behind a 44-byte header.
    ASSERT_EQ(std::filesystem::file_size(dir / "slow.wav"), 1044u);

    // The child leaves through _exit on every path, so the destructors and exit handlers it
    // inherited do not run and the temporary directory stays for the parent to remove. Each exit
    // code names the step that failed, which the last check then shows.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Address space now plus 12 MB: the 8 million samples (16 MB as PCM16) could not be held.
        long pages = 0;
        // The first number in statm is the size of the process's whole address space in pages, the
        // same quantity that RLIMIT_AS limits.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // The limit is set relative to current use because the test program's own size varies. The
        // 12 MB of headroom lies below the 16.5 MB that 8,256,000 samples take as PCM16, and
        // further below their 33 MB as floats.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (12u << 20);
        const struct rlimit rl{limit, limit};
        // A page count of 0 means it could not be read; the limit would then be meaningless, so
        // this counts as a setup failure.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
        auto whole = decode_wav_file(dir / "slow.wav");
        if (whole) ::_exit(4);  // the limit did not bind: the test would prove nothing
        auto decoder = voice_audio::WavDecoder::open(dir / "slow.wav");
        if (!decoder) ::_exit(5);
        voice_audio::StatsCounter counter;
        // The sink only updates counters, so any growth in memory comes from the decoder itself.
        if (!decoder->decode([&](std::span<const std::int16_t> block) { counter.add(block); })) ::_exit(6);
        // 500 frames plus the filter's 16, each stretched to 16000 outputs, make 8,256,000
        // samples. The exact count shows the decode ran to its end and did not stop quietly at the
        // limit.
        const auto stats = counter.stats();
        ::_exit(stats.samples == 516u * 16000u && stats.peak > 10000 ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child, as an uncaught bad_alloc would through abort; the raw
    // status is printed because there is no exit code then.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The prefix comes from the error's kind, so callers pass only the path and the reason, or just
// the format; debug_name gives the kind alone.
TEST(DecodeWav, ErrorDisplayTexts) {
    EXPECT_EQ(DecodeError::wav("x.wav: no RIFF tag found").display(),
              "failed to open/parse WAV file: x.wav: no RIFF tag found");
    EXPECT_EQ(DecodeError::unsupported("40-bit integer PCM").display(), "unsupported sample format: 40-bit integer PCM");
    EXPECT_EQ(DecodeError::wav("").debug_name(), "Wav");
    EXPECT_EQ(DecodeError::unsupported("").debug_name(), "Unsupported");
}

}  // namespace
