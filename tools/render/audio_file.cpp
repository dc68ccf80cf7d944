/*
 * Moves audio between files and interleaved float blocks through libsndfile, and settles the
 * format of the output. AudioReader opens a file or a spooled stream and compares the frames it
 * delivers with those the header announces; ChannelPick sits on another source and passes on
 * chosen channels. chooseOutputFormat derives the output format from the input's, the file name
 * and the options, and AudioWriter converts blocks to it in a temporary file until commit. A
 * format is one int that packs container and encoding, taken apart with libsndfile's masks.
 * Problems leave as Failure or UsageError exceptions.
 */
#include "tools/render/audio_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/render/failure.h"

namespace render {

namespace {

// A name and its libsndfile constant. No entry may have the value 0, which lookup returns for an
// unknown name.
struct Named {
    const char* name;
    int value;
};

// "opus" carries container and encoding in one value, which chooseOutputFormat takes apart again.
constexpr Named majorFormats[] = {
    {"wav", SF_FORMAT_WAV},   {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG},
};
constexpr const char* writtenFormats = "wav, aiff, flac, ogg (Vorbis), opus or mp3";

// The encoding of a compressed format, which no input's encoding carries over to.
int compressedEncoding(int major) {
    // 0 means the container imposes no encoding. FLAC belongs there too: it stores PCM, so the
    // input's bit depth can carry over.
    switch (major) {
    case SF_FORMAT_OGG: return SF_FORMAT_VORBIS;
    case SF_FORMAT_MPEG: return SF_FORMAT_MPEG_LAYER_III;
    default: return 0;
    }
}

constexpr Named subtypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8}, {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
    {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT}, {"double", SF_FORMAT_DOUBLE},
};

// A lossy encoding belongs to its own container; libsndfile accepts MP3 inside WAV in
// its checks but cannot write it.
bool isCompressedEncoding(int subtype) {
    // An MP3 written to .wav without --subtype is caught by this check and gets a PCM encoding
    // instead.
    switch (subtype) {
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return true;
    default: return false;
    }
}

std::string lowercase(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes beyond ASCII may be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int lookup(const Named* begin, const Named* end, const std::string& text) {
    for (const Named* n = begin; n != end; ++n)
        if (text == n->name) return n->value;
    return 0;
}

// Gives the extension without its dot and in lower case: "Mix.WAV" gives "wav", "take.one.flac"
// gives "flac". A name with no dot, or with nothing after it, gives an empty string.
std::string extensionOf(const std::string& path) {
    const std::string name = nameOf(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : lowercase(name.substr(dot + 1));
}

bool isOpusRate(int rate) { return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000; }

// Asks libsndfile about the combination alone; no file is opened for it.
bool canHold(int format, int channels, int rate) {
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) == SF_TRUE;
}

// Left-justified 32-bit integers (as libsndfile hands integer PCM over) to floats.
float fromInteger(int32_t value, int bits) {
    // The shift brings the sample down with its sign: 16-bit 0x40000000 becomes 16384, and 16384 /
    // 32768 is 0.5. The divisor is built in 64 bits because 2^31, needed for 32-bit samples, does
    // not fit an int32_t. Bits must not be 0, which would shift by the full width.
    const int32_t sample = value >> (32 - bits);
    return static_cast<float>(sample) / static_cast<float>(int64_t(1) << (bits - 1));
}

// Bytes of one sample of an uncompressed encoding, 0 for the others.
int sampleBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return pcmBits(format) / 8;
    }
}

// libsndfile shortens the audio of a WAV or AIFF file that ends early to what is there
// and says so in its log: "data : 4000 (should be 2000)" for WAV (bytes), "Frames : 1000"
// from AIFF's COMM chunk. The frames the header announces follow from those.
int64_t announcedByHeader(SNDFILE* file, const AudioFormat& format, int64_t frames) {
    // Zeroed, so that without a log the loop below finds an empty string and the count stays as it
    // was.
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    // 0 for a compressed encoding, which switches the "data" test off and keeps the division below
    // from a zero divisor.
    const int64_t frameBytes = int64_t(sampleBytes(format.format)) * format.channels;
    // Starts from the frames libsndfile found and can only rise. For 16-bit stereo a frame is 4
    // bytes, so "data : 4000 (should be 2000)" announces 1000 frames where 500 are present.
    int64_t announced = frames;
    // Steps to the character after each newline. A last line without one leads to the empty
    // literal, whose terminator ends the loop.
    for (const char* line = log; *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : "") {
        while (*line == ' ') ++line;
        long long bytes = 0, present = 0, counted = 0;
        // A writer that sends the header before the audio (to a pipe) puts a stand-in
        // size there, 0xFFFFFFFF or a little below 2^31: no count at all.
        if (frameBytes > 0 && std::sscanf(line, "data : %lld (should be %lld)", &bytes, &present) == 2 &&
            bytes < 0x7FFF0000LL)
            announced = std::max(announced, int64_t(bytes) / frameBytes);
        else if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && std::sscanf(line, "Frames : %lld", &counted) == 1)
            announced = std::max(announced, int64_t(counted));
    }
    return announced;
}

}  // namespace

// A result of 0 means anything but integer PCM. AudioReader and AudioWriter take it as the sign to
// leave the conversion to libsndfile.
int pcmBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

std::string containerName(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_WAVEX: return "WAV (extensible)";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "OGG";
    case SF_FORMAT_MPEG: return "MP3";
    default: break;
    }
    // Containers without a name above are looked up in libsndfile's own table; the query concerns
    // the library, so it needs no open file.
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "an unknown format";
}

// Signed and unsigned 8-bit PCM share one name, so messages do not tell them apart.
std::string encodingName(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_I: return "MPEG layer I";
    case SF_FORMAT_MPEG_LAYER_II: return "MPEG layer II";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    default: break;
    }
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_SUBMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "an unknown encoding";
}

std::string describeFormat(int format) { return containerName(format) + ", " + encodingName(format); }

namespace {

// A stream that cannot seek (a pipe, a FIFO, a terminal) copied whole into an unlinked
// file in the temporary folder, which libsndfile can read as any file: FLAC, OGG and MP3
// need to seek, and a WAV's header count is checked against what arrived.
int spooled(int input, const std::string& name) {
    // mkstemp writes the final name over the X characters, so it needs a string it may change.
    std::string pattern = temporaryFolder() + "/.kavrel-render-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw Failure("cannot create a file in " + temporaryFolder() + ": " + std::strerror(errno));
    // The data stays reachable through the descriptor and disappears once that is closed, even if
    // the program is killed.
    unlink(pattern.c_str());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(input, buffer.data(), buffer.size());
        // A signal can break off a read that has delivered nothing. It is repeated unless the user
        // asked to stop, which ends the copy with a Failure.
        if (got < 0 && errno == EINTR && !interruptRequested()) continue;
        if (got < 0 || interruptRequested()) {
            // The reason is taken before close, which may change errno.
            const std::string reason = interruptRequested() ? "interrupted" : std::strerror(errno);
            close(fd);
            throw Failure("cannot read " + name + ": " + reason);
        }
        if (got == 0) break;
        // write may accept fewer bytes than it was given, so the loop goes on from where it
        // stopped until the block is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = write(fd, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                const std::string reason = std::strerror(errno);
                close(fd);
                throw Failure("cannot keep a copy of " + name + " in " + temporaryFolder() + ": " + reason);
            }
            done += written;
        }
    }
    // The descriptor stands at the end after the copy, and libsndfile starts reading from where it
    // stands.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Opens IN for libsndfile: a seekable file as it is, a stream through a spooled copy.
SNDFILE* openInput(const std::string& path, const std::string& name, SF_INFO* info) {
    if (path != "-") {
        struct stat s {};
        if (stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
            throw Failure("cannot read " + path + ": it is a folder; give an audio file in it");
        // A path that stat cannot find also goes to sf_open, so its failure is reported by
        // AudioReader with libsndfile's reason. What remains below is standard input and special
        // files such as a FIFO.
        if (stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode)) return sf_open(path.c_str(), SFM_READ, info);
    }
    const int input = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) throw Failure("cannot read " + name + ": " + std::strerror(errno));
    // A move by 0 changes nothing and succeeds only on a seekable descriptor, such as standard
    // input redirected from a file. The last argument tells sf_close whether to close the
    // descriptor too: not for standard input, which was not opened here.
    if (lseek(input, 0, SEEK_CUR) >= 0) return sf_open_fd(input, SFM_READ, info, path == "-" ? SF_FALSE : SF_TRUE);
    const int copy = spooled(input, name);
    if (path != "-") close(input);
    return sf_open_fd(copy, SFM_READ, info, SF_TRUE);
}

// Formats whose header states the length exactly; OGG and MP3 headers give an estimate
// at best.
bool headerStatesLength(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path == "-" ? "standard input" : path) {
    SF_INFO info {};
    file_ = openInput(path, path_, &info);
    if (!file_) {
        // With no open file, the null handle asks for the error of the failed open.
        std::string reason = sf_strerror(nullptr);
        if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            reason += " (libsndfile reads WAV, AIFF, FLAC, OGG Vorbis and Opus, MP3 and more; not AAC/M4A or WMA)";
        throw Failure("cannot read " + path_ + ": " + reason);
    }
    format_ = {info.samplerate, info.channels, info.format};
    frames_ = info.frames;
    // A frame count of SF_COUNT_MAX means that libsndfile does not know the length, so it counts
    // as not stated whatever the container.
    lengthStated_ = headerStatesLength(info.format) && frames_ != SF_COUNT_MAX;
    announcedFrames_ = lengthStated_ ? announcedByHeader(file_, format_, frames_) : frames_;
    if (info.channels < 1) throw Failure(path_ + " has no channels");
}

AudioReader::~AudioReader() {
    if (file_) sf_close(file_);
}

// Returns the frames delivered, which may be fewer than asked. Once decoding has broken off, each
// later call returns 0.
int64_t AudioReader::read(float* interleaved, int64_t count) {
    if (ended_) return 0;
    const int bits = pcmBits(format_.format);
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(format_.channels);
    int64_t got = 0;
    // Integer PCM is scaled by fromInteger, with the same factor AudioWriter::write uses. Samples
    // of up to 24 bits fit a float exactly, so unchanged audio comes out with the values it had.
    if (bits == 0) {
        got = sf_readf_float(file_, interleaved, count);
    } else {
        integers_.resize(samples);
        got = sf_readf_int(file_, integers_.data(), count);
        // A negative count would turn into a huge unsigned number, so it is raised to 0 first.
        const size_t read = static_cast<size_t>(std::max<int64_t>(got, 0)) * size_t(format_.channels);
        for (size_t i = 0; i < read; ++i) interleaved[i] = fromInteger(integers_[i], bits);
    }
    // A short block without an error is the plain end of the audio. With an error, what counts is
    // whether the announced frames have been reached.
    if (got < 0 || (got < count && sf_error(file_) != SF_ERR_NO_ERROR)) {
        // A compressed file cut short fails to decode at the cut: its audio ends there,
        // short of what the header announces, which the render reports.
        if (framesRead_ + std::max<int64_t>(got, 0) >= announcedFrames_)
            throw Failure("cannot read " + path_ + ": " + sf_strerror(file_));
        // With 1000 frames announced and 600 read, a block that fails after 100 makes 700: the 100
        // are returned and the reader ends. The same error at 1000 or beyond throws.
        ended_ = true;
        got = std::max<int64_t>(got, 0);
    }
    framesRead_ += got;
    return got;
}

// Channels are numbered from 1, as on the command line. Their order is kept and repeats are
// allowed, so 2,1 swaps a stereo pair and 1,1 doubles the first channel.
ChannelPick::ChannelPick(AudioSource& source, std::vector<int> channels)
    : source_(source), channels_(std::move(channels)), format_(source.format()) {
    for (const int channel : channels_)
        if (channel < 1 || channel > source.format().channels)
            throw Failure("--channels " + std::to_string(channel) + ": the audio has channels 1 to " +
                          std::to_string(source.format().channels));
    // From here on the format gives the number of picked channels, which is what a reader of this
    // source has to size its blocks by.
    format_.channels = static_cast<int>(channels_.size());
}

int64_t ChannelPick::read(float* interleaved, int64_t count) {
    const size_t all = static_cast<size_t>(source_.format().channels);
    // The source's full frames need a buffer of their own, because the caller's has room for the
    // picked channels alone. With channel 2 of a stereo source, output sample i comes from index i
    // * 2 + 1.
    frame_.resize(static_cast<size_t>(count) * all);
    const int64_t got = source_.read(frame_.data(), count);
    for (int64_t i = 0; i < got; ++i)
        for (size_t k = 0; k < channels_.size(); ++k)
            interleaved[size_t(i) * channels_.size() + k] = frame_[size_t(i) * all + size_t(channels_[k] - 1)];
    return got;
}

AudioWriter::AudioWriter(const std::string& path, const AudioFormat& format)
    : temp_(path), format_(format), bits_(pcmBits(format.format)) {
    SF_INFO info {};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = format.format;
    // SF_FALSE leaves the descriptor open when libsndfile closes the file, so it remains with
    // temp_, which commit still uses.
    file_ = sf_open_fd(temp_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) throw Failure("cannot write " + path + " as " + describeFormat(format.format) + ": " +
                              sf_strerror(nullptr));
    // Other encodings (a-law and the like) go through libsndfile's own conversion;
    // limiting keeps loud samples from wrapping around.
    if (bits_ == 0) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    // commit clears the pointer, so a file that was finished is not closed twice.
    if (file_) sf_close(file_);
}

// Takes count whole frames. Integer encodings are rounded and limited here, which allows limited
// samples to be counted in clipped_; the others go to libsndfile as floats.
void AudioWriter::write(const float* interleaved, int64_t count) {
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(format_.channels);
    int64_t written = 0;
    if (bits_ == 0) {
        written = sf_writef_float(file_, interleaved, count);
    } else {
        integers_.resize(samples);
        // For 16 bits the scale is 32768 and the highest value 32767. So +1.0 becomes 32768, is
        // lowered to 32767 and counted, while -1.0 becomes -32768, which fits and is not counted.
        // Double holds these values exactly even at 32 bits.
        const double scale = double(int64_t(1) << (bits_ - 1));
        const double highest = scale - 1.0;
        for (size_t i = 0; i < samples; ++i) {
            double q = std::nearbyint(double(interleaved[i]) * scale);
            if (!(q <= highest)) {  // also catches NaN
                // NaN becomes silence and counts as clipped. It has to be replaced before the cast
                // below, since converting NaN to an integer is undefined.
                q = std::isnan(q) ? 0.0 : highest;
                ++clipped_;
            } else if (q < -scale) {
                q = -scale;
                ++clipped_;
            }
            // Moves the sample to the top of the 32 bits, where libsndfile expects it: -1 at 16
            // bits becomes 0xFFFF0000. The shift is done unsigned because shifting a negative
            // number left is undefined before C++20.
            integers_[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(q)) << (32 - bits_));
        }
        written = sf_writef_int(file_, integers_.data(), count);
    }
    // A full disk can show up here as a short count.
    if (written != count) throw Failure("cannot write " + temp_.destination() + ": " + sf_strerror(file_));
}

void AudioWriter::commit() {
    // Closing completes the header and can still fail, so its status is checked before
    // temp_.commit. The pointer is cleared before the throw, or the destructor would close the
    // file again. The handle is gone by then, so the message comes from the status number.
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) throw Failure("cannot finish " + temp_.destination() + ": " + sf_error_number(status));
    temp_.commit();
}

AudioFormat chooseOutputFormat(const AudioFormat& input, const std::string& path,
                               const std::string& formatOption, const std::string& subtypeOption,
                               std::string* note) {
    // Channels and sample rate stay as in the input; only the format changes. The container comes
    // from --format, else from the extension, else from the input. The encoding comes from
    // --subtype, else from a compressed container, else from the input.
    AudioFormat out = input;
    // A stereo OUT needs no extensible header: IN's WAVE_FORMAT_EXTENSIBLE becomes plain
    // WAV, the same header as an OUT named .wav gets, whether a file or standard output.
    int major = input.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_WAVEX) major = SF_FORMAT_WAV;
    const std::string extension = extensionOf(path);
    if (!formatOption.empty()) {
        // --format wins over the extension, which is then not checked, so any file name will do.
        major = lookup(std::begin(majorFormats), std::end(majorFormats), lowercase(formatOption));
        if (major == 0) throw UsageError("unknown --format \"" + formatOption + "\"; use " + writtenFormats);
    } else if (const int fromName = lookup(std::begin(majorFormats), std::end(majorFormats), extension)) {
        major = fromName;
    } else if (!extension.empty()) {
        // Only an extension that is present but unknown is an error. A name without one keeps the
        // input's container.
        throw UsageError("cannot write \"." + extension + "\" files; name OUT .wav, .aiff, .flac, .ogg, .opus or " +
                         ".mp3, or give --format " + writtenFormats);
    }
    // "opus" names its encoding too.
    const int namedEncoding = major & SF_FORMAT_SUBMASK;
    major &= SF_FORMAT_TYPEMASK;
    int subtype = input.format & SF_FORMAT_SUBMASK;
    // An encoding in the name comes first: .opus and .ogg share the Ogg container, but the first
    // gives Opus and the second Vorbis.
    const int encoding = namedEncoding ? namedEncoding : compressedEncoding(major);
    if (encoding && subtypeOption.empty()) {
        subtype = encoding;
    } else if (!subtypeOption.empty()) {
        subtype = lookup(std::begin(subtypes), std::end(subtypes), lowercase(subtypeOption));
        if (subtype == 0)
            throw UsageError("unknown --subtype \"" + subtypeOption +
                             "\"; use pcm8, pcm16, pcm24, pcm32, float or double");
        // Checked here so that the message names the option the user typed, as with --subtype
        // pcm16 for MP3.
        if (!canHold(major | subtype, out.channels, out.sampleRate))
            throw UsageError(containerName(major) + " cannot hold " + subtypeOption + " at " +
                             std::to_string(out.sampleRate) + " Hz");
    } else if (!canHold(major | subtype, out.channels, out.sampleRate) || isCompressedEncoding(subtype)) {
        // 8-bit PCM is unsigned in WAV but signed in AIFF and FLAC: same depth, other sign.
        const int otherSign = subtype == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8
                              : subtype == SF_FORMAT_PCM_S8 ? SF_FORMAT_PCM_U8 : 0;
        // Unsigned 8-bit WAV written to FLAC becomes signed 8-bit and keeps its depth. MP3 written
        // to WAV has no other sign to try and becomes 24-bit PCM.
        const int fallback = otherSign && canHold(major | otherSign, out.channels, out.sampleRate) ? otherSign
                                                                                                   : SF_FORMAT_PCM_24;
        // The change of sign loses nothing and passes without a note. The caller may pass null
        // when it wants none.
        if (note && fallback == SF_FORMAT_PCM_24)
            *note = containerName(major) + " cannot hold " + encodingName(input.format) + " audio; writing " +
                    encodingName(fallback) + " " + containerName(major);
        subtype = fallback;
    }
    out.format = major | subtype;
    // Comes before the general check so that audio at 44100 Hz gets advice on resampling instead
    // of a bare refusal.
    if (subtype == SF_FORMAT_OPUS && !isOpusRate(out.sampleRate))
        throw Failure("Opus is written at 8, 12, 16, 24 or 48 kHz, and the audio is at " +
                      std::to_string(out.sampleRate) + " Hz: resample it first (e.g. sox IN -r 48k IN48.wav) "
                      "or write another format");
    // The last word on every path above: the encoding a compressed container brings and the 24-bit
    // fallback have not been checked against the channels and rate until now.
    if (!canHold(out.format, out.channels, out.sampleRate))
        throw Failure("cannot write " + describeFormat(out.format) + " with " + std::to_string(out.channels) +
                      " channels at " + std::to_string(out.sampleRate) + " Hz");
    return out;
}

}  // namespace render
