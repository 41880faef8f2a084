#pragma once
// CT result files, written while a CT runs into fixed names in the data folder: the
// projections of every angle as two text tables (amp.ct, vel.ct) and, optionally, every raw
// A-scan with its position and angle as text (org.ct) or as binary singles (org.bin).
#include "vq_file.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

// The current A-scan as the raw result files take it.
struct TCtAscan {
    int32_t danz = 0;              // samples per A-scan
    std::span<const float> xhf;    // depth axis (µs or mm)
    std::span<const float> hf_org; // the A-scan as received (V)
    double xfak = 1.0;             // 1 for µs, mm per µs for mm
};

class TCtSave {
public:
    // datafolder: the program's data folder.
    explicit TCtSave(const QString& datafolder = QString());
    void set_datafolder(const QString& datafolder);
    QString datafolder() const { return datafolder_; }

    vq::o_fchar famp, fvel, forg;
    vq::o_funt fbin;
    QString ampdat, veldat, orgdat, bindat;
    static constexpr QChar tz{u'\t'}; // column separator

    // Appends one angle line to amp.ct (from amp) and vel.ct (from vel), creating each table
    // with its header line (from x) on first use. True when both lines were written.
    bool save_results(float winkel, const std::vector<double>& x, const std::vector<double>& amp,
                      const std::vector<double>& vel);

    // Appends the A-scan shot at position pos (mm) and angle winkel (degrees): typ 1 to org.ct,
    // typ 2 to org.bin; other values write nothing. True when the shot was written (while a
    // line is held: taken for it).
    bool save_orgs(int32_t typ, float winkel, float pos, const TCtAscan& shot);

    // The raw A-scans of the line under way are held from hold_line on: keep_line writes them
    // (true when all were written), drop_line forgets them. A line that does not reach the
    // tables (cancelled before its end) thus reaches none of the files.
    void hold_line();
    bool keep_line();
    void drop_line();

    // Closes the four files (end of a CT).
    void close_files();
    // Closes and deletes the four files (start of a CT).
    void delete_files();

    // org.bin failed to be created or written in this run; it is not written further.
    bool bin_failed() const { return bin_failed_; }
    // Likewise amp.ct or vel.ct (results) and org.ct; the user was told once per file.
    bool results_failed() const { return table_failed_[0] || table_failed_[1]; }
    bool org_failed() const { return table_failed_[2]; }

private:
    bool write_orgs(int32_t typ, float winkel, float pos, const TCtAscan& shot);
    bool open_table(vq::o_fchar& f, const QString& name, const std::vector<double>& x);
    bool write_bin(const QByteArray& record);
    void bin_failure();
    // A text file that failed: closed, not written further in this run, the user told.
    void table_failure(int k, vq::o_fchar& f, const QString& name, const QString& what);

    // The held line: each shot's kind, angle, position and samples, the depth axis of the
    // first (one for every shot of a run).
    struct HeldShot {
        int32_t typ;
        float winkel, pos;
        std::vector<float> hf_org;
    };
    bool holding_ = false;
    std::vector<HeldShot> held_;
    std::vector<float> held_xhf_;
    double held_xfak_ = 1.0;

    QString datafolder_;
    bool bin_failed_ = false;
    bool table_failed_[3] = {false, false, false}; // amp.ct, vel.ct, org.ct
};
