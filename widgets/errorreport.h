// The error report: the one box in which every exception that escapes an event handler, a
// timer or a menu command is shown, in any window and while modal windows are open. After
// the report the event loop goes on; what the failed handler had changed stays changed.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>

class QObject;

// The report's text: "Es ist folgender Fehler aufgetreten:", LF CR LF CR, the message
// unchanged, LF CR, "Fehlertyp: " + typeName, LF CR, "Sender: " + senderClass. No line break
// follows. An empty message gives the header, LF CR LF CR, then LF CR "Fehlertyp: ...".
QString FormatErrorReport(const QString& message, const QString& typeName, const QString& senderClass);

// The plain name of a type as the compiler spells it mangled: demangled, template arguments
// and namespaces dropped ("N3foo3BarE" -> "Bar", "St13runtime_error" -> "runtime_error").
// A name that cannot be demangled is returned as given.
QString PlainTypeName(const char* mangled);

// Message text and plain type name of an exception: what() and the dynamic type for a
// std::exception, an empty message and the thrown type otherwise.
struct FailureInfo {
    QString message;
    QString typeName;
};
FailureInfo DescribeException(const std::exception_ptr& e);

// The class name the report names as the sender of a failure raised while `receiver`
// handled an event. For a widget it is the window that holds it (a pop-up menu counts as
// part of the window it drops from), since the handlers are the windows' own; for any other
// object (a timer, an action, the application) it is that object's own class.
QString SenderClassName(const QObject* receiver);

// Shows the report: a modal box with caption "Fehler", the error icon and one OK button,
// unless a test has installed a sink, which then receives the text instead.
void ShowErrorReport(const QString& text);
// Replaces the box by `sink`; an empty function restores the box.
void SetErrorReportSink(std::function<void(const QString&)> sink);

// Shows the exception being handled with the error report, naming `sender`'s class
// (SenderClassName); call only inside a catch.
void ReportCurrentException(const QObject* sender);

// Runs `handler` and shows what it throws with the error report. Every window's own
// handlers run through this (ConnectReported), so a failure never unwinds through the
// toolkit's widget code, which is built without exception cleanup; the application's
// notify() is the net for the rest.
template <class Handler>
void RunReported(const QObject* sender, Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        ReportCurrentException(sender);
    }
}

// Connects `signal` of `source` to `handler` of `window` through RunReported, `window`
// named as the sender. `handler` is a member function of the window taking no arguments
// (the signal's arguments are dropped) or a callable taking none. The connection lives
// as long as both objects.
//   ConnectReported(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
template <class Source, class Signal, class Window, class Handler>
QMetaObject::Connection ConnectReported(Source* source, Signal signal, Window* window, Handler handler)
{
    return QObject::connect(source, signal, window, [window, handler] {
        RunReported(window, [&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) (window->*handler)();
            else handler();
        });
    });
}

// The application object: delivers every event through notify(), which catches what a
// handler throws and shows it with the error report instead of ending the program.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
