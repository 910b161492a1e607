/*
 * Filters key presses before the window and its push buttons see them. One filter object serves
 * them all and tells them apart by `watched`; returning true ends the key's handling there, false
 * lets it go on as usual.
 */
#include "widgets/windowkeys.h"

#include <QKeyEvent>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace {

class WindowKeys : public QObject {
public:
    WindowKeys(QWidget* window, bool escapeCloses) : QObject(window), window_(window), escapeCloses_(escapeCloses) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, so that one is masked out;
        // Ctrl+Enter or Shift+Escape pass through untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        if (watched == window_) {
            if (key->key() != Qt::Key_Escape || escapeCloses_) return false;
            key->accept();
            return true;
        }
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) return false;
        key->accept();
        // A held key clicks once: its repeats, like Enter on a disabled button, are swallowed
        // without a click.
        if (!key->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
    }

private:
    QWidget* window_;
    bool escapeCloses_;
};

}  // namespace

void InstallWindowKeys(QWidget* window, bool escapeCloses)
{
    auto* keys = new WindowKeys(window, escapeCloses);
    window->installEventFilter(keys);
    for (QPushButton* button : window->findChildren<QPushButton*>()) button->installEventFilter(keys);
}
