#pragma once
// Reading and writing audio files with libsndfile, as 32-bit float frames.
//
// Integer PCM is converted by the tool itself, not by libsndfile: a sample s of b bits
// becomes s / 2^(b-1) on the way in, and on the way out a float x becomes
// round(x * 2^(b-1)), limited to the b-bit range. The two are exact inverses, so audio
// that passes through unchanged is written back bit for bit. There is no dither.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/safe_file.h"

namespace render {

struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;  // libsndfile major | subtype
};

// "WAV, 24-bit PCM" and the like; the container and the encoding alone: "WAV", "MP3".
std::string describeFormat(int format);
std::string containerName(int format);
std::string encodingName(int format);

// Bits of an integer PCM subtype, 0 for every other subtype.
int pcmBits(int format);

// Where the audio of a render comes from: a file or a signal made in memory.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual const AudioFormat& format() const = 0;
    virtual int64_t frames() const = 0;
    // The frames its header announces; more than frames() when the file ends early.
    virtual int64_t announcedFrames() const { return frames(); }
    // Whether the header states the length exactly (WAV, AIFF, FLAC, ...), so that a
    // shorter file is a damaged one; OGG and MP3 headers only estimate it.
    virtual bool statesLength() const { return true; }
    // Reads up to count frames, interleaved; returns the number read (0 at the end).
    virtual int64_t read(float* interleaved, int64_t count) = 0;
};

// A file, or standard input for "-". A stream that cannot seek (a pipe) is first copied
// whole to the temporary folder, so every format reads from a pipe as from a file.
class AudioReader final : public AudioSource {
public:
    explicit AudioReader(const std::string& path);  // throws a Failure
    ~AudioReader() override;
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioFormat& format() const override { return format_; }
    int64_t frames() const override { return frames_; }
    int64_t announcedFrames() const override { return announcedFrames_; }
    bool statesLength() const override { return lengthStated_; }
    int64_t read(float* interleaved, int64_t count) override;

private:
    std::string path_;
    bool lengthStated_ = true;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    int64_t frames_ = 0;
    int64_t announcedFrames_ = 0;
    int64_t framesRead_ = 0;
    bool ended_ = false;  // the audio broke off before its announced end
    std::vector<int32_t> integers_;
};

// Some channels of a source, in the order given (numbered from 1): "--channels 3,4".
class ChannelPick final : public AudioSource {
public:
    ChannelPick(AudioSource& source, std::vector<int> channels);  // throws a Failure
    const AudioFormat& format() const override { return format_; }
    int64_t frames() const override { return source_.frames(); }
    int64_t announcedFrames() const override { return source_.announcedFrames(); }
    bool statesLength() const override { return source_.statesLength(); }
    int64_t read(float* interleaved, int64_t count) override;

private:
    AudioSource& source_;
    std::vector<int> channels_;
    AudioFormat format_;
    std::vector<float> frame_;
};

class AudioWriter {
public:
    // Opens a temporary file beside path; nothing appears at path before commit().
    AudioWriter(const std::string& path, const AudioFormat& format);  // throws a Failure
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const float* interleaved, int64_t count);
    void commit();
    // Samples limited to the integer range since opening (0 for float files).
    int64_t clippedSamples() const { return clipped_; }

private:
    TempFile temp_;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    int bits_ = 0;
    int64_t clipped_ = 0;
    std::vector<int32_t> integers_;
};

// Output format: major format from the option text ("wav", "aiff", "flac", "ogg",
// "opus", "mp3"), else from the file name's extension (an unknown one is refused), else
// the input's; subtype: the encoding of a compressed format, else from the option text
// ("pcm16", "pcm24", "pcm32", "pcm8", "float", "double"), else the input's when the
// major format can hold it, else 24-bit PCM. A note about a changed subtype goes to *note.
AudioFormat chooseOutputFormat(const AudioFormat& input, const std::string& path,
                               const std::string& formatOption, const std::string& subtypeOption,
                               std::string* note);

}  // namespace render
