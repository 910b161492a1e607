/*
 * Fixes a window's size and centres it by its outer frame, title bar included, in the screen area
 * left free by panels; without a screen it stays put.
 */
#include "widgets/fixedwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void SetFixedClientSize(QWidget* window, int width, int height) { window->setFixedSize(width, height); }

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}
