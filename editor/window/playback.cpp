// TForm5: playback with sound. The audio is the clock; the timers make the frame views
// follow it.
#include <QPushButton>
#include <QTimer>

#include "editor/window/trackbar.h"
#include "editor/window/uschnitt.h"

int32_t GetPlayPositionMs(HSTREAM) { return 0; }

void SetPlayPositionMs(HSTREAM, int32_t) {}

void TForm5::UpdatePlayButtons()
{
    const bool single = Timer1->isActive() || Timer2->isActive();
    Button27->setEnabled(!single);
    Button28->setEnabled(!single);
    const bool both = Timer3->isActive();
    for (QPushButton* b : {Button7, Button8, Button16, Button17}) b->setEnabled(!both);
}

void TForm5::Button7Click() {}
void TForm5::Button8Click() {}
void TForm5::Button16Click() {}
void TForm5::Button17Click() {}
void TForm5::Button27Click() {}
void TForm5::Button28Click() {}
void TForm5::Timer1Timer() {}
void TForm5::Timer2Timer() {}
void TForm5::Timer3Timer() {}

// Volume 0..100 from the slider's 0..10.
void TForm5::TrackBar3Change() { BASS_ChannelSetAttributes(cut_.Stream, -1, TrackBar3->Position() * 10, -101); }
void TForm5::TrackBar4Change() { BASS_ChannelSetAttributes(uncut_.Stream, -1, TrackBar4->Position() * 10, -101); }
