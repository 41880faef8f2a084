#pragma once
// The settings store (oreg_tool) and the version-record reader (oversion_tool).
// All settings live in one INI file beside the executable, named after it with ".ini". The
// store is not kept open: users call auto_open, read or write through reg, and free, which
// writes the whole file back.
// On Linux: when the settings file cannot be written (a file that cannot be read counts as
// such), the store works on a copy in the per-user folder ($XDG_CONFIG_HOME/<program>/, mode
// 0700) unless "temp_inipath" names another; the copy is made only when missing (mode 0600,
// never through a link) and kept across restarts; a link or another user's file in its place
// is refused. A writable file in a read-only program folder is used in place. A file that this
// user may read but that holds no settings text (damaged) is named to the user and kept, and
// the run's settings go to the copy; a damaged copy is kept beside it as "<name>.damaged" and
// a new copy made.
#include "vq_inifile.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace vq {

// The expert flag lives with the shared globals; the store reads it through this pointer,
// which the service start-up points at it (nullptr reads as off).
void set_koenner_source(const bool* flag);
bool koenner_on();

class oversion_tool {
public:
    // Value of the version-record string was of file datei; empty when the file carries no
    // record or no such string.
    QString get_file_info(const QString& datei, const QString& was) const;
    // Time stamp of the file; invalid when it is not found.
    QDateTime get_file_datetime(const QString& datei) const;
};

class oreg_tool {
public:
    oreg_tool() = default;
    ~oreg_tool();
    oreg_tool(const oreg_tool&) = delete;
    oreg_tool& operator=(const oreg_tool&) = delete;

    // ---- fields (the system's names) ----
    bool offen = false; // never set
    QString ininame;    // current settings file
    QString orgini;     // settings file beside the executable
    bool fis_init = false;
    bool is_substitute = false;        // running on the per-user (or temp_inipath) copy
    std::unique_ptr<TVmeminifile> reg; // the open INI object, or none
    QString tmpinipath;                // folder of the copy
    bool deltempini = true;
    QString installpath; // folder of the executable, with "/"
    QString programpath; // folder of the executable, with "/"
    QString ginipath;    // folder of the settings file in use, with "/"
    QString helppath;
    QString helpdat;
    QString lexpdat;
    QString exppath;
    QString expfilter;
    QString exptz;  // at most 1 character
    QString expext; // at most 3 characters
    bool excelexp = false;
    bool excelshow = false;
    QString exceldat;
    QString simpath;
    QString simdat;
    QString simfilter;
    QString prod_name;
    QString prod_version;
    QString file_name; // full path of the executable
    QString file_version;
    QString org_fname;
    int32_t spnr = 2;
    QString chosenini; // the file start-up chose (orgini or the copy)

    // ---- properties ----
    bool is_open() const { return offen; }
    const QString& ini_name() const { return ininame; }
    const QString& org_ini() const { return orgini; }
    bool is_init() const { return fis_init; }
    void set_is_init(bool v) { fis_init = v; }

    // ---- operations ----
    // init, then opens reg on ininame when it is not open.
    void auto_open();
    // Writes and closes reg; false when the write failed (start-up and shutdown ignore it,
    // an explicit save reports it). True when nothing was open.
    bool free();
    // Writing once: from hold_writes on, free() keeps what was written for the file then in use
    // (the settings file at the program's end, a preset while it is saved) and writes nothing,
    // and the next auto_open goes on with it; write_held writes it once, whole (reporting a
    // failure as free does). The windows saved one after the other thus leave either the old
    // file or one with all of them. Other files are written at their free as usual.
    void hold_writes();
    bool write_held();
    // Ends holding without writing: what was held is dropped (a save that could not finish).
    void drop_held();
    bool holding() const { return holding_; }
    // ininame := dat; an empty dat returns to the file that start-up chose. A file named here
    // (a preset, the scanner's settings) is its caller's to report: a failed write of it is
    // told by the caller, with the reason kept in named_error.
    void subst_ininame(const QString& dat);
    // Why a write of the file last named by subst_ininame failed (the first failure since it
    // was named; empty while none failed).
    QString named_error;
    // The stored text, or vorgabe when the key is missing or empty (opens the store).
    QString readregstr(const QString& section, const QString& bezeichner, const QString& vorgabe);
    // Reads the "Program" and "Export" keys into the fields.
    void read();
    // Writes the "Info", "Program" and "Export" sections.
    void write();
    // Works out the file, migrates the old versioned file, tests that it can be written and
    // falls back to the copy; runs while is_init is false. Silent but for the warning when no
    // copy can be made either.
    void init();

    // The old versioned settings file of an executable: its folder + name without extension +
    // version (blanks removed, "," and "." as "_") + ".gin".
    static QString old_ininame(const QString& exePath, const QString& version);
    // The per-user folder of the copy: $XDG_CONFIG_HOME (or ~/.config) + "/" + program + "/".
    static QString default_tmpinipath(const QString& exePath);

    // ---- seams for tests ----
    // The executable's path (empty: the running program's).
    void set_executable(const QString& path) { exe_override_ = path; }
    // When set and false for a file, writing that file counts as failing (a read-only folder
    // cannot be simulated with permissions when running as root).
    std::function<bool(const QString& file)> can_write;

private:
    void get_ininame();
    bool temp_copy();
    QString copy_refused_; // why an existing copy is not used (empty: the folder takes none)
    // A copy that held no settings text: why, and the name it is kept under now.
    QString copy_damaged_, copy_kept_;
    bool writable(const QString& file) const { return !can_write || can_write(file); }
    // Whether file can be written; *damaged (when given) says why a file that this user may read
    // holds no settings text.
    bool write_test(const QString& file, QString* damaged = nullptr) const;
    // Writes r's file; a failure is reported once per file.
    bool write_out(std::unique_ptr<TVmeminifile> r);

    QString exe_override_;
    QString named_; // the file subst_ininame names, empty while on the settings file
    oversion_tool version_;
    QSet<QString> reportedFiles_; // files whose failed save the user was told of
    // The object last closed with its file in step: the next open of that file, while the file
    // is unchanged, goes on with it (every window opens the store; a large file is read once).
    std::unique_ptr<TVmeminifile> last_;
    bool holding_ = false;
    QString heldFile_;
    std::unique_ptr<TVmeminifile> held_; // what the windows wrote since hold_writes
};

} // namespace vq
