#pragma once
// Modal interaction as a service: message boxes and file/folder dialogs. The program shows real
// Qt dialogs; tests install a DialogResponder that answers them from a script.
// Texts use "\r" as line break; the widget converts it.
#include "qx_modalresult.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace qx {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Button set flags (combine with |).
enum MsgDlgButton : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
};
constexpr unsigned mbYesNo = mbYes | mbNo;
constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr unsigned mbOKCancel = mbOK | mbCancel;

enum class FileDialogKind { Open, Save, Folder };

// One shared file dialog's state; it keeps title, filter and folder between runs, as the
// program's shared dialogs do.
struct FileDialogState {
    QString title;
    QString initialDir;
    QString filter; // "desc|pattern|desc|pattern", patterns separated by ";"
    int filterIndex = 1;
    QString fileName;
    QString defaultExt;
    // Called when the user reaches another folder (initialDir then holds it, so the next run
    // starts there).
    std::function<void()> OnFolderChange;
};

// What a test responder is asked.
struct MessageRequest {
    QString text;
    QString caption;
    MsgDlgType type = MsgDlgType::Information;
    unsigned buttons = mbOK;
    bool modal = true; // false: the box waits for its OK while the program goes on
};

class DialogResponder {
public:
    virtual ~DialogResponder() = default;
    // Returns a ModalResult.
    virtual int message(const MessageRequest& req) = 0;
    // Fills st.fileName (a folder for Folder) and returns true to confirm, false to cancel.
    virtual bool file(FileDialogKind kind, FileDialogState& st) = 0;
    // The colour dialog: sets color ($00BBGGRR) and returns true to confirm; cancels by default.
    virtual bool color(uint32_t& color);
};

// While the program's end waits for running handlers to wind up (terminationPending), no
// dialog shows: a message box answers Cancel, else No, else OK; file and colour dialogs cancel.

// Installs a responder (not owned); nullptr returns to real dialogs. Returns the previous one.
DialogResponder* setDialogResponder(DialogResponder* r);
DialogResponder* dialogResponder();

// MessageDlg: a message box of a type with a button set; returns the ModalResult.
int messageDlg(const QString& text, MsgDlgType type, unsigned buttons);
// ShowMessage: a plain box with one OK button; caption is the application title.
void showMessage(const QString& text);
// A plain box with one OK button that does not hold the caller: the program goes on while it
// waits for the user's OK.
void showNotice(const QString& text);
// Application.MessageBox: text and caption with one OK button; returns mrOk.
int messageBox(const QString& text, const QString& caption);

// Runs a file dialog on st; true when the user confirmed (st.fileName then holds the choice,
// st.filterIndex the filter chosen). With a default extension, a name typed without extension
// gets the chosen filter's (its first pattern "*.ext"), or st.defaultExt under a filter
// without one.
bool runFileDialog(FileDialogKind kind, FileDialogState& st);

// The extension of a filter's first pattern ("*.bmp" gives "bmp"); empty for a pattern with
// wildcards in its extension ("*.*") or a filter index out of range (1-based).
QString filterExtension(const QString& filter, int index);

// The colour dialog, starting at color ($00BBGGRR); true when the user confirmed (color then
// holds the choice).
bool runColorDialog(uint32_t& color);

// Converts a "desc|pattern|desc|pattern" filter into Qt's filter list ("desc (p1 p2)").
QStringList convertFilter(const QString& filter);

// Converts "\r" and "\r\n" line breaks into "\n" for display.
QString displayText(const QString& text);

// One answer to a file dialog: confirmed or cancelled, the name typed, and the filter chosen
// (1-based; 0 leaves the dialog's own).
struct FileAnswer {
    bool ok = false;
    QString name;
    int filter = 0;
};

// A scripted responder for tests: answers in order, records what it was asked.
class ScriptedResponder : public DialogResponder {
public:
    std::vector<int> messageAnswers;                               // popped from the front; default mrOk
    std::vector<FileAnswer> fileAnswers;                           // popped from the front; default cancel
    std::vector<MessageRequest> messages;                          // every message asked
    std::vector<std::pair<FileDialogKind, FileDialogState>> files; // every file dialog asked
    std::vector<std::pair<bool, uint32_t>> colorAnswers;           // popped from the front; default cancel
    std::vector<uint32_t> colors;                                  // the colour each colour dialog started at

    int message(const MessageRequest& req) override;
    bool file(FileDialogKind kind, FileDialogState& st) override;
    bool color(uint32_t& c) override;
};

// Installs a responder for a scope.
class ScopedResponder {
public:
    explicit ScopedResponder(DialogResponder* r) : prev_(setDialogResponder(r)) {}
    ~ScopedResponder() { setDialogResponder(prev_); }
    ScopedResponder(const ScopedResponder&) = delete;
    ScopedResponder& operator=(const ScopedResponder&) = delete;

private:
    DialogResponder* prev_;
};

} // namespace qx
