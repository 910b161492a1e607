/*
 * Turns an argument list into a CommandLine and makes its file names absolute. ParseCommandLine
 * walks the arguments once and matches each against a table that pairs an option name with the
 * member it fills; the first error ends the walk. WithAbsoluteFiles takes that result and rewrites
 * just the four file fields, so an error or a help flag passes through unchanged.
 */
#include "app/commandline.h"

CommandLine ParseCommandLine(const QStringList& args)
{
    CommandLine cl;
    const struct {
        const char* name;
        QString CommandLine::*field;
    } options[] = {
        {"--cut-video", &CommandLine::cutVideo},
        {"--cut-audio", &CommandLine::cutAudio},
        {"--uncut-video", &CommandLine::uncutVideo},
        {"--uncut-audio", &CommandLine::uncutAudio},
    };
    // Errors go out in a fresh record, so files and a help flag read before the bad argument are
    // dropped.
    auto fail = [](const QString& why) {
        CommandLine bad;
        bad.error = why;
        return bad;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cl.help = true;
            continue;
        }
        bool known = false;
        for (const auto& o : options) {
            const QString name = QLatin1String(o.name);
            QString value;
            if (a == name) {
                if (i + 1 >= args.size()) return fail(name + QStringLiteral(" needs a file name"));
                // Stepping i here keeps the outer loop from reading the file name as an argument.
                // The next argument is taken whatever it looks like: "--cut-video --cut-audio"
                // names a file "--cut-audio".
                value = args[++i];
            } else if (a.startsWith(name + u'=')) {
                value = a.mid(name.size() + 1);
            } else {
                continue;
            }
            known = true;
            if (value.isEmpty()) return fail(name + QStringLiteral(" needs a file name"));
            // An empty field means "not given yet", which works because empty values were refused
            // just above.
            if (!(cl.*o.field).isEmpty()) return fail(name + QStringLiteral(" given twice"));
            cl.*o.field = value;
            break;
        }
        if (!known) return fail(QStringLiteral("unknown argument: ") + a);
    }
    return cl;
}

namespace {

QString AbsoluteFile(const QString& file, const QString& startDir)
{
    if (file.isEmpty() || file.startsWith(u'/')) return file;
    QString out = startDir;
    while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
    for (const QString& part : file.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        // A start folder of "/" keeps its slash, so "a.wav" becomes "/a.wav" and not "//a.wav".
        if (!out.endsWith(u'/')) out += u'/';
        out += part;
    }
    return out;  // "." alone: the start folder itself
}

}  // namespace

CommandLine WithAbsoluteFiles(CommandLine cl, const QString& startDir)
{
    for (QString CommandLine::*field :
         {&CommandLine::cutVideo, &CommandLine::cutAudio, &CommandLine::uncutVideo, &CommandLine::uncutAudio})
        cl.*field = AbsoluteFile(cl.*field, startDir);
    return cl;
}

QString CommandLineUsage()
{
    return QStringLiteral(
        "usage: framewright [--cut-video FILE] [--cut-audio FILE] [--uncut-video FILE] [--uncut-audio FILE]\n"
        "Starts Framewright; each given file is loaded into its slot of the input window as if\n"
        "chosen with the slot's button.\n");
}
