// The error report: its exact text, the failure's type and sender, and the program going on
// after it, also inside a modal window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QMenuBar>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

#include "apptest.h"
#include "frames/bridge.h"

// A window whose child throws what it is told to when it receives a user event.
class ReportProbeWindow : public QMainWindow {
    Q_OBJECT
public:
    ReportProbeWindow()
    {
        panel = new QWidget(this);
        setCentralWidget(panel);
        panel->installEventFilter(this);
    }
    QWidget* panel;
    std::function<void()> onUser;
    int handled = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == panel && e->type() == QEvent::User) {
            ++handled;
            if (onUser) onUser();
            return true;
        }
        return QMainWindow::eventFilter(o, e);
    }
};

namespace {

using fwtest::App;
using fwtest::Seams;

namespace probe {
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
template <class T>
struct Boxed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace probe

TEST(ErrorReportText, IsTheHeaderTheMessageTheTypeAndTheSender)
{
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"Datei nicht gefunden",
         "Es ist folgender Fehler aufgetreten:\n\r\n\rDatei nicht gefunden\n\rFehlertyp: EAviSynthCException\n\rSender: TForm5"},
        {"", "Es ist folgender Fehler aufgetreten:\n\r\n\r\n\rFehlertyp: EAviSynthCException\n\rSender: TForm5"},
        {"zwei\nZeilen", "Es ist folgender Fehler aufgetreten:\n\r\n\rzwei\nZeilen\n\rFehlertyp: EAviSynthCException\n\rSender: TForm5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatErrorReport(QString::fromUtf8(c.message), "EAviSynthCException", "TForm5").toStdString(),
                  c.expected)
            << c.message;
    }
}

TEST(ErrorReportText, NamesTheTypePlainly)
{
    EXPECT_EQ(PlainTypeName(typeid(EAviSynthCException).name()), "EAviSynthCException");
    EXPECT_EQ(PlainTypeName(typeid(std::runtime_error).name()), "runtime_error");
    EXPECT_EQ(PlainTypeName(typeid(probe::Failure).name()), "Failure");
    EXPECT_EQ(PlainTypeName(typeid(probe::Boxed<std::pair<int, probe::Failure>>).name()), "Boxed");
    EXPECT_EQ(PlainTypeName(typeid(int).name()), "int");

    const FailureInfo a = DescribeException(std::make_exception_ptr(EAviSynthCException("kaputt")));
    EXPECT_EQ(a.message, "kaputt");
    EXPECT_EQ(a.typeName, "EAviSynthCException");
    // The dynamic type, not the type it is caught as.
    try {
        throw probe::Failure("innen");
    } catch (...) {
        const FailureInfo c = DescribeException(std::current_exception());
        EXPECT_EQ(c.typeName, "Failure");
        EXPECT_EQ(c.message, "innen");
    }
    const FailureInfo d = DescribeException(std::make_exception_ptr(42));
    EXPECT_EQ(d.message, "");
    EXPECT_EQ(d.typeName, "int");
}

// Exceptions from a window's event, with a normal and an empty message: reported exactly,
// once each, and the window goes on handling events.
TEST(ErrorReportLoop, ReportsAndGoesOn)
{
    App();
    Seams seams;
    ReportProbeWindow w;
    w.show();
    const struct {
        std::function<void()> raise;
        const char* expected;
    } cases[] = {
        {[] { throw EAviSynthCException("DirectShowSource: cannot open \"x.mkv\""); },
         "Es ist folgender Fehler aufgetreten:\n\r\n\rDirectShowSource: cannot open \"x.mkv\"\n\r"
         "Fehlertyp: EAviSynthCException\n\rSender: ReportProbeWindow"},
        {[] { throw EAviSynthCException(""); },
         "Es ist folgender Fehler aufgetreten:\n\r\n\r\n\rFehlertyp: EAviSynthCException\n\rSender: ReportProbeWindow"},
        {[] { throw 7; }, "Es ist folgender Fehler aufgetreten:\n\r\n\r\n\rFehlertyp: int\n\rSender: ReportProbeWindow"},
    };
    int round = 0;
    for (const auto& c : cases) {
        seams.reports.clear();
        w.onUser = c.raise;
        QCoreApplication::postEvent(w.panel, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        ASSERT_EQ(seams.reports.size(), 1);
        EXPECT_EQ(seams.reports[0].toStdString(), c.expected);
        ++round;
        // The program goes on: the next event is handled normally, nothing more reported.
        w.onUser = nullptr;
        QCoreApplication::postEvent(w.panel, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.handled, 2 * round);
        EXPECT_EQ(seams.reports.size(), 1);
        EXPECT_TRUE(w.isVisible());
    }
}

// A failure in a timer is reported with the timer as sender; a failure in a button's
// click handler names the window that holds the button.
TEST(ErrorReportLoop, SenderIsTheTimerOrTheWindow)
{
    App();
    Seams seams;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [] { throw std::runtime_error("tick"); });
    timer.start();
    for (int i = 0; i < 50 && seams.reports.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(seams.reports.size(), 1);
    EXPECT_TRUE(seams.reports[0].endsWith("\n\rFehlertyp: runtime_error\n\rSender: QTimer")) << seams.reports[0].toStdString();

    // A window's handler runs guarded, so the failure is reported before it could unwind
    // through the button's own code.
    ReportProbeWindow w;
    auto* button = new QPushButton("x", w.panel);
    QObject::connect(button, &QPushButton::clicked, &w,
                     [&w] { RunReported(&w, [] { throw EAviSynthCException("klick"); }); });
    w.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    ASSERT_EQ(seams.reports.size(), 2);
    EXPECT_TRUE(seams.reports[1].endsWith("klick\n\rFehlertyp: EAviSynthCException\n\rSender: ReportProbeWindow"))
        << seams.reports[1].toStdString();

    // A menu belongs to the window it drops from.
    QMenu* menu = w.menuBar()->addMenu("Datei");
    EXPECT_EQ(SenderClassName(menu), "ReportProbeWindow");
    EXPECT_EQ(SenderClassName(&App()), "TApplication");
}

// While a modal window runs its own loop, a failure in it is reported and the modal window
// stays open and usable.
TEST(ErrorReportLoop, ModalWindowStaysOpen)
{
    App();
    Seams seams;
    QDialog dialog;
    bool openAfterReport = false;
    bool secondTimerRan = false;
    QTimer::singleShot(0, &dialog, [] { throw EAviSynthCException("modal"); });
    QTimer::singleShot(30, &dialog, [&] {
        openAfterReport = dialog.isVisible() && seams.reports.size() == 1;
        secondTimerRan = true;
        dialog.accept();
    });
    const int result = dialog.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(secondTimerRan);
    EXPECT_TRUE(openAfterReport);
    ASSERT_EQ(seams.reports.size(), 1);
    EXPECT_EQ(seams.reports[0].toStdString(),
              "Es ist folgender Fehler aufgetreten:\n\r\n\rmodal\n\rFehlertyp: EAviSynthCException\n\rSender: QDialog");
}

}  // namespace

#include "errorreport_test.moc"
