#include "u_movepoll.h"

#include "qx_application.h"

TMoveEnd poll_move(Txyz& x, bool cancel, int32_t& err)
{
    err = 0;
    // The program's end stops the move as a cancel does.
    if (cancel || qx::applicationTerminated()) {
        x.move_stop();
        return TMoveEnd::canceled;
    }
    // The move's own answer decides: a code left from an earlier command is not this move's.
    x.err_zero();
    if (x.ende_fahren())
        return TMoveEnd::arrived;
    err = x.ferr;
    return err != 0 ? TMoveEnd::failed : TMoveEnd::moving;
}

TMoveEnd wait_move(Txyz& x, int32_t& err, bool live, const bool* cancel)
{
    // Bounded: the scanner's own time limit of the move makes ende_fahren fail at the latest.
    TMoveEnd e;
    for (;;) {
        e = poll_move(x, cancel && *cancel, err);
        if (e != TMoveEnd::moving)
            return e;
        if (live)
            qx::processMessages();
    }
}

void stop_waited_move(Txyz* x)
{
    if (x && !x->simul && x->inmove())
        x->move_stop();
}
