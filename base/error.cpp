/*
 * Turns a failure, held as a kind with its values, speaker and places, into English text and into
 * a one-line ASCII record, and reads such records back. The table kKinds ties a kind to its record
 * name and its English template, and both directions rest on it. The text is built once, in the
 * constructor, so Spoken and AtPlace return new errors rather than change the old one. Record
 * writes through Body and Escape; FromRecord reads through ReadBody and Unescape, which must stay
 * exact counterparts, and gives nothing for a malformed record.
 */
#include "base/error.h"

#include <algorithm>
#include <charconv>

namespace fw {
namespace {

// One row of the table below. The name is what Body writes and ReadBody looks up; the template is
// what English fills in, and its highest %N is also the number of values that FromRecord demands.
struct KindText {
    ErrorKind kind;
    const char* name;     // in records; never changes once released
    const char* english;  // %1 to %9: the values
};

// A kind and a name may each stand in one row only: Find takes the first row with a kind, while
// ReadBody keeps the last with a name. Names must hold no space or '}', because those end a word
// in a record. Raising or lowering a template's highest %N makes FromRecord refuse records of that
// kind written before the change.
constexpr KindText kKinds[] = {
    {ErrorKind::Text, "text", "%1"},
    {ErrorKind::LibraryNotLoaded, "library-not-loaded", "%1 cannot be loaded: %2"},
    {ErrorKind::CannotOpen, "cannot-open", "cannot open \"%1\": %2"},
    {ErrorKind::CannotRead, "cannot-read", "cannot read \"%1\": %2"},
    {ErrorKind::CannotDecode, "cannot-decode", "cannot decode \"%1\": %2"},
    {ErrorKind::CannotSeek, "cannot-seek", "cannot seek in \"%1\": %2"},
    {ErrorKind::IndexingCancelled, "indexing-cancelled", "indexing \"%1\" was cancelled"},
    {ErrorKind::NotRegularFile, "not-regular-file", "\"%1\" is not a regular file"},
    {ErrorKind::NoUsableAudio, "no-usable-audio", "\"%1\" has no usable audio"},
    {ErrorKind::UnsupportedAudioFormat, "unsupported-audio-format",
     "\"%1\" has a format the engine does not support (%2 channels, %3 Hz)"},
    {ErrorKind::NoVideo, "no-video", "\"%1\" has no video"},
    {ErrorKind::NoPictures, "no-pictures", "\"%1\" has no pictures"},
    {ErrorKind::ChangedWhileOpen, "changed-while-open", "\"%1\" changed while it was open"},
    {ErrorKind::NoTrack, "no-track", "no video or audio track in \"%1\""},
    {ErrorKind::NoVideoTrack, "no-video-track", "no video track in \"%1\""},
    {ErrorKind::NoAudioTrack, "no-audio-track", "no audio track in \"%1\""},
    {ErrorKind::NoPictureNumber, "no-picture-number", "no picture %1 in \"%2\""},
    {ErrorKind::CannotOpenVideo, "cannot-open-video", "cannot open the video of \"%1\": %2"},
    {ErrorKind::CannotReadVideo, "cannot-read-video", "cannot read the video of \"%1\": %2"},
    {ErrorKind::CannotConvertVideo, "cannot-convert-video", "cannot convert the video of \"%1\": %2"},
    {ErrorKind::CannotOpenAudio, "cannot-open-audio", "cannot open the audio of \"%1\": %2"},
    {ErrorKind::CannotDecodeAudio, "cannot-decode-audio", "cannot decode the audio of \"%1\": %2"},
    {ErrorKind::CannotDecodeFirstPicture, "cannot-decode-first-picture", "cannot decode the first picture of \"%1\": %2"},
    {ErrorKind::CannotReadPictures, "cannot-read-pictures", "cannot read the pictures of \"%1\": %2"},
    {ErrorKind::CannotDecodeFrame, "cannot-decode-frame", "cannot decode frame %1 of \"%2\": %3"},
    {ErrorKind::CannotDecodeFrameBare, "cannot-decode-frame-bare", "cannot decode frame %1 of \"%2\""},
    {ErrorKind::DecoderGaveNoPicture, "decoder-gave-no-picture", "the decoder gave no picture for frame %1 of \"%2\""},
    {ErrorKind::UnsupportedSampleFormat, "unsupported-sample-format", "unsupported audio sample format in \"%1\""},
    {ErrorKind::NothingToOpen, "nothing-to-open", "both audio and video are disabled, nothing to open"},
    {ErrorKind::CannotConvertPicture, "cannot-convert-picture", "cannot convert a picture of format %1"},
    {ErrorKind::NoSuchFile, "no-such-file", "no such file"},
    {ErrorKind::NotAMediaFile, "not-a-media-file", "not a media file FFmpeg can read"},
    {ErrorKind::NoVideoStream, "no-video-stream", "no video stream"},
    {ErrorKind::NoDecoderForVideo, "no-decoder-for-video", "no decoder for its video"},
    {ErrorKind::ContainerUnreadable, "container-unreadable", "cannot read it"},
    {ErrorKind::NoStreamInfo, "no-stream-info", "no stream info"},
    {ErrorKind::StreamGone, "stream-gone", "the stream is gone"},
    {ErrorKind::NoDecoder, "no-decoder", "no decoder"},
    {ErrorKind::DecoderRefuses, "decoder-refuses", "the decoder refuses it"},
    {ErrorKind::OutOfMemory, "out-of-memory", "out of memory"},
    {ErrorKind::FrameOutOfBounds, "frame-out-of-bounds", "Out of bounds frame requested"},
    {ErrorKind::ClipHasNoAudio, "clip-has-no-audio", "The clip has no audio."},
    {ErrorKind::UnknownSampleType, "unknown-sample-type", "Unknown audio sample type."},
    {ErrorKind::NotWritableAsWav, "not-writable-as-wav", "The audio format cannot be written as WAV."},
    {ErrorKind::TooLongForWav, "too-long-for-wav", "The audio is too long to be written as WAV."},
    {ErrorKind::ResultNotClip, "result-not-clip", "The script's result is not a clip."},
    {ErrorKind::ResultHasNoAudio, "result-has-no-audio", "The script's result has no audio."},
    {ErrorKind::CannotWriteOutput, "cannot-write-output", "cannot write the output: %1"},
    {ErrorKind::CannotReadAudioFile, "cannot-read-audio-file", "Cannot read the audio file %1: %2"},
    {ErrorKind::CannotReadAudioFileBare, "cannot-read-audio-file-bare", "Cannot read the audio file: %1"},
    {ErrorKind::TrackNotRegularFile, "track-not-regular-file",
     "The track %1 is not a regular file (a FIFO, a device or a folder)."},
    {ErrorKind::VideoNotRegularFile, "video-not-regular-file",
     "The video %1 is not a regular file (a FIFO, a device or a folder)."},
    {ErrorKind::AudioFileWithoutFormat, "audio-file-without-format", "The audio file %1 has no channels or no sample rate."},
    {ErrorKind::AudioFile32BitInteger, "audio-file-32-bit-integer",
     "The audio file %1 holds 32-bit integer samples; FLAC stores at most 24 bits, so it cannot hold them unchanged."},
    {ErrorKind::AudioFileNotPcm, "audio-file-not-pcm",
     "The audio file %1 is not PCM or floating point; only those can be stored as FLAC."},
    {ErrorKind::OutputIsTheInput, "output-is-the-input", "The output %1 is the input itself."},
    {ErrorKind::OutputIsAnInput, "output-is-an-input", "The output %1 is one of the inputs."},
    {ErrorKind::FlacTooManyChannels, "flac-too-many-channels", "FLAC holds at most 8 channels; the track has %1."},
    {ErrorKind::FlacCannotHold, "flac-cannot-hold", "FLAC cannot hold this track (%1 channels at %2 Hz)."},
    {ErrorKind::CannotWriteFlac, "cannot-write-flac", "Cannot write FLAC to %1: %2"},
    {ErrorKind::CannotFinishFlac, "cannot-finish-flac", "Cannot finish the FLAC file %1."},
    {ErrorKind::Cancelled, "cancelled", "Cancelled."},
    {ErrorKind::OutOfMemorySentence, "out-of-memory-sentence", "Out of memory."},
    {ErrorKind::NoFlacEncoder, "no-flac-encoder", "This FFmpeg has no FLAC encoder."},
    {ErrorKind::BadLanguage, "bad-language",
     "The language must be three lower-case letters (ISO 639-2, such as deu), not \"%1\"."},
    {ErrorKind::TrackHoldsNoSamples, "track-holds-no-samples", "The track %1 holds no samples."},
    {ErrorKind::VideoDamaged, "video-damaged",
     "The video %1 cannot be read to its end (libav: \"%2\"): it is damaged or cut off. Nothing was written."},
    {ErrorKind::MatroskaCannotHoldCodec, "matroska-cannot-hold-codec", "Matroska cannot hold the video's codec %1."},
    {ErrorKind::FileHasNoVideoStream, "file-has-no-video-stream", "The file %1 has no video stream."},
    {ErrorKind::VideoHoldsNoPictures, "video-holds-no-pictures", "The video %1 holds no pictures."},
    {ErrorKind::LengthsApart, "lengths-apart",
     "The track runs %1 s and the pictures %2 s: more than a second apart (a video cut off, or another film's track?)."},
    {ErrorKind::FlacEncoderRefuses, "flac-encoder-refuses", "The FLAC encoder does not accept the track: %1"},
    {ErrorKind::FlacEncoderFailed, "flac-encoder-failed", "The FLAC encoder failed: %1"},
    {ErrorKind::OutOfMemoryBecause, "out-of-memory-because", "Out of memory: %1"},
    {ErrorKind::CannotWriteTheOutput, "cannot-write-the-output", "Cannot write the output: %1"},
    {ErrorKind::CannotOpenTheVideo, "cannot-open-the-video", "Cannot open the video %1: %2"},
    {ErrorKind::CannotReadStreams, "cannot-read-streams", "Cannot read the streams of %1: %2"},
    {ErrorKind::CannotMakeMatroska, "cannot-make-matroska", "Cannot make a Matroska file: %1"},
    {ErrorKind::CannotCopyStream, "cannot-copy-stream", "Cannot copy a stream: %1"},
    {ErrorKind::CannotDescribeTrack, "cannot-describe-track", "Cannot describe the track: %1"},
    {ErrorKind::CannotWriteMatroskaHeader, "cannot-write-matroska-header", "Cannot write the Matroska header: %1"},
    {ErrorKind::CannotReadTheVideo, "cannot-read-the-video", "Cannot read the video %1: %2"},
    {ErrorKind::CannotFinishMatroska, "cannot-finish-matroska", "Cannot finish the Matroska file: %1"},
    {ErrorKind::CannotWriteFile, "cannot-write-file", "Cannot write %1: %2"},
    {ErrorKind::CannotCreateFileIn, "cannot-create-file-in", "Cannot create a file in %1: %2"},
    {ErrorKind::OutputNotAFile, "output-not-a-file",
     "The output %1 is not a regular file (a device, a FIFO or a socket); it is left as it is."},
    {ErrorKind::OutputDanglingLink, "output-dangling-link",
     "The output %1 is a symbolic link to nothing, not a regular file; it is left as it is."},
    {ErrorKind::NothingToPlay, "nothing-to-play", "The script's result is not a clip, so there is nothing to play."},
    {ErrorKind::PictureNotShowable, "picture-not-showable",
     "The script's picture is made or changed by the script (it is not a video file shown unchanged), so the "
     "preview cannot show it. The preview plays scripts whose video is a source file as it is, such as merge "
     "scripts, and scripts with audio alone."},
    {ErrorKind::NeitherVideoNorAudio, "neither-video-nor-audio",
     "The script's result has neither video nor audio, so there is nothing to play."},
    {ErrorKind::PictureSizeChanges, "picture-size-changes", "the picture size of \"%1\" changes within the film"},
    {ErrorKind::ChangedWhileRead, "changed-while-read", "\"%1\" changed while it was read"},
    {ErrorKind::NoMemoryForPrints, "no-memory-for-prints", "not enough memory for the fingerprints of \"%1\""},
    {ErrorKind::HoldsNoAudio, "holds-no-audio", "\"%1\" holds no audio"},
    {ErrorKind::NoTimeBase, "no-time-base", "the frame rates have no time base"},
    {ErrorKind::RatesTooFarApart, "rates-too-far-apart",
     "the two frame rates are too far apart for two versions of one film"},
    {ErrorKind::NoWavFile, "no-wav-file", "no WAV file"},
    {ErrorKind::EngineNotStarted, "engine-not-started", "the script engine could not be started"},
    {ErrorKind::ConvertGaveNoClip, "convert-gave-no-clip", "ConvertToRGB24 gave no clip"},
    {ErrorKind::NoFrame, "no-frame", "no frame"},
    {ErrorKind::GrabNoPictures, "grab-no-pictures", "%1 has no pictures"},
    {ErrorKind::GrabNoSuchFrame, "grab-no-such-frame", "%1 has %2 frames, not %3"},
    {ErrorKind::UnsafeOutputPath, "unsafe-output-path", "The output path contains \" or ^: %1"},
    {ErrorKind::RendererWroteNothing, "renderer-wrote-nothing", "The renderer wrote nothing."},
    {ErrorKind::CancelledBare, "cancelled-bare", "cancelled"},
    {ErrorKind::UnknownFailure, "unknown-failure", "unknown failure"},
    {ErrorKind::MpvCannotCreate, "mpv-cannot-create", "libmpv cannot create a player"},
    {ErrorKind::MpvRefusesOption, "mpv-refuses-option", "mpv refuses the option %1=%2: %3"},
    {ErrorKind::MpvCannotStart, "mpv-cannot-start", "mpv cannot start: %1"},
    {ErrorKind::MpvRefusesAudioTrack, "mpv-refuses-audio-track", "mpv refuses the audio track: %1"},
    {ErrorKind::MpvRefusesAudioProtocol, "mpv-refuses-audio-protocol", "mpv refuses the audio protocol: %1"},
    {ErrorKind::MpvCannotLoad, "mpv-cannot-load", "mpv cannot load %1: %2"},
};

// Goes through the rows in order, so the table need not follow the enum's order. Null means that
// the kind has no row; EnglishTemplate and ErrorKindName turn that into empty text.
const KindText* Find(ErrorKind kind)
{
    for (const KindText& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The space at the end belongs to the prefix, so the body starts right after it, at position 11.
constexpr std::string_view kRecordStart = "fw-error/1 ";

// Every byte outside printable ASCII, and the separators themselves, as %XX.
void Escape(std::string_view text, std::string& out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative; it would pass for a control
        // character and give a negative index into hex below.
        const auto c = static_cast<unsigned char>(ch);
        // Space and '}' end a word, '{' opens a nested error and '%' starts an escape, so none of
        // them may appear bare in text. "50% off" becomes "50%25%20off". A colon stays as it is,
        // which the reading of places has to allow for.
        if (c <= 0x20 || c >= 0x7f || c == '%' || c == '{' || c == '}') {
            out += '%';
            // High half first, then low: byte 0xC3 is written "%C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Takes upper-case digits only, as Escape writes them; -1 for other characters, so "%c3" is
// refused.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes Escape. Nothing comes back if a '%' is not followed by two hex digits; empty text is
// valid and gives an empty string, which is how an empty value survives a record.
std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within the text: in "a%2" the '%' is at 1 and 1 + 2 reaches the
        // size 3, so it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        // Passes the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return out;
}

// The record's body: "<kind> <speaker> <values...> <places...>", words separated by one
// space. A word of text is "=" and the escaped text; a nested error is "{" its body "}";
// a place is "@" script ":" line ":" column. The speaker is "-" when there is none, else
// "=" and the escaped name.
void Body(const Error& e, std::string& out)
{
    // Two values without a speaker or place give, for example, "cannot-write-file - =/a%20b
    // =No%20space".
    out += ErrorKindName(e.Kind());
    out += ' ';
    if (e.Speaker().empty()) {
        out += '-';
    } else {
        // The '=' keeps a speaker who is really called "-" apart from the mark for none: that one
        // is written "=-".
        out += '=';
        Escape(e.Speaker(), out);
    }
    for (const Error::Value& v : e.Values()) {
        out += ' ';
        if (v.error) {
            out += '{';
            // The nested error is written whole, with its own kind, speaker, values and places, so
            // the reader can rebuild it as an error and not just as text.
            Body(*v.error, out);
            out += '}';
        } else {
            out += '=';
            Escape(v.text, out);
        }
    }
    // Places come after the last value, and ReadBody relies on this order: it refuses a value that
    // follows a place.
    for (const Error::Place& p : e.Places()) {
        out += " @";
        Escape(p.script, out);
        out += ':' + std::to_string(p.line) + ':' + std::to_string(p.column);
    }
}

// Reads one body from `in` at `pos` (past it on success); nested errors at most 8 deep.
std::optional<Error> ReadBody(std::string_view in, size_t& pos, int depth)
{
    // The outermost error is at depth 0. The limit keeps a record with a long run of '{' from
    // using up the stack.
    if (depth > 8) return std::nullopt;
    auto word = [&]() -> std::string_view {
        const size_t start = pos;
        while (pos < in.size() && in[pos] != ' ' && in[pos] != '}') ++pos;
        // May be empty, and leaves pos on the space or '}' that ended the word. Stopping at '}' is
        // what lets a nested body end without a space before it.
        return in.substr(start, pos - start);
    };
    const std::string_view name = word();
    std::optional<ErrorKind> kind;
    for (const KindText& k : kKinds)
        if (name == k.name) kind = k.kind;
    // A name that is not in the table makes the whole record unreadable, even inside a nested
    // error.
    if (!kind) return std::nullopt;
    if (pos >= in.size() || in[pos] != ' ') return std::nullopt;
    ++pos;
    const std::string_view speakerWord = word();
    std::string speaker;
    if (speakerWord != "-") {
        // Tests for emptiness first, since two spaces in a row give an empty word with no first
        // character.
        if (speakerWord.empty() || speakerWord[0] != '=') return std::nullopt;
        const auto s = Unescape(speakerWord.substr(1));
        // A speaker written as a bare "=" is refused, because Body writes "-" when there is none.
        if (!s || s->empty()) return std::nullopt;
        speaker = *s;
    }
    std::vector<Error::Value> values;
    std::vector<Error::Place> places;
    // Each round takes one value or place together with the space before it. The loop ends at the
    // end of the text or at a '}', which the caller then judges: a nested call's caller expects
    // it, while FromRecord refuses it.
    while (pos < in.size() && in[pos] == ' ') {
        ++pos;
        if (pos < in.size() && in[pos] == '{') {
            if (!places.empty()) return std::nullopt;
            ++pos;
            auto nested = ReadBody(in, pos, depth + 1);
            // The nested call stops on its closing brace without taking it, so the brace is
            // checked and passed here.
            if (!nested || pos >= in.size() || in[pos] != '}') return std::nullopt;
            ++pos;
            values.emplace_back(*nested);
            continue;
        }
        const std::string_view w = word();
        if (!w.empty() && w[0] == '=' && places.empty()) {
            auto t = Unescape(w.substr(1));
            if (!t) return std::nullopt;
            values.emplace_back(std::move(*t));
        } else if (!w.empty() && w[0] == '@') {
            const size_t c2 = w.rfind(':');
            const size_t c1 = c2 == std::string_view::npos || c2 == 0 ? std::string_view::npos : w.rfind(':', c2 - 1);
            if (c1 == std::string_view::npos || c1 < 1) return std::nullopt;
            // Starts at 1 to leave out the '@', and is c1 - 1 long to stop before the colon.
            const auto script = Unescape(w.substr(1, c1 - 1));
            int line = 0, column = 0;
            const std::string_view l = w.substr(c1 + 1, c2 - c1 - 1), c = w.substr(c2 + 1);
            // The number must reach the end of its piece, so "12x" is refused. The empty pieces
            // need their own test: from_chars then returns the starting pointer, which is also the
            // end, and would look like success.
            if (!script || std::from_chars(l.data(), l.data() + l.size(), line).ptr != l.data() + l.size() ||
                std::from_chars(c.data(), c.data() + c.size(), column).ptr != c.data() + c.size() || l.empty() ||
                c.empty())
                return std::nullopt;
            places.push_back({*script, line, column});
        } else {
            // Reached by a word with no known first character, by an empty word, and by a text
            // value after a place.
            return std::nullopt;
        }
    }
    // Built in steps, as the code raising an error would do it. Spoken and AtPlace return errors
    // whose text is made anew, so what() includes the speaker and the places read here.
    Error e(*kind, std::move(values));
    if (!speaker.empty()) e = e.Spoken(speaker);
    for (const Error::Place& p : places) e = e.AtPlace(p.script, p.line, p.column);
    return e;
}

// How many values a template refers to (its highest %N).
int ValuesUsed(std::string_view templ)
{
    // Counts by the highest number, not by occurrences: "cannot decode frame %1 of \"%2\": %3"
    // gives 3, a template without %N gives 0.
    int most = 0;
    for (size_t i = 0; i + 1 < templ.size(); ++i)
        if (templ[i] == '%' && templ[i + 1] >= '1' && templ[i + 1] <= '9') most = std::max(most, templ[i + 1] - '0');
    return most;
}

}  // namespace

Error::Error(ErrorKind kind, std::vector<Value> values) : Error(kind, std::move(values), {}, {}) {}

// Plain text becomes the kind Text, whose template is just "%1", so it shows unchanged and can be
// put in a record like the other kinds.
Error::Error(std::string text) : Error(ErrorKind::Text, {Value(std::move(text))}, {}, {}) {}

// The base class is initialised before the members, so English reads the arguments while they are
// still whole; the moves come after it.
Error::Error(ErrorKind kind, std::vector<Value> values, std::string speaker, std::vector<Place> places)
    : std::runtime_error(English(kind, values, speaker, places)),
      kind_(kind),
      values_(std::move(values)),
      speaker_(std::move(speaker)),
      places_(std::move(places))
{
}

Error::~Error() = default;

// Runs before the object's members exist, so it works from its arguments alone.
std::string Error::English(ErrorKind kind, const std::vector<Value>& values, const std::string& speaker,
                           const std::vector<Place>& places)
{
    // A kind given fewer values than its template names (a fault of ours) shows the template's
    // %N rather than reading past them.
    const std::string_view templ = EnglishTemplate(kind);
    std::string body;
    // One pass over the template, copying what is not a usable %N. Inserted values are not scanned
    // again, so a file name that contains "%2" appears just so.
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
            // %1 is the first value, at index 0, so a kind given one value has its %1 replaced and
            // its %2 left standing.
            const size_t at = size_t(templ[i + 1] - '1');
            if (at < values.size()) {
                body += values[at].English();
                // Skips the digit; the loop's own step skips the '%'.
                ++i;
                continue;
            }
        }
        body += templ[i];
    }
    std::string out = speaker.empty() ? body : speaker + ": " + body;
    for (const Place& p : places)
        out += " (" + p.script + ", line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ")";
    return out;
}

// A new speaker goes in front of the one already there: "B" spoken by "A" becomes "A: B", held as
// a single name. The error it is called on keeps its own speaker and text.
Error Error::Spoken(const std::string& speaker) const
{
    return Error(kind_, values_, speaker_.empty() ? speaker : speaker + ": " + speaker_, places_);
}

Error Error::AtPlace(const std::string& script, int line, int column) const
{
    // Copied, since this error stays as it is; the new place goes last, so the first one added
    // stays first in the text and in the record.
    std::vector<Place> places = places_;
    places.push_back({script, line, column});
    return Error(kind_, values_, speaker_, std::move(places));
}

std::string Error::Record() const
{
    std::string out(kRecordStart);
    Body(*this, out);
    return out;
}

// Accepts a record as a whole or gives nothing; there is no partly read error. It checks the
// prefix, then the characters, then the body, then the count of values.
std::optional<Error> Error::FromRecord(std::string_view record)
{
    if (record.substr(0, kRecordStart.size()) != kRecordStart) return std::nullopt;
    // Space is allowed here because it separates words. Bytes from 0x80 up are refused whether
    // char is signed (they are below 0x20) or unsigned (above 0x7e).
    for (const char c : record)
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    size_t pos = kRecordStart.size();
    auto e = ReadBody(record, pos, 0);
    // ReadBody stops at the first thing it cannot continue with, such as a stray '}', so success
    // also requires that it reached the end.
    if (!e || pos != record.size()) return std::nullopt;
    // Exactly the values its template names: a record that says otherwise is not ours.
    if (int(e->Values().size()) != ValuesUsed(EnglishTemplate(e->Kind()))) return std::nullopt;
    return e;
}

// Keeps the kind, values, speaker and places when the exception really is an Error, although it
// was caught by its base class. For others only what() is left, and it becomes the value of a Text
// error.
Error ErrorOf(const std::exception& e)
{
    const auto* kinded = dynamic_cast<const Error*>(&e);
    return kinded ? *kinded : Error(std::string(e.what()));
}

std::string_view EnglishTemplate(ErrorKind kind)
{
    const KindText* k = Find(kind);
    // Empty for a kind without a row: English then has no body to show, and ValuesUsed counts 0.
    return k ? k->english : "";
}

// The name used in records, for a kind as Body writes it. A kind without a row gives empty text,
// which ReadBody does not accept as a name, so a new kind needs its row before its records can be
// read back.
std::string_view ErrorKindName(ErrorKind kind)
{
    const KindText* k = Find(kind);
    return k ? k->name : "";
}

}  // namespace fw
