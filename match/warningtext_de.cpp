// The editor's German explanations of a proposal's warnings; the command line keeps the
// English ones of propose.cpp. Same facts, same frame numbers.
#include <cmath>
#include <cstdlib>

#include "match/entrynotes.h"
#include "match/propose.h"

namespace fw::match {

namespace {

// Both ends are inclusive, and a span of one frame prints a single number: 120 to 120 gives "120",
// 120 to 131 gives "120-131".
std::string Range(const ProposalWarning& w)
{
    return w.first == w.last ? std::to_string(w.first) : std::to_string(w.first) + "-" + std::to_string(w.last);
}

// Seconds as the editor shows numbers: a decimal comma.
std::string Seconds(int64_t frames, double fps)
{
    // SecondsText decides the digits and the rounding; only the separator is swapped afterwards,
    // so the figure itself cannot drift from what that function gives.
    std::string s = SecondsText(frames, fps);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

}  // namespace

// The kind decides how the other fields are read: `first` alone or the span `first` to `last`
// locates the warning, and `frames` is a plain count for Backwards but a signed distance for the
// sound and contradiction kinds. `cutFps` only turns span lengths into seconds, so it matters just
// to the kinds that print a duration.
std::string WarningTextGerman(const ProposalWarning& w, double cutFps)
{
    // Widened to 64 bits before subtracting, so that the length of a very wide span does not
    // overflow. The 1 counts the last frame too: 100 to 124 is 25 frames, which is one second at
    // 25 fps.
    const int64_t n = int64_t(w.last) - w.first + 1;
    const std::string frames = w.first == w.last ? "Cut-Bild " + Range(w) : "Cut-Bilder " + Range(w);
    switch (w.kind) {
    case ProposalWarning::CutOnly:
        return "Warnung: " + frames + " (" + Seconds(n, cutFps) +
               " s) zeigen Material, das die ungeschnittene Fassung nicht hat; eine Cutliste kann es nicht einordnen.";
    case ProposalWarning::Unmatched:
        return "Warnung: " + frames + " (" + Seconds(n, cutFps) +
               " s) passen zu keinem ungeschnittenen Bild; bitte prüfen.";
    // Only the start is named here, and `frames` is printed as it stands because it counts
    // repeated uncut frames and has no direction.
    case ProposalWarning::Backwards:
        return "Warnung: Ab Cut-Bild " + std::to_string(w.first) + " zeigt die geschnittene Fassung " +
               std::to_string(w.frames) + " ungeschnittene Bilder noch einmal; das kann eine Cutliste nicht ausdrücken.";
    case ProposalWarning::NoSyncPicture:
        return "Warnung: " + frames + " sind zu kurz für ein Sync-Paar nach ihrem Schnitt; dafür gibt es keinen Eintrag.";
    case ProposalWarning::StillSync:
        return "Hinweis: " + frames +
               " sind Standbild oder Blende; das Sync-Paar zeigt dasselbe Bild, nur die Ränder des Abschnitts legen ihn"
               " fest. Bitte den Eintrag prüfen.";
    case ProposalWarning::WeakSync:
        return "Hinweis: Das Sync-Bild bei Cut-Bild " + std::to_string(w.first) +
               " hebt sich kaum von seinen Nachbarn ab. Bitte den Eintrag prüfen.";
    // The sign of `frames` becomes a word and its size the number, so no minus sign reaches the
    // reader. The noun follows the size in the dative: -1 reads "1 Bild früher", 3 reads "3
    // Bildern später".
    case ProposalWarning::SoundSync:
        return "Hinweis: Der Eintrag bei Cut-Bild " + std::to_string(w.first) +
               " nimmt seinen Versatz vom Ton; die Bilder dort unterscheiden benachbarte Bilder kaum (sie neigen zu " +
               std::to_string(std::abs(w.frames)) + (std::abs(w.frames) == 1 ? " Bild " : " Bildern ") +
               (w.frames > 0 ? "später" : "früher") + ").";
    // As with the other signed kinds, a positive `frames` means later uncut material than the
    // entry names: 5 reads "5 Bilder später".
    case ProposalWarning::SoundContradicts:
        return "Warnung: Der Ton von " + frames + " passt zur ungeschnittenen Tonspur " + std::to_string(std::abs(w.frames)) +
               (w.frames > 0 ? " Bilder später" : " Bilder früher") +
               ", als ihr Eintrag sagt, und kein Bild dort widerspricht; dort fehlt Material (oder es ist doppelt), das"
               " kein Eintrag einordnet.";
    case ProposalWarning::SoundDisagrees:
        return "Warnung: Die Bilder von " + frames + " passen zu ungeschnittenen Bildern " +
               std::to_string(std::abs(w.frames)) + (w.frames > 0 ? " Bilder später" : " Bilder früher") +
               ", als der Ton sagt. Bitte den Eintrag prüfen.";
    case ProposalWarning::SameNumbers:
        return "Hinweis: Beim Eintrag bei Cut-Bild " + std::to_string(w.first) +
               " ist CutSync gleich UncutSync; \"Cut einfügen\" würde ihn ablehnen, Datei und Skript nehmen ihn.";
    case ProposalWarning::Contradicted:
        return "Warnung: " + frames + " passen zu ungeschnittenen Bildern " + std::to_string(std::abs(w.frames)) +
               (w.frames > 0 ? " Bilder später" : " Bilder früher") +
               ", als ihr Eintrag sagt; dort fehlt Material (oder es ist doppelt), das kein Eintrag einordnet.";
    case ProposalWarning::Unsupported:
        return "Warnung: Kein Bild von " + frames +
               " legt ihren Versatz fest (Standbild, flache Fläche oder Blende); ihr Eintrag ist geraten.";
    // The one kind whose severity is not fixed: LeavesMaterialUnplaced raises the same sentence
    // from a hint to a warning.
    case ProposalWarning::UnsureCut:
        return std::string(LeavesMaterialUnplaced(w) ? "Warnung: " : "Hinweis: ") +
               "Der Schnitt kann überall in " + frames + " liegen (" + Seconds(n, cutFps) +
               " s Standbild, flache Fläche oder Blende). Bitte den Eintrag prüfen.";
    }
    // Reached only by a kind without a case above. The switch has no default, so compilers that
    // check enum switches can point out a new kind that still lacks its German text.
    return "Warnung: unbekannt";
}

std::string ConfidenceSummaryGerman(const VideoProposal& run)
{
    // The 0,5 is wording only; nothing in this function compares a confidence with it, so a
    // changed limit has to be edited here by hand.
    std::string text = "Sicherheit der Einträge (0 bis 1; unter 0,5 bitte genau prüfen):";
    const std::vector<ProposedEntry>& entries = run.proposal.entries;
    for (size_t k = 0; k < entries.size(); ++k) {
        const ProposedEntry& e = entries[k];
        // Worded as the notes beside the editor's list word them.
        text += "\nCut " + std::to_string(e.cut) + " [CutSync: " + std::to_string(e.cutSync) +
                " = UncutSync: " + std::to_string(e.uncutSync) + "]: " + ConfidenceGerman(e.confidence);
        // `heard` runs parallel to `entries` by index and may be shorter: with three entries and
        // no sound verdicts, the three lines simply end after their confidence.
        if (k < run.heard.size()) text += ", " + VerdictGerman(run.heard[k]);
    }
    return text;
}

}  // namespace fw::match
