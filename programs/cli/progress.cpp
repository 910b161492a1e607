/*
 * Writes progress text to standard error in a form chosen once, at construction, by isatty; shown_
 * only rises, so repeated or falling values print nothing, and the destructor ends a terminal line
 * that was begun.
 */
#include "programs/cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace cli {

Progress::Progress(std::string what) : what_(std::move(what)), terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress()
{
    if (terminal_ && shown_ >= 0) std::cerr << "\n" << std::flush;
}

void Progress::operator()(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (terminal_) {
        if (percent <= shown_) return;
        shown_ = percent;
        std::cerr << "\r" << what_ << ": " << percent << "%" << std::flush;
        return;
    }
    const int tenth = percent / 10;
    // shown_ starts at -1, so tenth 0 needs its own test or a log would begin with 0%. 57 gives
    // tenth 5 and logs 50%.
    if (tenth <= shown_ || tenth == 0) return;
    shown_ = tenth;
    std::cerr << what_ << ": " << tenth * 10 << "%\n" << std::flush;
}

}  // namespace cli
