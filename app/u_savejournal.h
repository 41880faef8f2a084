#pragma once
// The user's save journal at the program's start: what saves cut short by a kill left beside
// the user's files is cleared up before any window saves, and the user is told what was done
// once the main window is there.

// Starts the journal beside the single-instance lock: an old text goes back into a file whose
// write in place was cut short, and what such a save wrote is removed or kept beside the file.
void start_save_journal();
// Shows each thing the start did with those files (which file, what was done, where the
// other copy is) in a message box.
void tell_save_journal();
