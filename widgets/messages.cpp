#include "widgets/messages.h"

#include <cstdio>

namespace {

std::function<void(const QString&)>& Sink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

}  // namespace

void ShowPlainMessage(const QString& text)
{
    // A copy, so a sink that replaces itself while showing stays alive until it returns.
    const auto sink = Sink();
    if (sink) {
        sink(text);
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void SetPlainMessageSink(std::function<void(const QString&)> sink) { Sink() = std::move(sink); }
