// What the editor's navigation buttons, labels and frame-rate list compute, without widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The five navigation steps of a pane.
enum class FrameStep { First, Back10, Next, Next10, Last };

// The position a step asks for, before the track bar clamps it (Back10 from 5 gives -5;
// the bar makes it 1). `maximum` is the bar's maximum. Computed without overflow: results
// beyond the 32-bit range saturate.
int32_t StepTarget(FrameStep step, int32_t position, int32_t maximum);

// "%.6d / %.6d": both numbers at least six digits, zero-padded ("000001 / 030000";
// seven-digit numbers keep all seven; a negative number gets its minus sign first,
// "-000001").
QString PositionText(int32_t position, int32_t maximum);
// "[%.6d]" of the cut mark: "[000042]".
QString CutMarkText(int32_t cutMark);

// The frame rate an item of the frame-rate list gives the cut version: 0 "Normal" the
// source's rate, 1..4 23.976, 24.0, 25.0, 29.97. Any other index: nullopt (nothing changes).
std::optional<double> FpsForChoice(int index, double sourceFps);
// The list's texts, in order.
inline const char* const kFpsChoices[] = {"Normal", "23,976", "24,000", "25,000", "29,970"};
