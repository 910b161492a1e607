/*
 * Plans how the cut track and pieces of the uncut track are strung together on a tick time base,
 * and writes that plan as an AviSynth script. PlanMerge stamps the frame rates into the list,
 * checks the inputs and computes the pieces; MergeScriptBody turns them into lines,
 * MergeScriptText adds header and encoding, and WriteMergeScript stores the bytes, each calling
 * the one before. Ticks are computed in 64 bits and pass through Fit on their way into the script,
 * while CutTick and SyncOffset wrap instead.
 */
#include "editor/mergescript.h"

#include <QDate>
#include <QFile>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "editor/filelayer.h"

namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// Going through unsigned types reduces the value modulo 2^32: 2147483648 becomes -2147483648.
int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Nearest integer of a finite value within the 64-bit range, ties to even.
int64_t RoundToInt64(long double v) { return int64_t(std::nearbyint(v)); }

const QString& ScriptRefused()
{
    static const QString text = QStringLiteral("Das Skript kann nicht geschrieben werden: ");
    return text;
}

// The value as a signed 32-bit script number, or the error that names it.
int32_t Fit(int64_t v, const QString& what)
{
    if (v < kMin32 || v > kMax32)
        throw EFwError(ScriptRefused() + what + QStringLiteral(" ergibt ") + QString::number(v) +
                       QStringLiteral(" Ticks und liegt außerhalb des Zahlenbereichs des Skripts "
                                      "(-2147483648 bis 2147483647 Ticks, bei ") +
                       QString::number(TickRate) +
                       QStringLiteral(" Ticks pro Sekunde etwa 7 h 57 min). Das Video ist zu lang oder eine "
                                      "Framenummer zu groß."));
    return int32_t(v);
}

// Has to run before positions are computed: RoundedTicksPerFrame answers an unusable rate with 0,
// which would put every cut at tick 0 instead of failing.
void CheckTimeBase(double fps, const QString& which)
{
    if (!ValidTimeBase(fps))
        throw EFwError(ScriptRefused() + QStringLiteral("Die Bildrate ") + QString::number(fps) +
                       QStringLiteral(" des ") + which +
                       QStringLiteral(" Videos ergibt keine gültige Zeitbasis (gerundet auf "
                                      "Tausendstel ist sie 0)."));
}

// Paths go between the script's quotes unescaped, so a quote would end the string early and a line
// break would split the line.
void CheckPath(const QString& path)
{
    if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        throw EFwError(ScriptRefused() + QStringLiteral("Der Pfad ") + path +
                       QStringLiteral(" enthält ein Anführungszeichen oder einen Zeilenumbruch und "
                                      "kann nicht zwischen den Anführungszeichen des Skripts stehen."));
}

// The extension of the file name (from its last dot, dot included), lower case.
QString NameExtension(const QString& path)
{
    // Cutting at the last slash first keeps a dot in a folder name from counting: "/a.b/film" has
    // no extension.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Qt's long time format ends in the time zone, which the script's header leaves out:
// drop every unquoted 't' run and the spaces it leaves.
QString TimeFormatWithoutZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // Quotes are copied along, so quoted text stays literal when the time is formatted.
        // "h:mm:ss AP t" becomes "h:mm:ss AP".
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.simplified();
}

QString Num(int32_t v) { return QString::number(v); }

// Decibels with two decimals and a point, whatever the locale: "6.02", "-3.50".
QString GainText(double db) { return QString::number(db, 'f', 2); }

}  // namespace

double RoundedRate(double fps)
{
    const long double thousandth = 0.001;  // the double nearest to one thousandth
    return double(std::nearbyint(static_cast<long double>(fps) / thousandth) * thousandth);
}

bool ValidTimeBase(double fps)
{
    const double rate = RoundedRate(fps);
    return std::isfinite(rate) && rate != 0.0;
}

long double TicksPerFrame(double fps)
{
    // A rate that rounds to 0 would divide by zero here, so the two callers below test
    // ValidTimeBase first.
    return static_cast<long double>(TickRate) / static_cast<long double>(RoundedRate(fps));
}

int64_t RoundedTicksPerFrame(double fps)
{
    // Rates down to 0.0005 give at most 74925000 ticks per frame.
    return ValidTimeBase(fps) ? RoundToInt64(TicksPerFrame(fps)) : 0;
}

// Lengths round the product once, whereas cut and sync positions multiply a factor that is already
// rounded. At 24 fps 1000 frames last 3121875 ticks here, but a position 1000 frames in is
// 3122000, so the two are not interchangeable.
int64_t TrackLengthTicks(double fps, int32_t frameCount)
{
    // At most 74925000 * 2^31 in magnitude: well within 64 bits.
    return ValidTimeBase(fps) ? RoundToInt64(TicksPerFrame(fps) * static_cast<long double>(frameCount)) : 0;
}

namespace {

// Cut counts from 1: Cut 1 is tick 0, and Cut 100 at 24 fps is 3122 * 99 = 309078.
int64_t CutTickExact(const TSchnitt& e) { return RoundedTicksPerFrame(e.CutFps) * (int64_t(e.Cut) - 1); }

}  // namespace

int32_t CutTick(const TSchnitt& e) { return Wrap32(CutTickExact(e)); }

// UncutSync 150 against CutSync 100, both at 24 fps, gives 3122 * 50 = 156100.
int32_t SyncOffset(const TSchnitt& e)
{
    return Wrap32(RoundedTicksPerFrame(e.UncutFps) * int64_t(e.UncutSync) -
                  RoundedTicksPerFrame(e.CutFps) * int64_t(e.CutSync));
}

QString MergeScriptHeader(const QLocale& locale)
{
    const QDate date = QDate::currentDate();
    const QTime time = QTime::currentTime();
    return QStringLiteral("# Erstellt vom Framewright am: ") +
           locale.toString(date, QLocale::ShortFormat) + QStringLiteral(" / ") +
           locale.toString(time, TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

MergePlan PlanMerge(const TVideo& cut, const TVideo& uncut, CutList& list)
{
    const int n = list.count();
    for (int k = 0; k < n; ++k) {
        // Stamping comes before the checks, so the list carries the new rates even when planning
        // throws. The tick loop further down takes its factors from these fields.
        list.at(k).CutFps = cut.Fps;
        list.at(k).UncutFps = uncut.Fps;
    }

    CheckTimeBase(cut.Fps, QStringLiteral("geschnittenen"));
    CheckTimeBase(uncut.Fps, QStringLiteral("ungeschnittenen"));
    CheckPath(cut.AudioFile);
    CheckPath(uncut.AudioFile);
    CheckPath(uncut.VideoFile);

    // Every number is formed exactly in 64 bits and must fit the script's signed 32 bits.
    MergePlan plan;
    plan.cutLength =
        Fit(TrackLengthTicks(cut.Fps, cut.FrameCount), QStringLiteral("Die Länge des geschnittenen Videos"));
    plan.uncutLength =
        Fit(TrackLengthTicks(uncut.Fps, uncut.FrameCount), QStringLiteral("Die Länge des ungeschnittenen Videos"));
    const int32_t shorterLength = std::min(plan.cutLength, plan.uncutLength);

    std::vector<int32_t> tick(static_cast<size_t>(n)), offset(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const TSchnitt& e = list.at(k);
        const QString name = QStringLiteral("Bei ") + CutCaption(e) + QStringLiteral(" ");
        const int64_t cutFactor = RoundedTicksPerFrame(e.CutFps);
        const int64_t uncutFactor = RoundedTicksPerFrame(e.UncutFps);
        // Each intermediate value is fitted by itself, so the error names the entry and the
        // quantity at fault. Widening to 64 bits first keeps the subtraction and the products from
        // overflowing.
        const int32_t cutIndex = Fit(int64_t(e.Cut) - 1, name + QStringLiteral("die Framenummer des Cuts"));
        tick[size_t(k)] = Fit(cutFactor * cutIndex, name + QStringLiteral("die Position des Cuts"));
        const int32_t uncutAt = Fit(uncutFactor * e.UncutSync, name + QStringLiteral("die Position von UncutSync"));
        const int32_t cutAt = Fit(cutFactor * e.CutSync, name + QStringLiteral("die Position von CutSync"));
        offset[size_t(k)] = Fit(int64_t(uncutAt) - cutAt, name + QStringLiteral("der Versatz"));
    }

    const QString rangeName = QStringLiteral("Ein Trim-Bereich");
    auto sum = [&](int64_t v) { return Fit(v, rangeName); };
    auto piece = [&](bool fromUncut, int32_t first, int32_t last, int64_t parallel) {
        plan.pieces.push_back({fromUncut, first, last, fromUncut ? 0 : parallel});
    };

    // end is exclusive: the tick of the next cut, or the shorter track's length for the last cut
    // piece.
    int32_t end = n >= 2 ? tick[1] : shorterLength;
    if (n == 0) {
        piece(false, 0, sum(int64_t(end) - 1), 0);
    } else if (tick[0] == 0 && offset[0] > 0) {
        // The first entry sits on the cut track's first frame and the uncut audio is ahead, so the
        // uncut opening goes in front: offset 156100 gives uncut 0..156099, then cut from 0.
        piece(true, 0, sum(int64_t(offset[0]) - 1), 0);
        piece(false, 0, sum(int64_t(end) - 1), offset[0]);
    } else {
        // Starting the cut track at -offset pairs it with uncut tick 0: offset -3122 starts it at
        // 3122 with parallel 0. Beyond the test for zero above, the first entry's own tick is not
        // used.
        const int32_t first = sum(-int64_t(offset[0]));
        piece(false, first, sum(int64_t(end) - 1), int64_t(first) + offset[0]);
    }

    // Where the offset grows from one entry to the next, the growth is the length of what the cut
    // version lacks, and that stretch is inserted at the cut. Tick 10000 with offsets 500 and 800
    // gives uncut 10500..10799, then cut from 10000 with parallel 10800. Each piece then starts in
    // the merged track at its own uncut tick, which keeps the result in step with the uncut video.
    for (int k = 1; k < n; ++k) {
        const size_t i = size_t(k);
        const int32_t uncutFrom = sum(int64_t(tick[i]) + offset[i - 1]);
        const int32_t uncutTo = sum(int64_t(sum(int64_t(tick[i]) + offset[i])) - 1);
        piece(true, uncutFrom, uncutTo, 0);
        end = k == n - 1 ? shorterLength : tick[i + 1];
        piece(false, tick[i], sum(int64_t(end) - 1), int64_t(tick[i]) + offset[i]);
    }

    // Appends the rest of the uncut track, shifted by the last offset: end 90000, offset 800 and
    // uncutLength 100000 give uncut 90800..99999.
    if (end < plan.uncutLength) {
        const int64_t from = n >= 1 ? int64_t(end) + offset[size_t(n - 1)] : int64_t(end);
        piece(true, sum(from), sum(int64_t(plan.uncutLength) - 1), 0);
    }
    return plan;
}

QStringList MergeScriptBody(const TVideo& cut, const TVideo& uncut, CutList& list, const MergeOptions& options)
{
    const MergePlan plan = PlanMerge(cut, uncut, list);
    if (options.crossfadeMs < 0 || options.crossfadeMs > kMaxCrossfadeMs)
        throw EFwError(QStringLiteral("Die Überblendung muss zwischen 0 und ") + Num(kMaxCrossfadeMs) +
                       QStringLiteral(" ms liegen."));
    // NaN compares false with everything and would slip past the range test, hence the separate
    // test for finiteness.
    if (!std::isfinite(options.uncutGainDb) || std::fabs(options.uncutGainDb) > kMaxGainDb)
        throw EFwError(QStringLiteral("Die Lautstärkeanpassung muss zwischen -") + Num(int32_t(kMaxGainDb)) +
                       QStringLiteral(" und ") + Num(int32_t(kMaxGainDb)) + QStringLiteral(" dB liegen."));
    // Dividing by 2000 turns milliseconds into seconds and halves them for one side. 1 ms still
    // gives 37 ticks, so half is 0 for crossfadeMs 0 alone, which the choice of the splice line
    // relies on.
    const auto half = int32_t(std::lround(double(options.crossfadeMs) * TickRate / 2000.0));

    QStringList lines;
    lines << QString();
    const QString blankRate = QStringLiteral(", fps=") + Num(TickRate) + QStringLiteral("), ");
    // A BlankClip of TickRate frames per second has one frame per tick, so Trim takes tick numbers
    // as frame numbers and cuts the dubbed audio with them.
    lines << QStringLiteral("cut=AudioDub(BlankClip(length=") + Num(plan.cutLength) + blankRate +
                 QStringLiteral("WAVSource(\"") + cut.AudioFile + QStringLiteral("\"))");
    const QString uncutSource = QStringLiteral("WAVSource(\"") + uncut.AudioFile + QStringLiteral("\")");
    // The gain is part of the definition of uncut, so it also reaches the neighbouring material
    // that FadeSplice takes from that source.
    lines << QStringLiteral("uncut=AudioDub(BlankClip(length=") + Num(plan.uncutLength) + blankRate +
                 (options.uncutGainDb == 0.0 ? uncutSource
                                             : QStringLiteral("AmplifydB(") + uncutSource + QStringLiteral(", ") +
                                                   GainText(options.uncutGainDb) + QLatin1Char(')')) +
                 QLatin1Char(')');

    // A piece after the first: spliced plainly, or crossfaded with the piece before.
    const MergePiece* prev = nullptr;
    for (const MergePiece& p : plan.pieces) {
        // Has to match the variable names that the two source lines above assign in the script.
        const QLatin1String source(p.uncut ? "uncut" : "cut");
        const QString trim = QStringLiteral("Trim(") + source + QStringLiteral(", ") + Num(p.first) + QStringLiteral(", ") +
                             Num(p.last) + QLatin1Char(')');
        if (!prev)
            lines << QStringLiteral("clip=") + trim;
        else if (half == 0)
            lines << QStringLiteral("clip=clip+") + trim;
        else
            lines << QStringLiteral("clip=FadeSplice(clip, ") + trim + QStringLiteral(", ") +
                         QLatin1String(prev->uncut ? "uncut" : "cut") + QStringLiteral(", ") +
                         Num(Fit(int64_t(prev->last) + 1, QStringLiteral("Ein Trim-Bereich"))) + QStringLiteral(", ") +
                         source + QStringLiteral(", ") + Num(p.first) + QStringLiteral(", ") + Num(half) + QLatin1Char(')');
        prev = &p;
    }

    // The last line assigns nothing, and AviSynth takes such a closing expression as the script's
    // result.
    const bool avi = NameExtension(uncut.VideoFile) == QLatin1String(".avi");
    lines << (avi ? QStringLiteral("AudioDub(AviSource(\"") : QStringLiteral("AudioDub(DirectShowSource(\"")) +
                 uncut.VideoFile + QStringLiteral("\"), clip)");
    return lines;
}

QByteArray MergeScriptText(const TVideo& cut, const TVideo& uncut, CutList& list, const MergeOptions& options)
{
    QStringList lines = MergeScriptBody(cut, uncut, list, options);
    lines.prepend(MergeScriptHeader());
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    return text.toLocal8Bit();
}

void WriteMergeScript(const QString& path, const TVideo& cut, const TVideo& uncut, CutList& list,
                      const MergeOptions& options)
{
    // The text is complete before the file layer is called, so a refused script leaves the path
    // untouched.
    const QByteArray bytes = MergeScriptText(cut, uncut, list, options);
    ThrowIfNotWritten(path, fw::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(),
                                                    size_t(bytes.size())));
}
