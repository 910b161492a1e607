// Errors that carry their kind: what failed as a kind and its values (paths, numbers,
// reasons), so that the English text (what()) and its German form (base/germanreasons.h) are
// both made from them and neither is read back from the other. Plain C++: the engine, the
// renderer and the player use it as the windows do.
//
// The English of a kind is fixed, byte for byte, by its template (one table in error.cpp):
//   fw::Error(ErrorKind::CannotOpen, {"/a.wav", "No such file or directory"}).what()
//     == "cannot open \"/a.wav\": No such file or directory"
// A value is a text (a path, a number written out, a library's or the system's own reason)
// or another fw::Error (a reason of our own: "no such file", "out of memory").
//
// Two things are added around a kind without changing it: the name of the function or program
// that speaks (Spoken: "WAVSource: cannot open ...") and the places in scripts where the engine
// met it (AtPlace: "... (x.avs, line 2, column 5)", innermost first).
//
// Text that comes from outside our code (a library's message, the engine's script errors,
// whose English is fixed) is ErrorKind::Text: its one value is the text itself.
//
// A process boundary (the renderer's, data/bepipe) carries an error as a record, one line of
// printable text (Record, FromRecord); see programs/bepipe.cpp for where it is written.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Every kind of error our own layers throw. A new kind needs its English template (error.cpp)
// and its German one (germanreasons.cpp); the tests walk every kind up to Count and fail for
// one without either. A text that comes without its kind is matched against the kinds' English
// in this order, so a text with more words comes before a shorter form that would take it.
enum class ErrorKind : uint16_t {
    Text,  // a text from outside our code, kept as it is: {text}

    // Media files, read by decode/ and the script's sources.
    LibraryNotLoaded,        // {library ("FFMS2", "FFmpeg"), reason}
    CannotOpen,              // {path, reason}
    CannotRead,              // {path, reason}
    CannotDecode,            // {path, reason}
    CannotSeek,              // {path, reason}
    IndexingCancelled,       // {path}
    NotRegularFile,          // {path}
    NoUsableAudio,           // {path}
    UnsupportedAudioFormat,  // {path, channels, rate}
    NoVideo,                 // {path}
    NoPictures,              // {path}
    ChangedWhileOpen,        // {path}
    NoTrack,                 // {path}: neither video nor audio
    NoVideoTrack,            // {path}
    NoAudioTrack,            // {path}
    NoPictureNumber,         // {number, path}
    CannotOpenVideo,         // {path, reason}
    CannotReadVideo,         // {path, reason}
    CannotConvertVideo,      // {path, reason}
    CannotOpenAudio,         // {path, reason}
    CannotDecodeAudio,       // {path, reason}
    CannotDecodeFirstPicture,  // {path, reason}
    CannotReadPictures,      // {path, reason}
    CannotDecodeFrame,       // {number, path, reason}
    CannotDecodeFrameBare,   // {number, path}
    DecoderGaveNoPicture,    // {number (counted from 1), path}
    UnsupportedSampleFormat,  // {path}
    NothingToOpen,           // {}: both audio and video switched off
    CannotConvertPicture,    // {format}: FFmpeg's pixel format number
    // Reasons of our own, the values of the kinds above.
    NoSuchFile,              // {}
    NotAMediaFile,           // {}: not a media file FFmpeg can read
    NoVideoStream,           // {}
    NoDecoderForVideo,       // {}
    ContainerUnreadable,     // {}: "cannot read it"
    NoStreamInfo,            // {}
    StreamGone,              // {}
    NoDecoder,               // {}
    DecoderRefuses,          // {}
    OutOfMemory,             // {}: "out of memory"
    FrameOutOfBounds,        // {}: a picture number outside the film, in FFMS2's words

    // The WAV output and the renderer.
    ClipHasNoAudio,          // {}
    UnknownSampleType,       // {}
    NotWritableAsWav,        // {}
    TooLongForWav,           // {}
    ResultNotClip,           // {}
    ResultHasNoAudio,        // {}
    CannotWriteOutput,       // {reason}

    // The track files: reading a track, writing FLAC, adding it to the video (mux/).
    CannotReadAudioFile,     // {path, reason}
    CannotReadAudioFileBare,  // {reason}
    TrackNotRegularFile,     // {path}
    VideoNotRegularFile,     // {path}
    AudioFileWithoutFormat,  // {path}: no channels or no sample rate
    AudioFile32BitInteger,   // {path}
    AudioFileNotPcm,         // {path}
    OutputIsTheInput,        // {path}
    OutputIsAnInput,         // {path}
    FlacTooManyChannels,     // {channels}
    FlacCannotHold,          // {channels, rate}
    CannotWriteFlac,         // {path, reason}
    CannotFinishFlac,        // {path}
    Cancelled,               // {}: "Cancelled."
    OutOfMemorySentence,     // {}: "Out of memory."
    NoFlacEncoder,           // {}
    BadLanguage,             // {language}
    TrackHoldsNoSamples,     // {path}
    VideoDamaged,            // {path, libav's reason}: it cannot be read to its end
    MatroskaCannotHoldCodec,  // {codec}
    FileHasNoVideoStream,    // {path}
    VideoHoldsNoPictures,    // {path}
    LengthsApart,            // {track seconds, picture seconds}
    // The muxer's steps, each with libav's reason.
    FlacEncoderRefuses,      // {reason}
    FlacEncoderFailed,       // {reason}
    OutOfMemoryBecause,      // {reason}
    CannotWriteTheOutput,    // {reason}
    CannotOpenTheVideo,      // {path, reason}
    CannotReadStreams,       // {path, reason}
    CannotMakeMatroska,      // {reason}
    CannotCopyStream,        // {reason}
    CannotDescribeTrack,     // {reason}
    CannotWriteMatroskaHeader,  // {reason}
    CannotReadTheVideo,      // {path, reason}
    CannotFinishMatroska,    // {reason}

    // Writing files (base/atomicfile.h); after the muxer's steps, whose texts they would
    // otherwise take ("Cannot write the output: ..." is not a file called "the output").
    CannotWriteFile,         // {path, reason}
    CannotCreateFileIn,      // {folder, reason}
    OutputNotAFile,          // {path}: a device, a FIFO or a socket, left as it is
    OutputDanglingLink,      // {path}: a symbolic link to nothing, left as it is

    // The preview player.
    NothingToPlay,           // {}: the result is no clip
    PictureNotShowable,      // {}: the picture is made or changed by the script
    NeitherVideoNorAudio,    // {}

    // The cut finder and the sound witness (match/).
    PictureSizeChanges,      // {path}: within the film
    ChangedWhileRead,        // {path}
    NoMemoryForPrints,       // {path}
    HoldsNoAudio,            // {path}
    NoTimeBase,              // {}: the frame rates have none
    RatesTooFarApart,        // {}: for two versions of one film
    NoWavFile,               // {}

    // The windows' frame bridge (frames/); after NoPictures, whose text the grab's would take.
    EngineNotStarted,        // {}
    ConvertGaveNoClip,       // {}
    NoFrame,                 // {}: the engine said nothing more
    GrabNoPictures,          // {path}, unquoted
    GrabNoSuchFrame,         // {path, frames, number (counted from 1)}

    // The renderer client (render/renderer.h) and the track export around it (editor/export.h).
    UnsafeOutputPath,        // {path}: it holds " or ^
    RendererWroteNothing,    // {}
    CancelledBare,           // {}: "cancelled", the renderer's word beside Cancelled's sentence
    UnknownFailure,          // {}: something thrown that is not an exception

    // The preview player's steps with libmpv, each with mpv's reason.
    MpvCannotCreate,         // {}
    MpvRefusesOption,        // {name, value, reason}
    MpvCannotStart,          // {reason}
    MpvRefusesAudioTrack,    // {reason}
    MpvRefusesAudioProtocol,  // {reason}
    MpvCannotLoad,           // {url or path, reason}

    Count
};

class Error : public std::runtime_error {
public:
    struct Value;

    Error(ErrorKind kind, std::vector<Value> values);
    // ErrorKind::Text: `text` from outside our code, kept as it is.
    explicit Error(std::string text);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override;

    // what(): the English text, byte for byte as the kind's template makes it, with the
    // speaker before it and the places after it.

    ErrorKind Kind() const { return kind_; }
    const std::vector<Value>& Values() const { return values_; }
    // "WAVSource" for "WAVSource: cannot open ..."; empty when no one is named. Spoken again,
    // the new name comes first ("A: B: text").
    const std::string& Speaker() const { return speaker_; }
    struct Place {
        std::string script;
        int line = 0;
        int column = 0;
    };
    const std::vector<Place>& Places() const { return places_; }

    // A copy said by `speaker`: "<speaker>: <what()>".
    Error Spoken(const std::string& speaker) const;
    // A copy met at a script's place: "<what()> (<script>, line <line>, column <column>)".
    Error AtPlace(const std::string& script, int line, int column) const;

    // The record of this error: one line of printable ASCII (no line break, every byte outside
    // 0x21..0x7e written as %XX), from which FromRecord makes an equal error. Starts with
    // "fw-error/1 ".
    std::string Record() const;
    // The error a record describes; empty for text that is not a record this build can read
    // (another version's, damaged, a kind this build does not have).
    static std::optional<Error> FromRecord(std::string_view record);

private:
    Error(ErrorKind kind, std::vector<Value> values, std::string speaker, std::vector<Place> places);
    static std::string English(ErrorKind kind, const std::vector<Value>& values, const std::string& speaker,
                               const std::vector<Place>& places);

    ErrorKind kind_;
    std::vector<Value> values_;
    std::string speaker_;
    std::vector<Place> places_;
};

// One value of an error: a text, or an error of its own (a reason of ours).
struct Error::Value {
    Value(std::string t) : text(std::move(t)) {}
    Value(const char* t) : text(t) {}
    Value(int64_t n) : text(std::to_string(n)) {}
    Value(int n) : text(std::to_string(n)) {}
    Value(const Error& e) : error(std::make_shared<const Error>(e)) {}

    // The value's English: the text, or the error's what().
    std::string English() const { return error ? std::string(error->what()) : text; }

    std::string text;
    std::shared_ptr<const Error> error;  // set for a reason of ours; text is then empty
};

// `e` as one of our errors: a copy of it when it is one (its kind, speaker and places kept),
// else its what() as ErrorKind::Text (std::bad_alloc's "std::bad_alloc").
Error ErrorOf(const std::exception& e);

// The English template of `kind`: %1 to %9 stand for its values. Empty for Count and for a
// kind without one (which the tests refuse). Its name in records ("cannot-open") is
// ErrorKindName.
std::string_view EnglishTemplate(ErrorKind kind);
std::string_view ErrorKindName(ErrorKind kind);

}  // namespace fw
