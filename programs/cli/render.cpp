// framewright-cli render --script "EXPRESSION" -o OUT.wav
#include "programs/cli/commands.h"

#include <QString>

#include <iostream>

#include "media/renderer.h"

int CmdRender(const Args& args)
{
    std::string expression, output;
    bool haveScript = false, haveOutput = false, bad = false;
    for (size_t i = 0; i < args.size() && !bad; ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) bad = true;
        else if (a == "--script" && !haveScript) expression = args[++i], haveScript = true;
        else if (a == "-o" && !haveOutput) output = args[++i], haveOutput = true;
        else bad = true;
    }
    if (bad || !haveScript || !haveOutput || output.empty()) {
        std::cerr << "usage: framewright-cli render --script \"EXPRESSION\" -o OUT.wav   (^ stands for \")\n";
        return 2;
    }
    const QString out = QString::fromStdString(output);
    if (!IsScriptSafePath(out)) {
        std::cerr << "render: the output path contains \" or ^: " << output << "\n";
        return 2;
    }

    QString error;
    if (!RunRenderer(QString::fromStdString(expression), out, {}, &error)) {
        std::cerr << error.toStdString() << "\n";
        return 1;
    }
    return 0;
}
