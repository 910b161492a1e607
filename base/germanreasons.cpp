/*
 * Turns errors and plain English messages into German sentences. An error with a kind goes through
 * KnownGerman, which fills that kind's German template with the error's values; a bare text goes
 * through KnownEngineText, which tries script places, system reasons, the English of our own
 * kinds, the engine phrases and a speaker's prefix, in that order. Both recurse, because a reason
 * inside a sentence may itself be an error or a text to translate. Inside, an empty optional means
 * that no German was found: a reason is then quoted within its sentence, while a whole message
 * gets the prefix "Meldung ohne Übersetzung". The compiled patterns are built at first use and
 * only read afterwards.
 */
#include "base/germanreasons.h"

#include <cstring>
#include <cerrno>
#include <algorithm>
#include <optional>
#include <regex>
#include <vector>

namespace fw {
namespace {

// One errno value and its German. The table is searched from the top by number, through the
// symbolic names, so it does not depend on a platform's numbering or on the order of the entries.
struct Reason {
    int err;
    const char* text;
};

// The failures files, folders and started programs meet.
constexpr Reason kReasons[] = {
    {EPERM, "Vorgang nicht zulässig"},
    {ENOENT, "Datei oder Ordner nicht gefunden"},
    {EIO, "Ein- oder Ausgabefehler"},
    {E2BIG, "Die Argumentliste ist zu lang"},
    {ENOEXEC, "Das Programm kann nicht ausgeführt werden (falsches Format)"},
    {ENOMEM, "Nicht genügend Speicher"},
    {EACCES, "Zugriff verweigert"},
    {EBUSY, "Das Gerät oder die Ressource ist belegt"},
    {EEXIST, "Die Datei existiert bereits"},
    {EXDEV, "Verschieben zwischen verschiedenen Dateisystemen ist nicht möglich"},
    {ENODEV, "Gerät nicht gefunden"},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
    {EISDIR, "Das ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Die Programmdatei ist belegt"},
    {EFBIG, "Die Datei ist zu groß"},
    {ENOSPC, "Kein Speicherplatz mehr auf dem Gerät"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {EPIPE, "Die Gegenseite hat die Verbindung geschlossen"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {EDQUOT, "Das Kontingent des Benutzers ist erschöpft"},
    {ESTALE, "Veralteter Verweis auf eine Netzwerkdatei"},
    {EAGAIN, "Die Ressource ist vorübergehend nicht verfügbar"},
    {EINTR, "Der Aufruf wurde unterbrochen"},
};

// The German of every kind of our own errors (base/error.h): %1 to %9 insert a value as it is
// (a nested error: its German), %r1 to %r9 a value that is a reason: a nested error's German,
// or a library's or the system's text in German where there is one (EngineDetail), else
// quoted. One entry per kind; the tests walk every kind and fail for one that is missing.
struct KindGerman {
    // The search key. Entries are found by kind and not by position, so unlike the phrase table
    // further down, this one may be in any order.
    ErrorKind kind;
    // The numbers name positions in the error's value list, so the German may put the values in
    // another order than the English does. A number above the count of values is filled with
    // nothing rather than failing.
    const char* german;
};

// Choosing %N or %rN decides whether a text value is translated. UnsupportedAudioFormat with the
// values {"/a.wav", 6, 48000} simply becomes "... (6 Kanäle, 48000 Hz)", while CannotOpen's %r2
// looks for a German form of the reason. VideoDamaged takes its reason with %2 inside its own
// quotes, so a text from libav stays in its own words there; with %r2 an unknown reason would be
// quoted twice.
constexpr KindGerman kKindGerman[] = {
    {ErrorKind::Text, "%r1"},
    {ErrorKind::LibraryNotLoaded, "%1 kann nicht geladen werden: %r2"},
    {ErrorKind::CannotOpen, "„%1“ kann nicht geöffnet werden: %r2"},
    {ErrorKind::CannotRead, "„%1“ kann nicht gelesen werden: %r2"},
    {ErrorKind::CannotDecode, "„%1“ kann nicht dekodiert werden: %r2"},
    {ErrorKind::CannotSeek, "in „%1“ kann nicht an eine Stelle gesprungen werden: %r2"},
    {ErrorKind::IndexingCancelled, "das Indizieren von „%1“ wurde abgebrochen"},
    {ErrorKind::NotRegularFile, "„%1“ ist keine gewöhnliche Datei"},
    {ErrorKind::NoUsableAudio, "„%1“ hat keinen verwendbaren Ton"},
    {ErrorKind::UnsupportedAudioFormat, "„%1“ hat ein Format, das die Skript-Engine nicht unterstützt (%2 Kanäle, %3 Hz)"},
    {ErrorKind::NoVideo, "„%1“ hat keine Bildspur"},
    {ErrorKind::NoPictures, "„%1“ hat keine Bilder"},
    {ErrorKind::ChangedWhileOpen, "„%1“ hat sich geändert, während die Datei offen war"},
    {ErrorKind::NoTrack, "keine Bild- oder Tonspur in „%1“"},
    {ErrorKind::NoVideoTrack, "keine Bildspur in „%1“"},
    {ErrorKind::NoAudioTrack, "keine Tonspur in „%1“"},
    {ErrorKind::NoPictureNumber, "kein Bild %1 in „%2“"},
    {ErrorKind::CannotOpenVideo, "die Bildspur von „%1“ kann nicht geöffnet werden: %r2"},
    {ErrorKind::CannotReadVideo, "die Bildspur von „%1“ kann nicht gelesen werden: %r2"},
    {ErrorKind::CannotConvertVideo, "die Bildspur von „%1“ kann nicht umgewandelt werden: %r2"},
    {ErrorKind::CannotOpenAudio, "die Tonspur von „%1“ kann nicht geöffnet werden: %r2"},
    {ErrorKind::CannotDecodeAudio, "die Tonspur von „%1“ kann nicht dekodiert werden: %r2"},
    {ErrorKind::CannotDecodeFirstPicture, "das erste Bild von „%1“ kann nicht dekodiert werden: %r2"},
    {ErrorKind::CannotReadPictures, "die Bilder von „%1“ können nicht gelesen werden: %r2"},
    {ErrorKind::CannotDecodeFrame, "Bild %1 von „%2“ kann nicht dekodiert werden: %r3"},
    {ErrorKind::CannotDecodeFrameBare, "Bild %1 von „%2“ kann nicht dekodiert werden"},
    {ErrorKind::DecoderGaveNoPicture, "der Dekoder hat für Bild %1 von „%2“ nichts geliefert"},
    {ErrorKind::UnsupportedSampleFormat, "nicht unterstütztes Sample-Format des Tons in „%1“"},
    {ErrorKind::NothingToOpen, "Ton und Bild sind beide abgeschaltet, es gibt nichts zu öffnen"},
    {ErrorKind::CannotConvertPicture, "ein Bild im Format %1 kann nicht umgewandelt werden"},
    {ErrorKind::NoSuchFile, "Datei nicht gefunden"},
    {ErrorKind::NotAMediaFile, "keine Mediendatei, die FFmpeg lesen kann"},
    {ErrorKind::NoVideoStream, "kein Videostrom"},
    {ErrorKind::NoDecoderForVideo, "kein Dekoder für die Bildspur"},
    {ErrorKind::ContainerUnreadable, "die Datei ist nicht lesbar"},
    {ErrorKind::NoStreamInfo, "keine Angaben zu den Datenströmen"},
    {ErrorKind::StreamGone, "der Datenstrom fehlt"},
    {ErrorKind::NoDecoder, "kein Dekoder"},
    {ErrorKind::DecoderRefuses, "der Dekoder lehnt sie ab"},
    {ErrorKind::OutOfMemory, "Nicht genügend Speicher"},
    {ErrorKind::FrameOutOfBounds, "Ein Bild außerhalb des Films wurde angefordert"},
    {ErrorKind::ClipHasNoAudio, "Der Clip hat keinen Ton."},
    {ErrorKind::UnknownSampleType, "Unbekannter Sample-Typ des Tons."},
    {ErrorKind::NotWritableAsWav, "Dieses Tonformat kann nicht als WAV geschrieben werden."},
    {ErrorKind::TooLongForWav, "Der Ton ist zu lang für eine WAV-Datei."},
    {ErrorKind::ResultNotClip, "Das Ergebnis des Skripts ist kein Clip."},
    {ErrorKind::ResultHasNoAudio, "Das Ergebnis des Skripts hat keinen Ton."},
    {ErrorKind::CannotWriteOutput, "die Ausgabe kann nicht geschrieben werden: %r1"},
    {ErrorKind::CannotWriteFile, "%1 kann nicht geschrieben werden: %r2"},
    {ErrorKind::CannotCreateFileIn, "In %1 kann keine Datei angelegt werden: %r2"},
    {ErrorKind::OutputNotAFile,
     "Die Ausgabe %1 ist keine gewöhnliche Datei (ein Gerät, ein FIFO oder ein Socket) und wird nicht ersetzt."},
    {ErrorKind::OutputDanglingLink,
     "Die Ausgabe %1 ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, und wird nicht ersetzt."},
    {ErrorKind::CannotReadAudioFile, "Die Tondatei %1 kann nicht gelesen werden: %r2"},
    {ErrorKind::CannotReadAudioFileBare, "Die Tondatei kann nicht gelesen werden: %r1"},
    {ErrorKind::TrackNotRegularFile, "%1 ist keine gewöhnliche Datei (ein FIFO, ein Gerät oder ein Ordner)."},
    {ErrorKind::VideoNotRegularFile, "%1 ist keine gewöhnliche Datei (ein FIFO, ein Gerät oder ein Ordner)."},
    {ErrorKind::AudioFileWithoutFormat, "Die Tondatei %1 hat keine Kanäle oder keine Abtastrate."},
    {ErrorKind::AudioFile32BitInteger,
     "Die Tondatei %1 enthält 32-Bit-Ganzzahlen; FLAC speichert höchstens 24 Bit und kann sie nicht unverändert aufnehmen."},
    {ErrorKind::AudioFileNotPcm, "Die Tondatei %1 ist weder PCM noch Gleitkomma; nur diese können als FLAC gespeichert werden."},
    {ErrorKind::OutputIsTheInput, "Die Ausgabe %1 ist die Eingabe selbst."},
    {ErrorKind::OutputIsAnInput, "Die Ausgabe %1 ist eine der Eingaben."},
    {ErrorKind::FlacTooManyChannels, "FLAC fasst höchstens 8 Kanäle; die Spur hat %1."},
    {ErrorKind::FlacCannotHold, "FLAC kann diese Spur nicht aufnehmen (%1 Kanäle bei %2 Hz)."},
    {ErrorKind::CannotWriteFlac, "FLAC kann nicht nach %1 geschrieben werden: %r2"},
    {ErrorKind::CannotFinishFlac, "Die FLAC-Datei %1 kann nicht abgeschlossen werden."},
    {ErrorKind::Cancelled, "Abgebrochen."},
    {ErrorKind::OutOfMemorySentence, "Nicht genügend Speicher."},
    {ErrorKind::NoFlacEncoder, "Diesem FFmpeg fehlt der FLAC-Encoder."},
    {ErrorKind::BadLanguage, "Die Sprache muss aus drei Kleinbuchstaben bestehen (ISO 639-2, etwa deu), nicht „%1“."},
    {ErrorKind::TrackHoldsNoSamples, "Die Tonspur %1 enthält keine Samples."},
    {ErrorKind::VideoDamaged,
     "Das Video %1 kann nicht bis zu seinem Ende gelesen werden (libav: „%2“): es ist beschädigt oder abgeschnitten. Es "
     "wurde nichts geschrieben."},
    {ErrorKind::MatroskaCannotHoldCodec, "Matroska kann den Codec %1 des Videos nicht aufnehmen."},
    {ErrorKind::FileHasNoVideoStream, "Die Datei %1 hat keinen Videostrom."},
    {ErrorKind::VideoHoldsNoPictures, "Das Video %1 enthält keine Bilder."},
    {ErrorKind::LengthsApart,
     "Die Tonspur dauert %1 s, die Bilder %2 s: mehr als eine Sekunde Unterschied (ein abgeschnittenes Video oder die "
     "Tonspur eines anderen Films?)."},
    {ErrorKind::FlacEncoderRefuses, "Der FLAC-Encoder nimmt die Spur nicht an: %r1"},
    {ErrorKind::FlacEncoderFailed, "Der FLAC-Encoder ist gescheitert: %r1"},
    {ErrorKind::OutOfMemoryBecause, "Nicht genügend Speicher: %r1"},
    {ErrorKind::CannotWriteTheOutput, "Die Ausgabe kann nicht geschrieben werden: %r1"},
    {ErrorKind::CannotOpenTheVideo, "Das Video %1 kann nicht geöffnet werden: %r2"},
    {ErrorKind::CannotReadStreams, "Die Datenströme von %1 können nicht gelesen werden: %r2"},
    {ErrorKind::CannotMakeMatroska, "Eine Matroska-Datei kann nicht angelegt werden: %r1"},
    {ErrorKind::CannotCopyStream, "Ein Datenstrom kann nicht kopiert werden: %r1"},
    {ErrorKind::CannotDescribeTrack, "Die Spur kann nicht beschrieben werden: %r1"},
    {ErrorKind::CannotWriteMatroskaHeader, "Der Kopf der Matroska-Datei kann nicht geschrieben werden: %r1"},
    {ErrorKind::CannotReadTheVideo, "Das Video %1 kann nicht gelesen werden: %r2"},
    {ErrorKind::CannotFinishMatroska, "Die Matroska-Datei kann nicht abgeschlossen werden: %r1"},
    {ErrorKind::NothingToPlay, "Das Ergebnis des Skripts ist kein Clip, es gibt nichts abzuspielen."},
    {ErrorKind::PictureNotShowable,
     "Das Bild des Skripts wird vom Skript erzeugt oder verändert (es ist keine unverändert gezeigte Videodatei), "
     "daher kann die Vorschau es nicht zeigen. Die Vorschau spielt Skripte, deren Bild eine unveränderte "
     "Quelldatei ist, etwa Schnittskripte, und Skripte, die nur Ton haben."},
    {ErrorKind::NeitherVideoNorAudio, "Das Ergebnis des Skripts hat weder Bild noch Ton, es gibt nichts abzuspielen."},
    {ErrorKind::PictureSizeChanges, "die Bildgröße von „%1“ ändert sich innerhalb des Films"},
    {ErrorKind::ChangedWhileRead, "„%1“ hat sich geändert, während sie gelesen wurde"},
    {ErrorKind::NoMemoryForPrints, "nicht genügend Speicher für die Fingerabdrücke von „%1“"},
    {ErrorKind::HoldsNoAudio, "„%1“ enthält keinen Ton"},
    {ErrorKind::NoTimeBase, "die Bildraten haben keine Zeitbasis"},
    {ErrorKind::RatesTooFarApart, "die beiden Bildraten liegen für zwei Fassungen eines Films zu weit auseinander"},
    {ErrorKind::NoWavFile, "keine WAV-Datei"},
    {ErrorKind::EngineNotStarted, "Die Skript-Engine kann nicht gestartet werden"},
    {ErrorKind::ConvertGaveNoClip, "ConvertToRGB24 hat keinen Clip ergeben"},
    {ErrorKind::NoFrame, "Kein Bild"},
    {ErrorKind::GrabNoPictures, "%1 hat keine Bilder"},
    {ErrorKind::GrabNoSuchFrame, "%1 hat %2 Bilder, nicht %3"},
    {ErrorKind::UnsafeOutputPath, "Der Pfad der Ausgabedatei enthält \" oder ^: %1"},
    {ErrorKind::RendererWroteNothing, "Der Renderer hat nichts geschrieben."},
    {ErrorKind::CancelledBare, "Abgebrochen"},
    {ErrorKind::UnknownFailure, "unbekannter Fehler"},
    {ErrorKind::MpvCannotCreate, "libmpv kann keinen Player anlegen"},
    {ErrorKind::MpvRefusesOption, "mpv lehnt die Option %1=%2 ab: %r3"},
    {ErrorKind::MpvCannotStart, "mpv kann nicht starten: %r1"},
    {ErrorKind::MpvRefusesAudioTrack, "mpv lehnt die Tonspur ab: %r1"},
    {ErrorKind::MpvRefusesAudioProtocol, "mpv lehnt die Tonquelle ab: %r1"},
    {ErrorKind::MpvCannotLoad, "mpv kann %1 nicht laden: %r2"},
};

// An English text from outside our code and its German form. The English is a regular expression matched against
// the whole text; in the German, %1 to %9 insert a captured part as it is, %r1 to %r9 a
// captured reason in German (EngineDetail). A text with two parts comes before its shorter
// form, which would otherwise swallow the reason ("Cannot write X: why" before "Cannot write X").
struct EnginePhrase {
    // Every unescaped pair of parentheses is a capture and counts towards the numbers used in the
    // German, so literal ones need a backslash. The raw strings use the delimiter ~ because many
    // patterns contain a parenthesis followed by a quote, which would end a plain raw string
    // early.
    const char* english;
    // A number without a capture of that number inserts nothing. A capture may also go unused, as
    // in the FFMS2 entry for a file that does not open, whose German names neither the verb nor
    // the path.
    const char* german;
};

// The first entry that matches wins, so special forms stand before general ones. "expected ',' or
// ')'" has to come before "expected '(.*)'", whose capture would otherwise take everything between
// the outermost quotes, that is ,' or '). Captures here are greedy: "x must be 1, 2 or 3" is split
// at its last " or ", into "1, 2" and "3".
constexpr EnginePhrase kEnginePhrases[] = {
    // The script's language.
    {R"~(Script error: There is no function named '(.*)'\.)~", "Skriptfehler: Es gibt keine Funktion namens „%1“."},
    {R"~(Script error: Invalid arguments to function '(.*)'\.)~", "Skriptfehler: Ungültige Argumente für die Funktion „%1“."},
    {R"~(Script error: unexpected character '(.*)')~", "Skriptfehler: unerwartetes Zeichen „%1“"},
    {R"~(Script error: unterminated comment)~", "Skriptfehler: Kommentar ohne Ende"},
    {R"~(Script error: unterminated string)~", "Skriptfehler: Zeichenkette ohne Ende"},
    {R"~(Script error: invalid number)~", "Skriptfehler: ungültige Zahl"},
    {R"~(Script error: integer constant out of range)~", "Skriptfehler: ganzzahlige Konstante außerhalb des Wertebereichs"},
    {R"~(Script error: expected a hexadecimal number after '\$')~", "Skriptfehler: nach „$“ wird eine Hexadezimalzahl erwartet"},
    {R"~(Script error: expected the end of the line)~", "Skriptfehler: hier wird das Zeilenende erwartet"},
    {R"~(Script error: expected a function name after '\.')~", "Skriptfehler: nach „.“ wird ein Funktionsname erwartet"},
    {R"~(Script error: expected ',' or '\)')~", "Skriptfehler: „,“ oder „)“ erwartet"},
    {R"~(Script error: expected '(.*)')~", "Skriptfehler: „%1“ erwartet"},
    {R"~(Script error: expression nested too deeply)~", "Skriptfehler: Ausdruck zu tief verschachtelt"},
    {R"~(Script error: syntax error at '(.*)')~", "Skriptfehler: Syntaxfehler bei „%1“"},
    {R"~(Script error: unexpected end of the line)~", "Skriptfehler: unerwartetes Zeilenende"},
    {R"~(I don't know what '(.*)' means\.)~", "Unbekannter Name „%1“."},
    {R"~(more than (\d+) nested evaluations \(does a script import or evaluate itself\?\))~",
     "mehr als %1 verschachtelte Auswertungen (importiert oder wertet ein Skript sich selbst aus?)"},
    {R"~(more than (\d+) nested imports \(does a script import itself\?\))~",
     "mehr als %1 verschachtelte Importe (importiert ein Skript sich selbst?)"},
    {R"~((\w+) must be true or false)~", "%1 muss true oder false sein"},
    {R"~(unary '(.*)' needs a number)~", "das einstellige „%1“ braucht eine Zahl"},
    {R"~(operands of '\+\+' must be clips)~", "die Operanden von „++“ müssen Clips sein"},
    {R"~(operands of '\+' must both be numbers, strings or clips)~",
     "die Operanden von „+“ müssen beide Zahlen, Zeichenketten oder Clips sein"},
    {R"~(operands of '(.*)' must be numbers)~", "die Operanden von „%1“ müssen Zahlen sein"},
    {R"~(operands of '(.*)' must be numbers or strings)~", "die Operanden von „%1“ müssen Zahlen oder Zeichenketten sein"},
    {R"~(operands of '(.*)' cannot be compared)~", "die Operanden von „%1“ können nicht verglichen werden"},
    {R"~(division by zero)~", "Division durch null"},
    {R"~(Value is not a clip)~", "Der Wert ist kein Clip"},
    {R"~(Value is not a bool)~", "Der Wert ist kein Wahrheitswert"},
    {R"~(Value is not an int)~", "Der Wert ist keine ganze Zahl"},
    {R"~(Value is not a float)~", "Der Wert ist keine Gleitkommazahl"},
    {R"~(Value is not a string)~", "Der Wert ist keine Zeichenkette"},
    {R"~(Value is not an array)~", "Der Wert ist kein Feld"},
    {R"~(Invalid argument: a clip value without a clip)~", "Ungültiges Argument: ein Clip-Wert ohne Clip"},
    {R"~(Invalid argument: a string value without text)~", "Ungültiges Argument: ein Zeichenkettenwert ohne Text"},
    {R"~(Invalid argument: a malformed array value)~", "Ungültiges Argument: ein fehlerhafter Feldwert"},
    {R"~(Invalid argument: unknown value type)~", "Ungültiges Argument: unbekannter Werttyp"},
    {R"~(Result array too large)~", "Das Ergebnisfeld ist zu groß"},
    {R"~(negative count)~", "negative Anzahl"},
    {R"~(no buffer)~", "kein Puffer"},
    {R"~(Unknown error)~", "Unbekannter Fehler"},
    {R"~(No frame)~", "Kein Bild"},

    // Script files.
    {R"~(couldn't open "(.*)")~", "„%1“ kann nicht geöffnet werden"},
    {R"~(couldn't read "(.*)": (.*))~", "„%1“ kann nicht gelesen werden: %r2"},
    {R"~("(.*)" is not a regular file)~", "„%1“ ist keine gewöhnliche Datei"},
    {R"~("(.*)" is too large for a script \((\d+) bytes, at most (\d+)\))~",
     "„%1“ ist zu groß für ein Skript (%2 Bytes, höchstens %3)"},
    {R"~("(.*)" is too large for a script)~", "„%1“ ist zu groß für ein Skript"},

    // Clips and their arguments.
    {R"~(Clip has no video)~", "Der Clip hat kein Bild"},
    {R"~(no frames)~", "keine Bilder"},
    {R"~(too many frames)~", "zu viele Bilder"},
    {R"~(one clip has video and the other doesn't \(not allowed\))~", "ein Clip hat Bild, der andere nicht (nicht erlaubt)"},
    {R"~(one clip has audio and the other doesn't \(not allowed\))~", "ein Clip hat Ton, der andere nicht (nicht erlaubt)"},
    {R"~(Frame sizes don't match)~", "Die Bildgrößen stimmen nicht überein"},
    {R"~(Video formats don't match)~", "Die Videoformate stimmen nicht überein"},
    {R"~(Video framerate doesn't match)~", "Die Bildraten stimmen nicht überein"},
    {R"~(The number of audio channels doesn't match)~", "Die Zahl der Tonkanäle stimmt nicht überein"},
    {R"~(The audio of the two clips have different samplerates! Use SSRC\(\)/ResampleAudio\(\))~",
     "Der Ton der beiden Clips hat verschiedene Abtastraten! SSRC()/ResampleAudio() verwenden"},
    {R"~((\w+) must be greater than 0)~", "%1 muss größer als 0 sein"},
    {R"~((\w+) must be a positive number)~", "%1 muss eine positive Zahl sein"},
    {R"~((\w+) must be at most (\d+))~", "%1 darf höchstens %2 sein"},
    {R"~((\w+) out of range)~", "%1 außerhalb des Wertebereichs"},
    {R"~(width and height must be at most (\d+))~", "Breite und Höhe dürfen höchstens %1 sein"},
    {R"~(width and height must not be negative)~", "Breite und Höhe dürfen nicht negativ sein"},
    {R"~(at most (\d+) channels are supported)~", "höchstens %1 Kanäle werden unterstützt"},
    {R"~(at most (\d+) Hz are supported)~", "höchstens %1 Hz werden unterstützt"},
    {R"~(at least (\d+) Hz are needed)~", "mindestens %1 Hz werden gebraucht"},
    {R"~((\w+) must be (.*) or (.*))~", "%1 muss %2 oder %3 sein"},
    {R"~(need an audio and a video track)~", "braucht eine Ton- und eine Bildspur"},
    {R"~(Cannot trim if there is no video\.)~", "Ohne Bild kann nicht geschnitten werden."},
    {R"~(frame numbers must not be negative)~", "Bildnummern dürfen nicht negativ sein"},
    {R"~(the gain must be within -100 and 100 dB)~", "die Verstärkung muss zwischen -100 und 100 dB liegen"},
    {R"~(the sources need video, to count their frames)~", "die Quellen brauchen ein Bild, um ihre Bilder zu zählen"},
    {R"~(the sources' audio must have the channels and rate of the splice)~",
     "der Ton der Quellen muss die Kanäle und die Abtastrate der Verbindung haben"},
    {R"~(cannot create the resampler)~", "die Abtastratenwandlung kann nicht angelegt werden"},
    {R"~(the new rate must be within a factor of 256 of the old one)~",
     "die neue Rate muss innerhalb eines Faktors 256 der alten liegen"},
    {R"~((\w+) must be between 10 and 1000 \(percent\), not (.*))~", "%1 muss zwischen 10 und 1000 (Prozent) liegen, nicht %2"},
    {R"~(rate\*pitch/100 and tempo\*100/pitch must each be between 10 and 1000 \(percent\))~",
     "rate*pitch/100 und tempo*100/pitch müssen jeweils zwischen 10 und 1000 (Prozent) liegen"},
    {R"~(Input clip does not have audio\.)~", "Der Eingangsclip hat keinen Ton."},
    {R"~(the audio would be longer than 2\^40 samples \((.*)\))~", "der Ton würde länger als 2^40 Samples (%1)"},
    {R"~(unsupported source colour format)~", "nicht unterstütztes Farbformat der Quelle"},

    // Sources: WAV files, videos through FFMS2 or FFmpeg.
    {R"~(cannot open "(.*)")~", "„%1“ kann nicht geöffnet werden"},
    // FFMS2's own reasons most often met.
    {R"~((Can't|Couldn't|Failed to) open '(.*)')~", "FFMS2 kann die Datei nicht öffnen"},
    {R"~(Couldn't find stream information)~", "FFMS2 findet keine Angaben zu den Datenströmen"},
    {R"~(Video codec not found)~", "Video-Codec nicht gefunden"},
    {R"~(Audio codec not found)~", "Audio-Codec nicht gefunden"},
    {R"~(Could not open video codec\.?)~", "Der Video-Codec kann nicht geöffnet werden"},
    {R"~(Could not open audio codec)~", "Der Audio-Codec kann nicht geöffnet werden"},
    {R"~(Video track contains no frames)~", "Die Bildspur enthält keine Bilder"},
    {R"~(Audio track contains no audio frames)~", "Die Tonspur enthält keinen Ton"},
    {R"~(Audio decoding error)~", "Fehler beim Dekodieren des Tons"},
    {R"~(Out of bounds frame requested)~", "Ein Bild außerhalb des Films wurde angefordert"},
    {R"~(Frame accurate seeking is not possible in this file)~", "In dieser Datei ist bildgenaues Springen nicht möglich"},
    {R"~(Video track is unseekable)~", "In der Bildspur kann nicht gesprungen werden"},
    {R"~(The index does not match the source file)~", "Der Index passt nicht zur Quelldatei"},
    {R"~(No suitable, indexed track found)~", "Keine passende, indizierte Spur gefunden"},
    {R"~([Oo]ut of memory(\.?))~", "Nicht genügend Speicher%1"},
};

// A phrase ready for matching. The German is held as a std::string because FillIn takes one, which
// spares a conversion at each use.
struct CompiledPhrase {
    std::regex english;
    std::string german;
};

// The phrases with their patterns compiled, in the order of kEnginePhrases, which the search
// depends on. The returned reference stays valid until the program's static objects are destroyed.
const std::vector<CompiledPhrase>& EnginePhrases()
{
    // Compiling a std::regex is costly, so it happens once, on the first call. The initialisation
    // of a local static is thread-safe, and later calls only read. A malformed pattern makes
    // std::regex throw here, at the first lookup that gets this far, and not when the program
    // starts.
    static const std::vector<CompiledPhrase> phrases = [] {
        std::vector<CompiledPhrase> out;
        for (const EnginePhrase& p : kEnginePhrases) out.push_back({std::regex(p.english), p.german});
        return out;
    }();
    return phrases;
}

// Declared ahead because the functions are mutually recursive: KnownEngineText fills templates,
// filling a reason calls EngineDetail, and that looks the reason up with KnownEngineText again.
std::optional<std::string> KnownEngineText(const std::string& text);

// The kind's German template, or null when the table has no entry for it, as for Count. Callers
// must test for null before they make a string of it.
const char* GermanTemplateOf(ErrorKind kind)
{
    for (const KindGerman& k : kKindGerman)
        if (k.kind == kind) return k.german;
    return nullptr;
}

// Declared ahead for the second recursion: KnownGerman fills a kind's template, and ReasonDetail
// calls KnownGerman again for each value that is an error of its own.
std::optional<std::string> KnownGerman(const Error& e);

// A reason inside a sentence: the German form when there is one, else the library's own
// text, quoted.
std::string EngineDetail(const std::string& text)
{
    // The optional is tested, not the string in it: an empty reason counts as known and gives an
    // empty string, so no pair of empty quotes appears in the sentence.
    if (const auto known = KnownEngineText(text)) return *known;
    return "„" + text + "“";
}

// The German of a value used as a reason. An unknown reason does not make the surrounding sentence
// unknown: it is quoted in its own language and the rest stays German.
std::string ReasonDetail(const Error::Value& v)
{
    // The pointer tells the two forms of a value apart. A nested error has an empty text, so it
    // must not reach EngineDetail, which would turn it into nothing.
    if (!v.error) return EngineDetail(v.text);
    if (const auto known = KnownGerman(*v.error)) return *known;
    // what() also holds the nested error's speaker and places, so the quoted English is complete.
    return "„" + std::string(v.error->what()) + "“";
}

// Compares directly because the templates contain bytes of umlauts and German quotes, which may be
// negative as a char; std::isdigit is undefined for such values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `german` with its %N and %rN filled from `values` (one-based); `value(i)` gives the i-th.
template <class ValueText, class ReasonText>
std::string FillIn(const std::string& german, ValueText value, ReasonText reason)
{
    // The result is built in one pass over the template and inserted values are not scanned again.
    // A path that itself contains "%1" therefore comes out unchanged.
    std::string out;
    for (size_t i = 0; i < german.size(); ++i) {
        const char c = german[i];
        // A percent sign at the very end, or one not followed by a digit or by r and a digit, is
        // no placeholder and is copied as an ordinary character.
        if (c == '%' && i + 1 < german.size()) {
            const bool isReason = german[i + 1] == 'r';
            // The digit stands one place after the percent sign, or two when an r comes between.
            // For a template ending in "%r" this index equals the length, which is why it is
            // checked again before the character is read.
            const size_t digitAt = i + (isReason ? 2 : 1);
            if (digitAt < german.size() && IsDigit(german[digitAt])) {
                // A single digit is read, so "%12" means value 1 followed by the character 2. Zero
                // gets through as well, and its meaning is left to the callbacks: the whole match
                // for a phrase, nothing for a kind.
                const size_t n = size_t(german[digitAt] - '0');
                out += isReason ? reason(n) : value(n);
                // Moves to the digit, and the loop's own step then goes past it. With "%r2" at
                // index 5, i becomes 7 and the next character looked at is 8.
                i = digitAt;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Fills a phrase from its match. The match holds iterators into the text that was searched, so
// that text must still exist unchanged during the call. A capture that does not exist or took no
// part gives an empty string.
std::string FillIn(const std::string& german, const std::smatch& m)
{
    return FillIn(
        german, [&](size_t n) { return m[n].str(); }, [&](size_t n) { return EngineDetail(m[n].str()); });
}

// Fills a kind's template from the error's values. CannotOpen with "/a.wav" and a nested
// NoSuchFile gives "„/a.wav“ kann nicht geöffnet werden: Datei nicht gefunden". The template must
// not be null, as a std::string is made from it.
std::string FillKind(const char* german, const std::vector<Error::Value>& values)
{
    return FillIn(
        german,
        [&](size_t n) -> std::string {
            // Placeholders count from 1 and the vector from 0. The check lets an error with too
            // few values still give a sentence, with gaps, where indexing alone would read outside
            // the vector.
            if (n < 1 || n > values.size()) return "";
            // A plain text goes in untranslated, but a nested error has no text to insert, so even
            // %N has to go through ReasonDetail for it.
            return values[n - 1].error ? ReasonDetail(values[n - 1]) : values[n - 1].text;
        },
        [&](size_t n) -> std::string { return n < 1 || n > values.size() ? "" : ReasonDetail(values[n - 1]); });
}

// The German of an error with its speaker and places, or nothing when a Text is not recognised or
// the kind has no template. A nested reason without German does not lead to nothing, because
// ReasonDetail quotes it.
std::optional<std::string> KnownGerman(const Error& e)
{
    std::string body;
    // Text does not use its table entry "%r1": filling that would quote an unknown text and hide
    // that it is unknown. Asking KnownEngineText directly lets the caller choose what to do.
    if (e.Kind() == ErrorKind::Text) {
        // A Text without values is looked up as an empty string, which is known and gives an empty
        // body.
        const auto known = KnownEngineText(e.Values().empty() ? std::string() : e.Values()[0].text);
        if (!known) return std::nullopt;
        body = *known;
    } else {
        const char* german = GermanTemplateOf(e.Kind());
        if (!german) return std::nullopt;
        body = FillKind(german, e.Values());
    }
    // Speaker and places are kept apart from the text, so the lookup above works on the bare
    // sentence and they are added afterwards. Spoken by WAVSource and met in x.avs, the result
    // reads "WAVSource: ... (x.avs, Zeile 2, Spalte 5)", with the places in the order they are
    // stored.
    if (!e.Speaker().empty()) body = e.Speaker() + ": " + body;
    for (const Error::Place& p : e.Places())
        body += " (" + p.script + ", Zeile " + std::to_string(p.line) + ", Spalte " + std::to_string(p.column) + ")";
    return body;
}

// The kinds' English templates as patterns, for a text that comes without its kind (the
// English of an older build's program, a text kept as text on its way): each %N a capture as
// short as the rest allows, since a path holds ": " less often than a library's reason does.
// In the order of the kinds, which puts a text with a reason before its shorter form.
struct KindPattern {
    ErrorKind kind;
    std::regex english;
    // Filled in the order in which the placeholders appear in the English. A template with %2
    // before %1 would give {1, 0}, so the captures still land in their proper values.
    std::vector<size_t> valueOfGroup;  // capture group i + 1 is value valueOfGroup[i] (0-based)
    // The highest placeholder number found, not the count of captures; it sets how long the
    // rebuilt value list must be.
    size_t values = 0;
};

const std::vector<KindPattern>& KindPatterns()
{
    // Built once, on the first text that is neither empty, placed in a script nor a system reason.
    // For CannotOpen the pattern is cannot open "(.*?)": (.*?), with the groups {0, 1} and 2
    // values.
    static const std::vector<KindPattern> patterns = [] {
        std::vector<KindPattern> out;
        // Starts at 1 to leave out Text: its one value is the whole message, so its pattern would
        // take every text before the others were tried. The loop relies on the kinds being
        // numbered without gaps up to Count.
        for (uint16_t k = 1; k < uint16_t(ErrorKind::Count); ++k) {
            const std::string_view templ = EnglishTemplate(ErrorKind(k));
            if (templ.empty()) continue;
            KindPattern p{ErrorKind(k), std::regex(), {}, 0};
            // A template that starts with a value ("%1 has no pictures") would take a speaker
            // into it ("DirectShowSource: \"x\" has no pictures"): such a text is left to the
            // speaker's split below, so that the rest finds its own kind.
            std::string re = templ.size() > 1 && templ[0] == '%' ? "(?![A-Za-z_][A-Za-z0-9_]*: )" : "";
            for (size_t i = 0; i < templ.size(); ++i) {
                const char c = templ[i];
                // The English templates know only %1 to %9, without the r form; any other percent
                // sign is matched literally.
                if (c == '%' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
                    const size_t at = size_t(templ[i + 1] - '1');
                    p.valueOfGroup.push_back(at);
                    p.values = std::max(p.values, at + 1);
                    // Although the capture is short by preference, the whole text must match, so
                    // one at the end of a template still reaches to the end. The dot does not
                    // match a line break, so a value that spans lines is not recognised by these
                    // patterns.
                    re += "(.*?)";
                    ++i;
                } else {
                    // Full stops, parentheses and the like in a template are plain characters of
                    // the sentence. Unescaped, a parenthesis would also open a capture and shift
                    // the groups against valueOfGroup.
                    if (std::strchr("\\^$.|?*+()[]{}", c)) re += '\\';
                    re += c;
                }
            }
            p.english = std::regex(re);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return patterns;
}

// The German of a text without a kind, or nothing. The order of the steps matters: a script place
// has to come off first, since the patterns must match to the very end, and the speaker is split
// off last, so that a sentence with a colon of its own is tried whole before it is cut. System
// reasons are compared with std::strerror, whose wording follows the current locale. The recursion
// ends because each call gets a shorter part of the text.
std::optional<std::string> KnownEngineText(const std::string& text)
{
    // Known, not unknown: callers then insert nothing instead of quoting an empty message.
    if (text.empty()) return std::string();
    std::smatch m;
    // Where in a script the engine met it.
    static const std::regex located(R"~(([\s\S]*) \((.+), line (\d+), column (\d+)\))~");
    if (std::regex_match(text, m, located)) {
        if (const auto known = KnownEngineText(m[1].str()))
            return *known + " (" + m[2].str() + ", Zeile " + m[3].str() + ", Spalte " + m[4].str() + ")";
        // Once a place is found, an unknown sentence before it settles the answer. The later steps
        // are not tried on the full text, so the caller can quote the message whole, place
        // included.
        return std::nullopt;
    }
    // The system's reason.
    for (int err = 1; err < 134; ++err)
        if (text == std::strerror(err)) return GermanSystemReason(err);
    // One of our own kinds, given as its English.
    for (const KindPattern& p : KindPatterns()) {
        // The first kind that fits is taken and ends the search, so the order of ErrorKind decides
        // between kinds whose English overlaps.
        if (!std::regex_match(text, m, p.english)) continue;
        // Every value starts as an empty text, so a number that the English template skips still
        // has a valid place in the list.
        std::vector<Error::Value> values(p.values, Error::Value(std::string()));
        // Group 0 is the whole match, hence g + 1. The lookahead that some patterns begin with
        // captures nothing and does not shift the numbers.
        for (size_t g = 0; g < p.valueOfGroup.size(); ++g) values[p.valueOfGroup[g]] = Error::Value(m[g + 1].str());
        // The values are texts here, so a reason is translated through EngineDetail: cannot open
        // "/a.wav": No such file or directory yields "„/a.wav“ kann nicht geöffnet werden: Datei
        // oder Ordner nicht gefunden". The empty fallback keeps a null pointer from reaching
        // FillKind.
        return FillKind(GermanTemplateOf(p.kind) ? GermanTemplateOf(p.kind) : "", values);
    }
    // Reached only when no kind fits. The patterns must cover the whole text, so the phrase for
    // cannot open "..." does not take a sentence that goes on with a reason after the closing
    // quote.
    for (const CompiledPhrase& p : EnginePhrases())
        if (std::regex_match(text, m, p.english)) return FillIn(p.german, m);
    // "Name: rest": the function (or program) that speaks, then its own sentence.
    static const std::regex speaker(R"~(([A-Za-z_][A-Za-z0-9_]*): ([\s\S]*))~");
    // One name is split off per call, so "A: B: text" is handled by two recursions. A name has no
    // spaces, which keeps "Script error: ..." from being read as a speaker. When the rest is
    // unknown the whole text counts as unknown and is not half translated.
    if (std::regex_match(text, m, speaker))
        if (const auto known = KnownEngineText(m[2].str())) return m[1].str() + ": " + *known;
    return std::nullopt;
}

}  // namespace

// The German for an errno value. KnownEngineText uses it too, for texts it has recognised as a
// system reason.
std::string GermanSystemReason(int err)
{
    for (const Reason& r : kReasons)
        if (r.err == err) return r.text;
    // A number outside the table still gives a German text, such as "Systemfehler 200", so the
    // result is not empty and does not show whether there was an entry.
    return "Systemfehler " + std::to_string(err);
}

// Tells a real entry from the numbered fallback of GermanSystemReason, which its returned text
// alone does not.
bool HasGermanSystemReason(int err)
{
    for (const Reason& r : kReasons)
        if (r.err == err) return true;
    return false;
}

// The German of an error, with a marked quotation as the last resort, so a caller needs no check
// of its own.
std::string GermanText(const Error& error)
{
    if (const auto known = KnownGerman(error)) return *known;
    // what() contains the speaker and the places, so the quotation keeps them, in English: an
    // unknown text "foo" spoken by X gives "Meldung ohne Übersetzung: „X: foo“".
    return "Meldung ohne Übersetzung: „" + std::string(error.what()) + "“";
}

// The unfilled template, with its %N and %rN still in it. The view points to a string literal and
// so stays valid for the whole run.
std::string_view GermanTemplate(ErrorKind kind)
{
    const char* german = GermanTemplateOf(kind);
    // A std::string_view must not be made from a null pointer, so a kind without an entry becomes
    // an empty view.
    return german ? german : "";
}

// The counterpart of GermanText for a message that has no error object. An empty message comes
// back empty, without the prefix for untranslated ones.
std::string GermanEngineText(const std::string& english)
{
    if (const auto known = KnownEngineText(english)) return *known;
    return "Meldung ohne Übersetzung: „" + english + "“";
}

}  // namespace fw
