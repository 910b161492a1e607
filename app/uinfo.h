// The about window (TForm4): name, version, programmer and the update address; a click on
// the address opens the update page in the desktop's default browser.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QUrl>
#include <functional>

class QGroupBox;

// What the window names. The update address is a placeholder: there is no update site yet.
inline const char* const kProgrammerName = "Framewright";
inline const char* const kUpdateSiteText = "framewright.example";
inline const char* const kUpdatePageUrl = "https://framewright.example/update";

// A label that reports the mouse entering, leaving and clicking it.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void mouseEntered();
    void mouseLeft();
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;      // "Framewright"
    QLabel* Label2;      // "Version 1.6"
    QLabel* Label3;      // "Programmierer:"
    QLabel* Label4;      // the programmer's name
    QLabel* Label5;      // "Updates:"
    TLinkLabel* Label6;  // the update address

    // The link's looks: hovered (blue, underlined) or plain.
    bool LinkHovered() const { return hovered_; }

public slots:
    void Label4MouseEnter();
    void Label4MouseLeave();
    void Label6Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool hovered_ = false;
};

// How the update page is opened: QDesktopServices::openUrl unless a test has installed
// another opener (an empty function restores it). Its outcome is not looked at.
void SetUrlOpener(std::function<void(const QUrl&)> opener);
