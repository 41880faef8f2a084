#pragma once
// The end of a scanner move that a run polls while it measures. Every polling loop of the B-scan,
// CT and sound field runs asks here once per pass, so they all stop on the same conditions: the
// move arrived, the scanner reported an error (end switch, no answer, the move's time limit), or
// the user cancelled or the program ends (the move is stopped first).
#include "k_xyz.h"

#include <cstdint>

enum class TMoveEnd {
    moving,   // still under way
    arrived,  // ended without an error
    failed,   // ended with the scanner's error code
    canceled, // stopped on the user's request
};

// One poll of the running move of x. cancel, or the program's end: stop the move (move_stop)
// and answer canceled.
// failed leaves the scanner's code in err (0 for the other answers).
TMoveEnd poll_move(Txyz& x, bool cancel, int32_t& err);

// Waits until the running move of x ends, however it ends; live: processing window messages
// between the polls, so the windows stay alive (the program's end stops the move); cancel (when
// given) turning true between two polls stops the move as a cancel does. Returns the poll's last
// answer.
TMoveEnd wait_move(Txyz& x, int32_t& err, bool live = false, const bool* cancel = nullptr);

// The user's cancel during a move that the scanner's own wait holds (move_to, move_it: their wait
// processes messages between two polls): the scanner stops it at once, and the move ends with its
// cancel code. Nothing without a real scanner or outside such a move.
void stop_waited_move(Txyz* x);
