/*
 * Builds the fixed-size about window by hand at pixel positions and runs its one live element, the
 * update address. TLinkLabel turns raw mouse events into signals, the constructor connects them to
 * the window's slots, and those slots restyle the label or open the update page. The page goes
 * through a replaceable opener held in one static, which lets a caller catch the address before it
 * reaches the desktop.
 */
#include "app/uinfo.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QGroupBox>
#include <QMouseEvent>

#include "widgets/appfont.h"
#include "widgets/errorreport.h"
#include "widgets/fixedwindow.h"
#include "widgets/windowkeys.h"

namespace {

// A static inside a function is built at its first use, so SetUrlOpener works however early it is
// called. While it is empty, Label6Click falls back to the desktop service.
std::function<void(const QUrl&)>& UrlOpener()
{
    static std::function<void(const QUrl&)> opener;  // UI thread only
    return opener;
}

// The palette and font are changed as copies and set back, because a label hands out its own only
// for reading.
void SetLabelLook(QLabel* label, const QColor& colour, bool underline)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    QFont f = label->font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(underline);
    label->setFont(f);
}

}  // namespace

void SetUrlOpener(std::function<void(const QUrl&)> opener) { UrlOpener() = std::move(opener); }

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Qt delivers the release to the widget that took the press, even when the pointer has left
    // it. The position test makes dragging off the label a way to cancel the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetFixedClientSize(this, 298, 173);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(20, 20, 257, 133);

    // Positions count from the group box's corner, not the window's. No layout manages these
    // labels, so each has to be sized to its text here.
    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, GroupBox1);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    Label1 = label(QStringLiteral("Framewright"), 43, 8);
    Label1->setFont(WindowFont(19, true));
    QPalette navy = Label1->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(navy);
    // The helper measured the caption in the default font; the larger bold one needs a second
    // measurement or the text would be cut off.
    Label1->adjustSize();
    Label2 = label(QStringLiteral("Version 1.6"), 95, 37);
    Label3 = label(QStringLiteral("Programmierer:"), 22, 69);
    Label4 = label(QString::fromUtf8(kProgrammerName), 102, 69);
    Label5 = label(QStringLiteral("Updates:"), 52, 88);
    Label6 = new TLinkLabel(QString::fromUtf8(kUpdateSiteText), GroupBox1);
    Label6->move(102, 88);
    Label6->adjustSize();

    // The two hover slots carry Label4's name but serve Label6, the address.
    ConnectReported(Label6, &TLinkLabel::mouseEntered, this, &TForm4::Label4MouseEnter);
    ConnectReported(Label6, &TLinkLabel::mouseLeft, this, &TForm4::Label4MouseLeave);
    ConnectReported(Label6, &TLinkLabel::clicked, this, &TForm4::Label6Click);
    // No button closes the window: its close box does, Escape does not.
    InstallWindowKeys(this, false);
}

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

void TForm4::Label4MouseEnter()
{
    hovered_ = true;
    SetLabelLook(Label6, Qt::blue, true);
}

void TForm4::Label4MouseLeave()
{
    hovered_ = false;
    SetLabelLook(Label6, Qt::black, false);
}

void TForm4::Label6Click()
{
    const QUrl url(QString::fromUtf8(kUpdatePageUrl));
    // A copy is called, so an opener that installs another one while it runs does not destroy
    // itself.
    const auto opener = UrlOpener();
    if (opener) opener(url);
    else QDesktopServices::openUrl(url);
}
