// Helpers of the application's tests: one application object per test process, answers to
// the file dialogs and a record of the plain messages and error reports.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <ostream>
#include <string>

#include "app/umain.h"
#include "support/testutil.h"
#include "widgets/appfont.h"
#include "widgets/dialogs.h"
#include "widgets/errorreport.h"
#include "widgets/messages.h"

namespace fwtest {

inline TApplication* g_app = nullptr;

// The process's application object, made on first use.
inline TApplication& App()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (!g_app) {
        g_app = new TApplication(argc, argv);
        LoadApplicationFont();  // the windows' own font, so sizes are as in the program
    }
    return *g_app;
}

// Ends the application object after the last test, as the program ends it after its loop.
class AppOwner : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete g_app;
        g_app = nullptr;
    }
};
inline const bool kAppOwnerRegistered = (::testing::AddGlobalTestEnvironment(new AppOwner), true);

// While alive: file dialogs are answered from a queue (an empty entry cancels; an empty
// queue cancels too), plain messages and error reports are recorded, nothing blocks.
class Seams {
public:
    Seams()
    {
        SetFileDialogHandler([this](const TFileDialog& d) -> std::optional<QString> {
            asked << d.Name;
            askedWith << d.FileName;
            if (answers.empty()) return std::nullopt;
            const QString a = answers.front();
            answers.pop_front();
            if (a.isEmpty()) return std::nullopt;
            return a;
        });
        SetPlainMessageSink([this](const QString& t) { messages << t; });
        SetErrorReportSink([this](const QString& t) { reports << t; });
    }
    ~Seams()
    {
        SetFileDialogHandler({});
        SetPlainMessageSink({});
        SetErrorReportSink({});
    }
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;

    void Answer(const std::string& path) { answers.push_back(QString::fromStdString(path)); }
    void Cancel() { answers.push_back(QString()); }

    std::deque<QString> answers;
    QStringList asked;      // names of the dialogs shown, in order
    QStringList askedWith;  // the file name each one opened on
    QStringList messages;
    QStringList reports;
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// The input window's load of `path` into `slot`, waited for: whether the file was loaded.
inline bool LoadAndWait(TForm1& form, InputSlot slot, const QString& path)
{
    std::optional<bool> loaded;
    const QMetaObject::Connection c =
        QObject::connect(&form, &TForm1::loadFinished, [&](InputSlot s, bool ok) {
            if (s == slot && !loaded) loaded = ok;
        });
    form.LoadFile(slot, path);
    WaitFor([&] { return loaded.has_value(); });
    QObject::disconnect(c);
    return loaded.value_or(false);
}

}  // namespace fwtest

// Readable values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join("|").toStdString() << ']'; }
