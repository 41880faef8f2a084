/*
 * Starts the save journal under the instance lock folder and shows each of its notes in a message
 * box.
 */
#include "u_savejournal.h"

#include "qx_dialogs.h"
#include "qx_instance.h"
#include "qx_safesave.h"

#include <QStringList>

void start_save_journal() { qx::startSaveJournal(qx::instanceLockDir() + QStringLiteral("/pending-saves")); }

void tell_save_journal()
{
    for (const QString& note : qx::saveJournalNotes())
        qx::showMessage(note);
}
