// The German reasons the windows show for failures the system reports.
#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include "avs/core/env.h"
#include "avs/core/value.h"
#include "base/reasons.h"
#include "support/testutil.h"

namespace {

// Checks the three functions that give failures a German wording, each fed differently.
// SystemReasonText gets bare errno numbers, FileReasonText gets Qt file objects after a real open
// on disk, and GermanEngineText gets whole English messages. The engine messages are tested twice:
// a table fixes the exact German for known texts, then failing scripts run through avs::Env show
// that what the engine really throws is still recognised. That last test relies on the lead-in
// "Meldung ohne Übersetzung", which the table fixes as the answer to an unknown text.
TEST(Reasons, SystemErrorsInGerman)
{
    const struct {
        // The rows use the errno macros, so the test does not depend on the platform's numbering.
        // The last row is a plain number without a text of its own: 0x7fff is 32767, and that
        // decimal number has to appear after "Systemfehler".
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "Datei oder Ordner nicht gefunden"},
        {EACCES, "Zugriff verweigert"},
        {ENOSPC, "Kein Speicherplatz mehr auf dem Gerät"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENOEXEC, "Das Programm kann nicht ausgeführt werden (falsches Format)"},
        {EISDIR, "Das ist ein Ordner"},
        {0x7fff, "Systemfehler 32767"},
    };
    // EXPECT rather than ASSERT, so one wrong wording does not hide the rows after it; the
    // streamed number tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(SystemReasonText(c.err), QString::fromUtf8(c.text)) << c.err;
}

// Qt words a failed open with the system's English text; the reason comes back in German.
TEST(Reasons, FileErrorsInGerman)
{
    fwtest::TempDir dir;
    // This name is never created in the fresh folder, so opening it for reading fails for the one
    // reason expected below.
    QFile missing(QString::fromStdString(dir.file("missing.fwc")));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileReasonText(missing), QStringLiteral("Datei oder Ordner nicht gefunden"));

    // QSaveFile writes to a temporary file beside its target until commit. Opening for writing
    // creates no folders, so with "no/folder" absent the failure comes at open already and its
    // reason can be read there.
    QSaveFile inMissingFolder(QString::fromStdString(dir.file("no/folder/list.fwc")));
    EXPECT_FALSE(inMissingFolder.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileReasonText(inMissingFolder), QStringLiteral("Datei oder Ordner nicht gefunden"));

    // A folder opened for writing fails as well, but the exact sentence is not fixed here. The
    // test only asks for some reason, and for one without the English words listed below.
    QFile folder(QString::fromStdString(dir.path()));
    EXPECT_FALSE(folder.open(QIODevice::WriteOnly));
    const QString reason = FileReasonText(folder);
    EXPECT_FALSE(reason.isEmpty());
    // indexOf gives -1 when the word is absent. The search ignores case, so a sentence starting
    // with "File" or "Error" is caught too. A German reason that happened to contain one of these
    // words would also fail here.
    for (const char* english : {"directory", "file", "denied", "error"})
        EXPECT_EQ(reason.indexOf(QLatin1String(english), 0, Qt::CaseInsensitive), -1) << reason.toStdString();

    QFile fine(QString::fromStdString(dir.file("fine")));
    // ASSERT, because the empty reason expected next only means "no failure" if the open really
    // succeeded.
    ASSERT_TRUE(fine.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileReasonText(fine), QString());
}

// What the engine, the sources, the renderer and the track writers say, kind by kind, and
// what a window shows for it.
TEST(Reasons, EngineFailuresInGerman)
{
    const struct {
        // The complete message goes in, speaker and path included. In the first row "WAVSource: "
        // stays in front, the path moves from straight quotes into German ones, and the system's
        // reason after the last colon is translated on its own.
        const char* english;
        // Compared in full, so values must come through unchanged and in their places: "4.000 s"
        // keeps its decimal point, and "80 frames, not 81" becomes "80 Bilder, nicht 81".
        const char* german;
    } cases[] = {
        // A source that cannot open its file: the system's reason in German.
        {"WAVSource: cannot open \"/m/a b.wav\": No such file or directory",
         "WAVSource: „/m/a b.wav“ kann nicht geöffnet werden: Datei oder Ordner nicht gefunden"},
        // A library's reason without a German form stays, quoted, after the German sentence.
        {"DirectShowSource: cannot read \"/m/x.ts\": Invalid data found when processing input",
         "DirectShowSource: „/m/x.ts“ kann nicht gelesen werden: „Invalid data found when processing input“"},
        {"DirectShowSource: cannot decode frame 17 of \"/m/x.ts\": Decoding failed",
         "DirectShowSource: Bild 17 von „/m/x.ts“ kann nicht dekodiert werden: „Decoding failed“"},
        {"DirectShowSource: cannot open \"/m/x.mkv\": Can't open '/m/x.mkv'",
         "DirectShowSource: „/m/x.mkv“ kann nicht geöffnet werden: FFMS2 kann die Datei nicht öffnen"},
        // The muxer's refusals of what it cannot deliver.
        {"The video /m/u.mkv holds no pictures.", "Das Video /m/u.mkv enthält keine Bilder."},
        {"The track /m/t.wav holds no samples.", "Die Tonspur /m/t.wav enthält keine Samples."},
        {"The track /m/fifo is not a regular file (a FIFO, a device or a folder).",
         "/m/fifo ist keine gewöhnliche Datei (ein FIFO, ein Gerät oder ein Ordner)."},
        {"The track runs 4.000 s and the pictures 2.000 s: more than a second apart (a video cut off, or another film's "
         "track?).",
         "Die Tonspur dauert 4.000 s, die Bilder 2.000 s: mehr als eine Sekunde Unterschied (ein abgeschnittenes Video "
         "oder die Tonspur eines anderen Films?)."},
        {"AviSource: no video track in \"/m/a.avi\"", "AviSource: keine Bildspur in „/m/a.avi“"},
        {"FFMS2 cannot be loaded: libffms2.so.5: cannot open shared object file",
         "FFMS2 kann nicht geladen werden: „libffms2.so.5: cannot open shared object file“"},
        {"the script engine could not be started", "Die Skript-Engine kann nicht gestartet werden"},
        // The frame bridge's own without more from the engine, and the engine's.
        {"no frame", "Kein Bild"},
        {"No frame", "Kein Bild"},
        // A speaker is not taken for the value a kind's text starts with ("%1 has no pictures").
        {"DirectShowSource: \"/m/x.mkv\" has no pictures", "DirectShowSource: „/m/x.mkv“ hat keine Bilder"},
        {"/m/x.mkv has 80 frames, not 81", "/m/x.mkv hat 80 Bilder, nicht 81"},
        // The script: where it failed is kept, in German.
        {"Script error: There is no function named 'Foo'. (m.avs, line 3, column 1)",
         "Skriptfehler: Es gibt keine Funktion namens „Foo“. (m.avs, Zeile 3, Spalte 1)"},
        {"Script error: unterminated string ([script], line 1, column 9)",
         "Skriptfehler: Zeichenkette ohne Ende ([script], Zeile 1, Spalte 9)"},
        {"Import: couldn't open \"/t/temp.avs\"", "Import: „/t/temp.avs“ kann nicht geöffnet werden"},
        {"Evaluate: division by zero", "Evaluate: Division durch null"},
        {"Splice: The audio of the two clips have different samplerates! Use SSRC()/ResampleAudio()",
         "Splice: Der Ton der beiden Clips hat verschiedene Abtastraten! SSRC()/ResampleAudio() verwenden"},
        {"Splice: The number of audio channels doesn't match", "Splice: Die Zahl der Tonkanäle stimmt nicht überein"},
        {"TimeStretch: tempo must be between 10 and 1000 (percent), not 5",
         "TimeStretch: tempo muss zwischen 10 und 1000 (Prozent) liegen, nicht 5"},
        {"BlankClip: fps must be greater than 0", "BlankClip: fps muss größer als 0 sein"},
        // The renderer's and the track writers' own.
        {"The script's result has no audio.", "Das Ergebnis des Skripts hat keinen Ton."},
        {"bepipe: cannot write the output: No space left on device",
         "bepipe: die Ausgabe kann nicht geschrieben werden: Kein Speicherplatz mehr auf dem Gerät"},
        {"Cannot create a file in /out: Permission denied", "In /out kann keine Datei angelegt werden: Zugriff verweigert"},
        {"The output /out/a.wav is a symbolic link to nothing, not a regular file; it is left as it is.",
         "Die Ausgabe /out/a.wav ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, und wird nicht "
         "ersetzt."},
        {"Cannot write /out/a.flac: Read-only file system",
         "/out/a.flac kann nicht geschrieben werden: Das Dateisystem ist nur lesbar"},
        {"Cannot write FLAC to /out/a.flac: Unspecified internal error.",
         "FLAC kann nicht nach /out/a.flac geschrieben werden: „Unspecified internal error.“"},
        {"The audio file /a.wav holds 32-bit integer samples; FLAC stores at most 24 bits, so it cannot hold them "
         "unchanged.",
         "Die Tondatei /a.wav enthält 32-Bit-Ganzzahlen; FLAC speichert höchstens 24 Bit und kann sie nicht unverändert "
         "aufnehmen."},
        {"Cannot open the video /v.mkv: Invalid data found when processing input",
         "Das Video /v.mkv kann nicht geöffnet werden: „Invalid data found when processing input“"},
        {"The FLAC encoder failed: Invalid argument", "Der FLAC-Encoder ist gescheitert: Ungültiges Argument"},
        {"Cannot write the Matroska header: Operation not permitted",
         "Der Kopf der Matroska-Datei kann nicht geschrieben werden: Vorgang nicht zulässig"},
        {"Out of memory.", "Nicht genügend Speicher."},
        {"cancelled", "Abgebrochen"},
        {"The renderer wrote nothing.", "Der Renderer hat nichts geschrieben."},
        // The fingerprints of "Cuts suchen".
        {"cannot open \"/v/a.mkv\": no such file", "„/v/a.mkv“ kann nicht geöffnet werden: Datei nicht gefunden"},
        {"the picture size of \"/v/a.mkv\" changes within the film",
         "die Bildgröße von „/v/a.mkv“ ändert sich innerhalb des Films"},
        // Nothing to say, and a text with no German form: a German lead-in, the text quoted.
        {"", ""},
        {"Something unforeseen", "Meldung ohne Übersetzung: „Something unforeseen“"},
        {"TimeStretch: soundtouch says no", "Meldung ohne Übersetzung: „TimeStretch: soundtouch says no“"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GermanEngineText(QString::fromUtf8(c.english)).toStdString(), c.german) << c.english;
}

// The engine's real texts, raised by scripts that fail: each has a German form, so a
// changed wording in the engine shows here rather than as English in a window.
TEST(Reasons, EveryFailureOfTheEngineHasAGermanForm)
{
    // Has to live until the loop ends, since the scripts below contain paths into this folder.
    fwtest::TempDir dir;
    // Both files exist but hold plain text, so the scripts naming them fail on the content,
    // whereas those naming "missing" files fail on opening.
    fwtest::WriteFile(dir.file("not.wav"), "this is no sound");
    fwtest::WriteFile(dir.file("not.mkv"), "this is no film");
    const std::string d = dir.path();
    // Every entry must make the engine throw; a script that succeeds fails the test below. Entries
    // with "\n" are two-line scripts whose first line only sets up the clip.
    const std::string scripts[] = {
        "WAVSource(\"" + d + "/missing.wav\")",
        "WAVSource(\"" + d + "/not.wav\")",
        "WAVSource(\"" + d + "\")",
        "DirectShowSource(\"" + d + "/not.mkv\")",
        "Import(\"" + d + "/missing.avs\")",
        "Foo()",
        "x = \"abc",
        "BlankClip(length=\"ten\")",
        "1 / 0",
        "BlankClip(fps=0)",
        "BlankClip(length=10) ++ BlankClip(length=10, width=320)",
        "BlankClip(audio_rate=44100) ++ BlankClip(audio_rate=48000)",
        "Tone(type=\"Bang\")",
        "Tone().Trim(0, 10)",
        "AudioDub(Tone(), Tone())",
        "BlankClip().TimeStretch(tempo=5)",
        "BlankClip().ResampleAudio(0)",
        "BlankClip(length=10) ++ Tone()",
        "(1",
        "a = BlankClip(length=10)\nFadeSplice(a, a, a, -1, a, 0, 5)",
        "a = BlankClip(length=10)\nFadeSplice(a, a, Tone(), 10, a, 0, 5)",
        "a = BlankClip(length=10, channels=2)\nFadeSplice(a, a, ConvertToMono(a), 10, a, 0, 5)",
        "AmplifydB(BlankClip(), 1000)",
    };
    for (const std::string& script : scripts) {
        // Declared inside the loop so that it starts empty for each script; it is filled only when
        // an avs::Error arrives.
        std::string english;
        try {
            // A new environment for each script keeps variables such as a from reaching the next
            // one.
            avs::Env env;
            env.Evaluate(script, "m.avs");
        } catch (const avs::Error& e) {
            // Copies the text, because the exception is gone once the handler ends.
            english = e.what();
        }
        // Empty means that nothing was thrown, or an error without text. ASSERT ends the whole
        // test here, so the scripts after this one are not tried.
        ASSERT_FALSE(english.empty()) << script;
        const std::string german = GermanEngineText(QString::fromStdString(english)).toStdString();
        // The word comes from the lead-in for unknown texts. If that lead-in is reworded without
        // it, this check passes for untranslated messages, and so does the next one, since the
        // lead-in alone makes the two texts differ. Change both together. A German sentence that
        // quotes a library's English reason still counts as translated.
        EXPECT_EQ(german.find("Übersetzung"), std::string::npos) << script << "\n" << english;
        // Covers the other way to miss a translation: the English text handed back unchanged,
        // without any lead-in.
        EXPECT_NE(german, english) << script;
    }
}

}  // namespace
