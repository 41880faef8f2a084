#pragma once
// TVmeminifile: an INI file held in memory and written back as a whole.
// - UTF-8 text with CR LF line ends; on reading, each line that is not valid UTF-8 is read as
//   Latin-1, so nothing is lost and the UTF-8 lines beside it keep their characters; UTF-16
//   with its byte-order mark is read too (and saved as UTF-8); other bytes with NULs, and UTF-16
//   holding a NUL, a lone surrogate or an odd byte, are no text and count as unreadable (read,
//   they could not be saved so that they read back);
// - names lose the white space around them; values are stored as they are, blanks included;
// - section and key names match without regard to case; file order is kept, and keys,
//   sections, comments and blank lines that the program does not know survive a save;
// - Booleans as 1/0, floats in general format with the locale's decimal separator, read with
//   comma or point;
// - a line break inside a value is stored as U+240D (CR) / U+240A (LF) and restored on reading,
//   so no value can break the file;
// - UpdateFile saves through qx::SafeSave: a temporary file in the same folder renamed over the
//   old one (a writable file in a folder that is not is written in place); a FIFO or device is
//   neither read nor written;
// - a file that exists but cannot be read is never taken for an empty one: the object reads as
//   empty but refuses to write over that file.
#include "vq_errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vq {

class TVmeminifile {
public:
    // Reads fileName when it exists; otherwise the object starts empty.
    explicit TVmeminifile(const QString& fileName = QString());
    // Writes nothing.
    virtual ~TVmeminifile();
    TVmeminifile(const TVmeminifile&) = delete;
    TVmeminifile& operator=(const TVmeminifile&) = delete;

    const QString& FileName() const { return fileName_; }
    // False when the file exists but could not be read; loadError() says why.
    bool loaded() const { return loadError_.isEmpty(); }
    const QString& loadError() const { return loadError_; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    // Decimal (or $/0x hexadecimal) integer; def when missing, empty or not a 32-bit integer.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    // Comma or point; def itself (bit for bit) when missing or stored as def's own text.
    // A stored text that is not a number raises EConvertError.
    virtual double ReadFloat(const QString& section, const QString& ident, double def) const;
    void WriteFloat(const QString& section, const QString& ident, double value);
    // ReadInteger != 0.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    void WriteBool(const QString& section, const QString& ident, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    // Key names of a section in file order.
    QStringList ReadSection(const QString& section) const;
    // Section names in file order.
    QStringList ReadSections() const;
    // "key=value" lines of a section.
    QStringList ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);
    // Empties the content (the file is untouched until UpdateFile).
    void Clear();

    // Writes the whole content to FileName (temporary file + rename). Raises EInOutError when
    // the file cannot be written or was unreadable at load; the old file then stays whole.
    void UpdateFile();
    // The file's text as UpdateFile writes it.
    QString text() const;

    // Writes the file when it has a name (errors swallowed). Returns whether the write
    // succeeded (true without name). A file that already holds exactly the bytes the write
    // would put there is left as it is (no rewrite and flush for a pure load; nothing is lost,
    // so the result is true). error, when given, receives why the write failed.
    bool write_back(QString* error = nullptr);
    // write_back, then the object is freed: the store's write-and-release in one call, for an
    // object made with new and held by no one else (the store itself owns its objects and
    // calls write_back).
    bool free(QString* error = nullptr);

    // Alignment as text: writing (raus) stores "alNone", "alTop", "alBottom", "alLeft",
    // "alRight" or "alClient" (others "alNone"); reading returns the matching value (case
    // ignored), else value. Values in the platform's order: alNone 0, alTop 1, alBottom 2,
    // alLeft 3, alRight 4, alClient 5.
    int reg_talign(bool raus, const QString& section, const QString& bezeichner, int value);

    // Whether the file is still the one this object read or last wrote (same file, size and
    // change times): a holder may go on with the object instead of reading the file again.
    bool sameOnDisk() const;

    // Largest file that is read (settings files are small; a bigger one is not an INI file).
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;

private:
    QByteArray onDisk_;         // the bytes read at load
    bool readFromDisk_ = false; // the file existed and was read
    // The content is what the file holds, byte for byte, as long as nothing was changed since
    // (a pure load then needs no comparison with the file: large files load in linear time).
    bool asOnDisk_ = false;
    bool modified_ = false;
    struct DiskId {
        bool exists = false;
        qint64 dev = 0, ino = 0, size = 0, mtime = 0, ctime = 0;
        bool operator==(const DiskId&) const = default;
    };
    static DiskId diskId(const QString& file);
    DiskId diskId_; // of the file when read or last written
    struct Line {
        bool entry = false; // key=value, else a raw line (comment, blank, other)
        QString key;
        QString value;
        QString raw; // the line as read; written while the entry is unchanged
    };
    struct Section {
        QString name;
        bool header = true; // false for the lines before the first section
        std::vector<Line> lines;
    };

    void load();
    void parse(const QString& text);
    // The file holds what was read from it, and the content would be written unchanged.
    bool unchangedOnDisk() const;
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    // first entry of the key in any section of that name (repeated headers count as one)
    const Line* findKey(const QString& section, const QString& key) const;
    Line* findKey(const QString& section, const QString& key);

    QString fileName_;
    QString loadError_;
    std::vector<Section> sections_;
};

} // namespace vq
