#include "editor/window/uschnitt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <optional>

#include "audio/output.h"
#include "editor/framenav.h"
#include "editor/window/cutlistpane.h"
#include "editor/window/cutsearch.h"
#include "editor/window/framepane.h"
#include "editor/window/frameview.h"
#include "editor/window/mergeexport.h"
#include "editor/window/playback.h"
#include "editor/window/trackbar.h"
#include "widgets/appfont.h"
#include "widgets/errorreport.h"
#include "widgets/messages.h"
#include "widgets/remembered.h"
#include "widgets/windowkeys.h"

namespace {

QFrame* MakePanel(QWidget* parent, int x, int y, int w, int h)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    panel->setGeometry(x, y, w, h);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, int x, int y, const QString& text, int pixelHeight = 11, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(WindowFont(pixelHeight, bold));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, int x, int y, int w, int h, const QString& caption,
                        const QString& hint = {}, bool bold = false)
{
    auto* button = new QPushButton(caption, parent);
    button->setFont(WindowFont(11, bold));
    button->setGeometry(x, y, w, h);
    // No button of this window is a default button: Enter on a track bar presses nothing.
    button->setAutoDefault(false);
    if (!hint.isEmpty()) button->setToolTip(hint);
    return button;
}

TTrackBar* MakeTrackBar(QWidget* parent, int x, int y, int w, int h)
{
    auto* bar = new TTrackBar(parent);
    bar->setGeometry(x, y, w, h);
    return bar;
}

TTrackBar* MakeVolumeBar(QWidget* parent, int x, int y)
{
    auto* bar = MakeTrackBar(parent, x, y, 71, 32);
    bar->SetThumbLength(12);
    bar->setRange(0, 10);
    bar->setTickPosition(QSlider::TicksBothSides);
    bar->setTickInterval(1);
    return bar;
}

QTimer* MakeTimer(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setInterval(10);
    timer->setSingleShot(false);
    return timer;
}

}  // namespace

TForm5::TForm5(audio::Output& audio, QWidget* parent) : QDialog(parent), audio_(audio)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(794, 737);
    setFont(WindowFont());
    BuildControls();
    // The parts, once their controls are there.
    cutPane_ = std::make_unique<FramePane>(this, env_, FramePane::Controls{TrackBar1, Image1, Label1, Label9});
    uncutPane_ = std::make_unique<FramePane>(this, env_, FramePane::Controls{TrackBar2, Image2, Label2, nullptr});
    playback_ = std::make_unique<Playback>(
        audio_, *cutPane_, *uncutPane_, cut_, uncut_,
        Playback::Controls{Timer1, Timer2, Timer3, Button7, Button8, Button16, Button17, Button27, Button28, TrackBar3,
                           TrackBar4});
    const auto loaded = [this] { return PairLoaded(); };
    cutList_ = std::make_unique<CutListPane>(this, cut_, uncut_, loaded,
                                             CutListPane::Controls{ListBox1, ListBox2, Label11, ScrollBox1});
    search_ = std::make_unique<CutSearch>(this, cut_, uncut_, loaded, *cutList_,
                                          CutSearch::Controls{Button34, ProgressBar2});
    export_ = std::make_unique<MergeExport>(
        this, cut_, uncut_, *cutList_,
        MergeExport::Controls{Button33, Button32, ProgressBar1, SpinEdit1, CheckBox1, &SaveDialog1, &SaveDialog2});
    InstallWindowKeys(this);  // Escape is kept from closing by keyPressEvent
    FormCreate();
}

TForm5::~TForm5() { ReleasePair(); }

void TForm5::BuildControls()
{
    // The seven pane buttons, in their order along a row.
    struct PaneButton {
        const char* caption;
        const char* hint;
    };
    static const PaneButton kRow[7] = {{"|<", "zum Anfang"},      {"<<", "10 Bilder zurück"},
                                       {"|>", "Play"},            {"||", "Pause"},
                                       {">", "1 Bild weiter"},    {">>", "10 Bilder weiter"},
                                       {">|", "zum Ende"}};
    auto row = [](QWidget* parent, int y, const int (&xs)[7], QPushButton** out[7]) {
        for (int i = 0; i < 7; ++i)
            *out[i] = MakeButton(parent, xs[i], y, 32, 25, QString::fromUtf8(kRow[i].caption),
                                 QString::fromUtf8(kRow[i].hint));
    };
    static const int kPaneXs[7] = {13, 47, 89, 123, 165, 199, 233};
    static const int kLowerXs[7] = {125, 159, 200, 234, 275, 309, 343};

    // Cut pane.
    Panel1 = MakePanel(this, 12, 11, 377, 414);
    Label3 = MakeLabel(Panel1, 144, 7, QStringLiteral("CUT-Video"), 16, true);
    Panel3 = new QFrame(Panel1);
    Panel3->setGeometry(13, 32, 352, 264);
    Image1 = new TFrameView(Panel3);
    Image1->setGeometry(0, 0, 352, 264);
    TrackBar1 = MakeTrackBar(Panel1, 6, 308, 366, 33);
    QPushButton** cutRow[7] = {&Button1, &Button2, &Button7, &Button8, &Button6, &Button5, &Button4};
    row(Panel1, 346, kPaneXs, cutRow);
    Label1 = MakeLabel(Panel1, 271, 351, QString());
    Button18 = MakeButton(Panel1, 13, 377, 48, 25, QStringLiteral("Cut"), QStringLiteral("Cut setzen"), true);
    Button12 = MakeButton(Panel1, 63, 377, 50, 25, QStringLiteral("->Cut<-"), QStringLiteral("gehe zur Cut Position"));
    Label9 = MakeLabel(Panel1, 119, 382, QString());
    Label8 = MakeLabel(Panel1, 176, 382, QStringLiteral("FPS:"));
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setGeometry(204, 379, 61, 21);
    for (const char* item : kFpsChoices) ComboBox1->addItem(QString::fromUtf8(item));
    ComboBox1->setCurrentIndex(0);
    Label5 = MakeLabel(Panel1, 278, 382, QStringLiteral("Vol:"));
    TrackBar3 = MakeVolumeBar(Panel1, 294, 373);

    // Uncut pane.
    Panel2 = MakePanel(this, 404, 11, 377, 414);
    Label4 = MakeLabel(Panel2, 136, 7, QStringLiteral("UNCUT-Video"), 16, true);
    Panel4 = new QFrame(Panel2);
    Panel4->setGeometry(12, 32, 353, 264);
    Image2 = new TFrameView(Panel4);
    Image2->setGeometry(0, 0, 353, 264);
    TrackBar2 = MakeTrackBar(Panel2, 5, 308, 367, 33);
    QPushButton** uncutRow[7] = {&Button10, &Button11, &Button16, &Button17, &Button15, &Button14, &Button13};
    row(Panel2, 346, kPaneXs, uncutRow);
    Label2 = MakeLabel(Panel2, 271, 351, QString());
    Label7 = MakeLabel(Panel2, 278, 382, QStringLiteral("Vol:"));
    TrackBar4 = MakeVolumeBar(Panel2, 295, 373);

    for (QFrame* view : {Panel3, Panel4}) {
        view->setFrameStyle(QFrame::NoFrame);
        view->setAutoFillBackground(true);
        QPalette pal = view->palette();
        pal.setColor(QPalette::Window, Qt::black);
        view->setPalette(pal);
    }

    // Lower pane.
    Panel5 = MakePanel(this, 147, 440, 499, 285);
    // The designer's doubled ampersand shows as one.
    Label6 = MakeLabel(Panel5, 166, 11, QStringLiteral("CUT & UNCUT-Video"), 16, true);
    QPushButton** lowerRow[7] = {&Button9, &Button22, &Button27, &Button28, &Button26, &Button25, &Button24};
    row(Panel5, 43, kLowerXs, lowerRow);
    ListBox1 = new QListWidget(Panel5);
    ListBox1->setGeometry(113, 80, 276, 193);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setToolTip(QStringLiteral("Rechtsklick um einen Cut zu löschen"));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBox1->viewport()->installEventFilter(this);
    Button29 = MakeButton(Panel5, 12, 80, 95, 37, QStringLiteral("Cut einfügen"), {}, true);
    Button34 = MakeButton(Panel5, 12, 125, 95, 25, QStringLiteral("Cuts suchen"),
                          QStringLiteral("Cutliste aus den Bildern vorschlagen"));
    ProgressBar2 = new QProgressBar(Panel5);
    ProgressBar2->setGeometry(12, 156, 95, 18);
    ProgressBar2->setRange(0, 1000);
    ProgressBar2->setFont(WindowFont(11));
    ProgressBar2->setToolTip(QStringLiteral("Cuts werden gesucht"));
    ProgressBar2->hide();
    Button3 = MakeButton(Panel5, 12, 220, 95, 25, QStringLiteral("Cutliste laden"));
    Button19 = MakeButton(Panel5, 12, 248, 95, 25, QStringLiteral("Cutliste speichern"));
    Button33 = MakeButton(Panel5, 395, 80, 94, 37, QStringLiteral("Vorschau"), {}, true);
    Button32 = MakeButton(Panel5, 395, 220, 94, 25, QStringLiteral("Speichere WAV"));
    Button31 = MakeButton(Panel5, 395, 248, 94, 25, QStringLiteral("Speichere AVS"));
    // In the free space between "Vorschau" and "Speichere WAV", shown while rendering.
    ProgressBar1 = new QProgressBar(Panel5);
    ProgressBar1->setGeometry(395, 197, 94, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFont(WindowFont(11));
    ProgressBar1->setToolTip(QStringLiteral("WAV-Export läuft"));
    ProgressBar1->hide();
    Label12 = MakeLabel(Panel5, 395, 121, QStringLiteral("Überblendung:"));
    SpinEdit1 = new QSpinBox(Panel5);
    SpinEdit1->setGeometry(395, 135, 94, 22);
    SpinEdit1->setFont(WindowFont(11));
    SpinEdit1->setRange(0, kMaxCrossfadeMs);
    SpinEdit1->setSingleStep(5);
    SpinEdit1->setSuffix(QStringLiteral(" ms"));
    SpinEdit1->setSpecialValueText(QStringLiteral("aus"));
    SpinEdit1->setToolTip(QStringLiteral("Jede Schnittstelle der Tonspur sanft überblenden (Vorschau, WAV und AVS); "
                                         "aus: harte Schnitte"));
    SpinEdit1->setValue(RememberedInt(QStringLiteral("export/crossfadeMs"), 0, 0, kMaxCrossfadeMs));
    connect(SpinEdit1, &QSpinBox::valueChanged, this,
            [](int ms) { RememberInt(QStringLiteral("export/crossfadeMs"), ms); });
    Label13 = MakeLabel(Panel5, 395, 161, QStringLiteral("Pegel:"));
    CheckBox1 = new QCheckBox(QStringLiteral("angleichen"), Panel5);
    CheckBox1->setGeometry(395, 175, 94, 17);
    CheckBox1->setFont(WindowFont(11));
    CheckBox1->setToolTip(QStringLiteral("Die eingefügten Uncut-Stücke so laut wie die Cut-Tonspur (EBU R128); "
                                         "misst vorher beide Tonspuren (Vorschau, WAV und AVS)"));
    CheckBox1->setChecked(RememberedInt(QStringLiteral("export/matchLoudness"), 0, 0, 1) == 1);
    connect(CheckBox1, &QCheckBox::toggled, this,
            [](bool on) { RememberInt(QStringLiteral("export/matchLoudness"), on ? 1 : 0); });

    // The notes: a pane of their own right of the lower pane, as far from it as the panes are
    // from each other, level with it and ending where the uncut pane ends; the lines at the
    // height of ListBox1's, the title at the lower pane's title, the selected entry's note
    // between them. Dark on the pane's own background, like the other panes' text.
    const int notesX = Panel5->geometry().right() + 1 + (Panel2->x() - Panel1->geometry().right() - 1);
    Panel6 = MakePanel(this, notesX, Panel5->y(), Panel2->geometry().right() + 1 - notesX, Panel5->height());
    const int margin = 6, notesW = Panel6->width() - 2 * margin;
    ListBox2 = new QListWidget(Panel6);
    ListBox2->setGeometry(margin, ListBox1->y(), notesW, ListBox1->height());
    ListBox2->setFont(ListBox1->font());
    ListBox2->setFocusPolicy(Qt::NoFocus);
    ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox2->setTextElideMode(Qt::ElideRight);
    // The pane's title names the two halves of each line; narrower than the others' titles,
    // so that it fits the pane in the same bold face.
    Label10 = MakeLabel(Panel6, 0, 0, QString::fromUtf8(fw::match::kEntryNotesHeading), 12, true);
    Label10->move((Panel6->width() - Label10->width()) / 2,
                  Label6->y() + (Label6->height() - Label10->height()) / 2);
    // The note and the count sit just above the lines; a longer text (a track that does not
    // fit its video) scrolls in its few lines rather than being cut off, its end in view.
    ScrollBox1 = new QScrollArea(Panel6);
    // Whole lines only, so that none shows cut in half.
    const int line = QFontMetrics(WindowFont(11)).lineSpacing();
    const int statusBottom = ListBox2->y() - 3;
    const int statusHeight = (statusBottom - (Label10->geometry().bottom() + 4)) / line * line;
    ScrollBox1->setGeometry(margin, statusBottom - statusHeight, notesW, statusHeight);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->viewport()->setAutoFillBackground(false);
    Label11 = new QLabel;
    Label11->setFont(WindowFont(11));
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    Label11->setWordWrap(true);
    Label11->setAutoFillBackground(false);
    ScrollBox1->setWidget(Label11);
    QScrollBar* statusBar = ScrollBox1->verticalScrollBar();
    connect(statusBar, &QScrollBar::rangeChanged, statusBar, [statusBar](int, int most) { statusBar->setValue(most); });

    PopupMenu1 = new QMenu(this);
    Cutlschen1 = PopupMenu1->addAction(QStringLiteral("Cut löschen"));

    Timer1 = MakeTimer(this);
    Timer2 = MakeTimer(this);
    Timer3 = MakeTimer(this);

    OpenDialog1.Filter = SaveDialog3.Filter = QStringLiteral("fwc|*.fwc");
    OpenDialog1.DefaultExt = QStringLiteral("fwc");
    SaveDialog3.DefaultExt = QStringLiteral("*.fwc");
    SaveDialog1.Filter = QStringLiteral("avs|*.avs");
    SaveDialog1.DefaultExt = QStringLiteral("*.avs");
    SaveDialog2.Filter = QStringLiteral("wav|*.wav|flac|*.flac|mkv|*.mkv");
    SaveDialog2.DefaultExt = QStringLiteral("*.wav");
    SaveDialog2.PathMustExist = true;
    for (TFileDialog* d : {&OpenDialog1, &SaveDialog1, &SaveDialog2, &SaveDialog3}) d->Parent = this;

    TrackBar1->SetMin(1);
    TrackBar2->SetMin(1);
    TrackBar1->SetShowSelection(true);

    // Wiring: every control to its handler, each through the error report.
    ConnectReported(TrackBar1, &QSlider::valueChanged, this, &TForm5::TrackBar1Change);
    ConnectReported(TrackBar2, &QSlider::valueChanged, this, &TForm5::TrackBar2Change);
    ConnectReported(TrackBar3, &QSlider::valueChanged, this, &TForm5::TrackBar3Change);
    ConnectReported(TrackBar4, &QSlider::valueChanged, this, &TForm5::TrackBar4Change);
    const std::pair<QPushButton*, void (TForm5::*)()> clicks[] = {
        {Button1, &TForm5::Button1Click},   {Button2, &TForm5::Button2Click},   {Button7, &TForm5::Button7Click},
        {Button8, &TForm5::Button8Click},   {Button6, &TForm5::Button6Click},   {Button5, &TForm5::Button5Click},
        {Button4, &TForm5::Button4Click},   {Button10, &TForm5::Button10Click}, {Button11, &TForm5::Button11Click},
        {Button16, &TForm5::Button16Click}, {Button17, &TForm5::Button17Click}, {Button15, &TForm5::Button15Click},
        {Button14, &TForm5::Button14Click}, {Button13, &TForm5::Button13Click}, {Button9, &TForm5::Button9Click},
        {Button22, &TForm5::Button22Click}, {Button27, &TForm5::Button27Click}, {Button28, &TForm5::Button28Click},
        {Button26, &TForm5::Button26Click}, {Button25, &TForm5::Button25Click}, {Button24, &TForm5::Button24Click},
        {Button18, &TForm5::Button18Click}, {Button12, &TForm5::Button12Click}, {Button29, &TForm5::Button29Click},
        {Button3, &TForm5::Button3Click},   {Button19, &TForm5::Button19Click}, {Button33, &TForm5::Button33Click},
        {Button32, &TForm5::Button32Click}, {Button31, &TForm5::Button31Click}, {Button34, &TForm5::Button34Click},
    };
    for (const auto& [button, handler] : clicks) ConnectReported(button, &QPushButton::clicked, this, handler);
    ConnectReported(ComboBox1, &QComboBox::activated, this, &TForm5::ComboBox1Change);
    // A double-click on a note jumps to its entry, as one on the entry does. The rest of the
    // list's and the notes' wiring is the cut list part's.
    ConnectReported(ListBox2, &QListWidget::itemDoubleClicked, this, &TForm5::ListBox1DblClick);
    ConnectReported(ListBox1, &QListWidget::doubleClicked, this, &TForm5::ListBox1DblClick);
    connect(ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        RunReported(this, [&] { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
    });
    ConnectReported(Cutlschen1, &QAction::triggered, this, &TForm5::Cutlschen1Click);
    ConnectReported(Timer1, &QTimer::timeout, this, &TForm5::Timer1Timer);
    ConnectReported(Timer2, &QTimer::timeout, this, &TForm5::Timer2Timer);
    ConnectReported(Timer3, &QTimer::timeout, this, &TForm5::Timer3Timer);
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    // A right-click opens the list's pop-up menu and leaves the selection as it is: the
    // menu's command acts on the item selected before.
    if (watched == ListBox1->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    // A click on the list's empty area keeps the selection, and a double-click there jumps
    // to the selected entry as one on the entry itself does.
    if (watched == ListBox1->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !ListBox1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
        if (event->type() == QEvent::MouseButtonDblClick) ListBox1DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm5::keyPressEvent(QKeyEvent* event)
{
    // The window has no cancel button: Escape does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm5::FormCreate()
{
    // Numbers are formatted without the locale everywhere (QString::number), so "." is the
    // decimal separator whatever the user's locale says.
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // Frame views: Qt paints every widget double-buffered already.
    if (!audio_.device()) ShowPlainMessage(QStringLiteral("Error initializing audio!"));
}

void TForm5::FormShow()
{
    // Nothing to hide: there is no hidden application owner window on this platform.
}

void TForm5::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm5::paintEvent(QPaintEvent*)
{
    // The background: blue at the top to black at the bottom in 100 bands.
    QPainter p(this);
    const int h = height();
    for (int i = 0; i < 100; ++i) {
        const int top = int(int64_t(h) * i / 100), bottom = int(int64_t(h) * (i + 1) / 100);
        const int blue = int(std::nearbyint(255.0 * (99 - i) / 99.0));
        p.fillRect(0, top, width(), bottom - top, QColor(0, 0, blue));
    }
}

bool TForm5::PairLoaded() const { return cutPane_->Loaded(); }
AVS_Clip* TForm5::CutClip() const { return cutPane_->Clip(); }
AVS_Clip* TForm5::UncutClip() const { return uncutPane_->Clip(); }
CutList& TForm5::Cuts() { return cutList_->List(); }
const CutList& TForm5::Cuts() const { return cutList_->List(); }
bool TForm5::EntryNotesPending() const { return cutList_->NotesPending(); }
bool TForm5::JobRunning() const { return export_->Running(); }

void TForm5::LoadPair(const TVideo& cut, const TVideo& uncut)
{
    if (PairLoaded()) ReleasePair();
    // Both clips first: a video that cannot be opened throws here, and the clip opened
    // before it is given back by its owner; nothing of the window has changed yet.
    AvsClipPtr cutClip = cutPane_->OpenClip(cut.VideoFile);
    AvsClipPtr uncutClip = uncutPane_->OpenClip(uncut.VideoFile);
    cut_ = cut;
    uncut_ = uncut;
    cut_.Stream = uncut_.Stream = 0;  // the window's own, opened below
    // An earlier pair's choice would stay on show while this pair plays and merges at the
    // rate the input window gave: the list starts again at "Normal", the record's own rate.
    ComboBox1->setCurrentIndex(0);
    cutPane_->Take(std::move(cutClip));
    uncutPane_->Take(std::move(uncutClip));
    try {
        ShowFirstFrames();
    } catch (...) {
        // A frame that cannot be made: the pair is given back as a whole, like a video that
        // cannot be opened.
        playback_->FreeStreams();
        cut_.Stream = uncut_.Stream = 0;
        cutPane_->Release();
        uncutPane_->Release();
        throw;
    }
    cutList_->NotesChanged();
}

void TForm5::ShowFirstFrames()
{
    cutPane_->SizePicture(cut_.Width, cut_.Height);
    uncutPane_->SizePicture(uncut_.Width, uncut_.Height);

    playback_->Open();
    cut_.Stream = playback_->CutHandle();
    uncut_.Stream = playback_->UncutHandle();

    cutPane_->SetMax(cut_.FrameCount);
    uncutPane_->SetMax(uncut_.FrameCount);
    cutPane_->SetPosition(1);
    cutPane_->SetMark(1);
    uncutPane_->SetPosition(1);
    playback_->SetVolumeSliders(10, 0);  // the cut audio at full volume, the uncut muted
    // Whether or not the positions changed above: the first pictures of a new pair.
    TrackBar1Change();
    TrackBar2Change();
    TrackBar3Change();
    TrackBar4Change();
}

void TForm5::ReleasePair()
{
    search_->Stop();
    cutList_->StopNotes();
    // A running preview or export is stopped: the player or renderer ends, and neither its
    // script nor a partial output remains.
    export_->Stop();
    // The timers stop and the play buttons are enabled also without a pair.
    playback_->Close();
    cut_.Stream = uncut_.Stream = 0;
    cutPane_->Release();
    uncutPane_->Release();
    cutList_->Clear();
}

void TForm5::TrackBar1Change() { cutPane_->Changed(); }
void TForm5::TrackBar2Change() { uncutPane_->Changed(); }

void TForm5::Button1Click() { cutPane_->Step(FrameStep::First); }
void TForm5::Button2Click() { cutPane_->Step(FrameStep::Back10); }
void TForm5::Button6Click() { cutPane_->Step(FrameStep::Next); }
void TForm5::Button5Click() { cutPane_->Step(FrameStep::Next10); }
void TForm5::Button4Click() { cutPane_->Step(FrameStep::Last); }
void TForm5::Button10Click() { uncutPane_->Step(FrameStep::First); }
void TForm5::Button11Click() { uncutPane_->Step(FrameStep::Back10); }
void TForm5::Button15Click() { uncutPane_->Step(FrameStep::Next); }
void TForm5::Button14Click() { uncutPane_->Step(FrameStep::Next10); }
void TForm5::Button13Click() { uncutPane_->Step(FrameStep::Last); }

// The lower pane presses the cut pane's button, then the uncut pane's, in code (so even
// while those are disabled).
void TForm5::Button9Click()
{
    Button1Click();
    Button10Click();
}
void TForm5::Button22Click()
{
    Button2Click();
    Button11Click();
}
void TForm5::Button26Click()
{
    Button6Click();
    Button15Click();
}
void TForm5::Button25Click()
{
    Button5Click();
    Button14Click();
}
void TForm5::Button24Click()
{
    Button4Click();
    Button13Click();
}

void TForm5::Button18Click() { cutPane_->SetMark(cutPane_->Position()); }

void TForm5::Button12Click() { cutPane_->SetPosition(cutPane_->Mark()); }

void TForm5::ComboBox1Change()
{
    if (const std::optional<double> fps = FpsForChoice(ComboBox1->currentIndex(), cut_.SourceFps)) cut_.Fps = *fps;
    cutList_->NotesChanged();  // the sound is heard at the rates the script is written with
}

void TForm5::Button34Click() { search_->Click(); }
void TForm5::Button33Click() { export_->Preview(); }
void TForm5::Button32Click() { export_->SaveWav(); }
void TForm5::Button31Click() { export_->SaveScript(); }

// Playback: the part's, through the window's handlers.
int32_t TForm5::GetPlayPositionMs(uint32_t stream) const { return playback_->PositionMs(stream); }
void TForm5::SetPlayPositionMs(uint32_t stream, int32_t ms) { playback_->SetPositionMs(stream, ms); }
void TForm5::UpdatePlayButtons() { playback_->UpdateButtons(); }
void TForm5::Button7Click() { playback_->PlayCut(); }
void TForm5::Button8Click() { playback_->PauseCut(); }
void TForm5::Button16Click() { playback_->PlayUncut(); }
void TForm5::Button17Click() { playback_->PauseUncut(); }
void TForm5::Button27Click() { playback_->PlayBoth(); }
void TForm5::Button28Click() { playback_->PauseBoth(); }
void TForm5::Timer1Timer() { playback_->TickCut(); }
void TForm5::Timer2Timer() { playback_->TickUncut(); }
void TForm5::Timer3Timer() { playback_->TickBoth(); }
void TForm5::TrackBar3Change() { playback_->CutVolumeChanged(); }
void TForm5::TrackBar4Change() { playback_->UncutVolumeChanged(); }
