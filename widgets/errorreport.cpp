/*
 * Turns an exception that escapes an event handler into an error report instead of letting it
 * leave the event loop. TApplication::notify catches it, DescribeException extracts message and
 * type, SenderClassName names the window, and FormatErrorReport joins them. ShowErrorReport then
 * passes the text to the installed sink, or to a modal box when there is none.
 * ReportCurrentException takes the same path for code that catches by itself.
 */
#include "widgets/errorreport.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

std::function<void(const QString&)>& ReportSink()
{
    static std::function<void(const QString&)> sink;  // UI thread only
    return sink;
}

// __cxa_demangle returns memory from malloc, which must be released with free, not delete.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

QString FormatErrorReport(const QString& message, const QString& typeName, const QString& senderClass)
{
    // Line feed before carriage return, as the report has always been written.
    return QStringLiteral("Es ist folgender Fehler aufgetreten:") + QStringLiteral("\n\r\n\r") + message +
           QStringLiteral("\n\r") + QStringLiteral("Fehlertyp: ") + typeName + QStringLiteral("\n\r") +
           QStringLiteral("Sender: ") + senderClass;
}

// Reduces a mangled name to the bare class: std::runtime_error becomes runtime_error, and
// a::Box<b::Item> becomes Box. A name that cannot be demangled is returned as it came, and null
// gives an empty string.
QString PlainTypeName(const char* mangled)
{
    if (!mangled) return {};
    int status = 0;
    const std::unique_ptr<char, FreeDeleter> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status));
    if (status != 0 || !demangled) return QString::fromLatin1(mangled);

    // Drop template arguments (they may hold "::" of their own), then the namespaces.
    const QString full = QString::fromLatin1(demangled.get());
    QString flat;
    int depth = 0;
    for (const QChar c : full) {
        if (c == u'<') ++depth;
        else if (c == u'>') depth = depth > 0 ? depth - 1 : 0;
        else if (depth == 0) flat += c;
    }
    const qsizetype colon = flat.lastIndexOf(QStringLiteral("::"));
    return colon >= 0 ? flat.mid(colon + 2) : flat;
}

// Rethrows to learn the type, so e must hold an exception; rethrowing a null pointer is undefined.
FailureInfo DescribeException(const std::exception_ptr& e)
{
    FailureInfo info;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        info.message = QString::fromUtf8(ex.what());
        // typeid on the reference gives the thrown class, not std::exception.
        info.typeName = PlainTypeName(typeid(ex).name());
    } catch (...) {
        // Anything not derived from std::exception has no text to read, so the message stays
        // empty: a thrown int is reported just as type int.
        const std::type_info* t = abi::__cxa_current_exception_type();
        info.typeName = t ? PlainTypeName(t->name()) : QStringLiteral("unknown");
    }
    return info;
}

QString SenderClassName(const QObject* receiver)
{
    if (!receiver) return QStringLiteral("TApplication");
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget) return QString::fromLatin1(receiver->metaObject()->className());
    // A button inside TForm2 is therefore reported as TForm2, not as QPushButton.
    const QWidget* window = widget->window();
    // A pop-up (a menu, a combo box's list) belongs to the window it opened from.
    while (window->windowType() == Qt::Popup && window->parentWidget()) window = window->parentWidget()->window();
    return QString::fromLatin1(window->metaObject()->className());
}

void ShowErrorReport(const QString& text)
{
    const auto sink = ReportSink();  // a copy: the sink may replace itself while it runs
    if (sink) {
        sink(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void SetErrorReportSink(std::function<void(const QString&)> sink) { ReportSink() = std::move(sink); }

// Call it inside a catch block; elsewhere there is no current exception to describe.
void ReportCurrentException(const QObject* sender)
{
    const FailureInfo info = DescribeException(std::current_exception());
    ShowErrorReport(FormatErrorReport(info.message, info.typeName, SenderClassName(sender)));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The receiver may delete itself before it throws; the guard tells.
    const QPointer<QObject> guard(receiver);
    // Read before delivery, because the receiver may be gone by the time the exception is caught.
    const char* className = receiver ? receiver->metaObject()->className() : "TApplication";
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const FailureInfo info = DescribeException(std::current_exception());
        // A surviving receiver is reported by its window, a deleted one by its own class name.
        const QString sender = guard ? SenderClassName(guard.data()) : QString::fromLatin1(className);
        ShowErrorReport(FormatErrorReport(info.message, info.typeName, sender));
        // The event counts as handled, and the event loop goes on.
        return true;
    }
}
