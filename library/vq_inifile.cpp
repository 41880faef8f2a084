#include "vq_inifile.h"
#include "library_log.h"

#include "qx_safesave.h"
#include "vq_format.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <climits>
#include <memory>
#include <sys/stat.h>

namespace vq {

namespace {

constexpr char16_t kCrMark = 0x240D; // SYMBOL FOR CARRIAGE RETURN
constexpr char16_t kLfMark = 0x240A; // SYMBOL FOR LINE FEED

QString encodeValue(QString v)
{
    v.replace(QChar('\r'), QChar(kCrMark));
    v.replace(QChar('\n'), QChar(kLfMark));
    return v;
}

QString decodeValue(QString v)
{
    v.replace(QChar(kCrMark), QChar('\r'));
    v.replace(QChar(kLfMark), QChar('\n'));
    return v;
}

// Names are one line, without the blanks that reading would trim.
QString cleanName(QString n)
{
    n.replace(QChar('\r'), QChar(' '));
    n.replace(QChar('\n'), QChar(' '));
    return n.trimmed();
}

// One line of the file: UTF-8 when it is valid UTF-8, else Latin-1 (an older 8-bit line, or
// the Latin-1 table under a diagram data file's header), so that no byte is lost and a UTF-8
// line beside it keeps its characters.
QString decodeLine(const char* p, qsizetype n)
{
    // Stateless: each line on its own; a mark at a line's start is a character like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString line = utf8.decode(QByteArrayView(p, n));
    if (utf8.hasError())
        line = QString::fromLatin1(p, n);
    return line;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

const char* const kAlignNames[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

} // namespace

TVmeminifile::TVmeminifile(const QString& fileName) : fileName_(fileName) { load(); }

TVmeminifile::~TVmeminifile() = default;

TVmeminifile::DiskId TVmeminifile::diskId(const QString& file)
{
    struct stat st {};
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

bool TVmeminifile::sameOnDisk() const { return loaded() && diskId(fileName_) == diskId_; }

void TVmeminifile::load()
{
    sections_.clear();
    loadError_.clear();
    onDisk_.clear();
    readFromDisk_ = false;
    asOnDisk_ = false;
    modified_ = false;
    diskId_ = diskId(fileName_);
    if (fileName_.isEmpty() || !QFileInfo::exists(fileName_))
        return;
    const QFileInfo fi(fileName_);
    if (fi.isDir()) {
        loadError_ = QStringLiteral("is a folder");
        return;
    }
    // A FIFO or device would block the open or the read.
    if (!qx::isRegularFile(fileName_, &loadError_))
        return;
    if (fi.size() > kMaxFileSize) {
        loadError_ = QStringLiteral("file too large");
        return;
    }
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly)) {
        loadError_ = f.errorString();
        return;
    }
    // In pieces, so that only what the file holds is allocated (not the largest size allowed).
    QByteArray data;
    for (;;) {
        char buf[64 * 1024];
        const qint64 n = f.read(buf, sizeof buf);
        if (n < 0 || f.error() != QFileDevice::NoError) {
            loadError_ = f.errorString();
            return;
        }
        if (n == 0)
            break;
        data.append(buf, n);
        if (data.size() > kMaxFileSize) {
            loadError_ = QStringLiteral("file too large");
            return;
        }
    }
    QString text;
    const bool utf16 = data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF");
    if (utf16) {
        // UTF-16 with its byte-order mark (saved back as UTF-8).
        QStringDecoder dec(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
        text = dec.decode(QByteArrayView(data).sliced(2));
        // An odd byte at the end or a lone surrogate is no UTF-16 (the decoder lets both pass):
        // saved as UTF-8 it would come back as other characters.
        if (dec.hasError() || data.size() % 2 != 0 || !text.isValidUtf16()) {
            loadError_ = QStringLiteral("not valid UTF-16 text");
            return;
        }
        // A NUL is no text in any encoding: it could not be saved so that it reads back.
        if (text.contains(QChar(u'\0'))) {
            loadError_ = QStringLiteral("not a text file");
            return;
        }
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar('\r'), QChar('\n'));
    } else if (data.contains('\0')) {
        // Not text in any encoding read here: taken for empty, it would be overwritten.
        loadError_ = QStringLiteral("not a text file");
        return;
    }
    qsizetype from = utf16 ? data.size() : data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    text.reserve(data.size());
    while (from < data.size()) {
        qsizetype end = from;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        text += decodeLine(data.constData() + from, end - from);
        if (end < data.size()) {
            text += QChar('\n');
            if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
                ++end;
        }
        from = end + 1;
    }
    // Further byte-order marks at the start carry nothing either and would be taken as the
    // first mark of the next load, so they go too.
    int marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
        ++marks;
    text.remove(0, marks);
    parse(text);
    onDisk_ = data;
    readFromDisk_ = true;
    asOnDisk_ = this->text().toUtf8() == onDisk_;
}

void TVmeminifile::parse(const QString& text)
{
    QString norm = text;
    norm.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    norm.replace(QChar('\r'), QChar('\n'));
    QStringList lines = norm.split(QChar('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line end

    Section* cur = nullptr;
    for (const QString& raw : lines) {
        const QString t = raw.trimmed();
        if (t.startsWith(QChar('[')) && t.indexOf(QChar(']')) > 0) {
            // a repeated header stays where it is; lookups see its keys after the first's
            sections_.push_back(Section{t.mid(1, t.indexOf(QChar(']')) - 1).trimmed(), true, {}});
            cur = &sections_.back();
            continue;
        }
        if (!cur) {
            sections_.push_back(Section{QString(), false, {}});
            cur = &sections_.back();
        }
        Line l;
        l.raw = raw;
        const int eq = t.indexOf(QChar('='));
        if (cur->header && eq > 0 && !t.startsWith(QChar(';')) && !t.startsWith(QChar('#'))) {
            l.entry = true;
            l.key = t.left(eq).trimmed();
            l.value = raw.mid(raw.indexOf(QChar('=')) + 1); // as stored, blanks included
        }
        cur->lines.push_back(std::move(l));
    }
}

const TVmeminifile::Section* TVmeminifile::findSection(const QString& name) const
{
    for (const Section& s : sections_)
        if (s.header && sameName(s.name, name))
            return &s;
    return nullptr;
}

TVmeminifile::Section* TVmeminifile::findSection(const QString& name)
{
    return const_cast<Section*>(static_cast<const TVmeminifile*>(this)->findSection(name));
}

const TVmeminifile::Line* TVmeminifile::findKey(const QString& section, const QString& key) const
{
    for (const Section& s : sections_)
        if (s.header && sameName(s.name, section))
            for (const Line& l : s.lines)
                if (l.entry && sameName(l.key, key))
                    return &l;
    return nullptr;
}

TVmeminifile::Line* TVmeminifile::findKey(const QString& section, const QString& key)
{
    return const_cast<Line*>(static_cast<const TVmeminifile*>(this)->findKey(section, key));
}

QString TVmeminifile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    const Line* l = findKey(cleanName(section), cleanName(ident));
    return l ? decodeValue(l->value) : def;
}

void TVmeminifile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    const QString sec = cleanName(section);
    const QString key = cleanName(ident);
    if (Line* l = findKey(sec, key)) {
        if (l->value != encodeValue(value)) {
            l->value = encodeValue(value);
            l->raw.clear();
            modified_ = true;
        }
        return;
    }
    modified_ = true;
    Section* s = findSection(sec);
    if (!s) {
        // a blank line between sections, as the file is usually laid out
        if (!sections_.empty()) {
            Section& last = sections_.back();
            if (!last.lines.empty() && !last.lines.back().raw.trimmed().isEmpty())
                last.lines.push_back(Line{});
        }
        sections_.push_back(Section{sec, true, {}});
        s = &sections_.back();
    }
    Line nl;
    nl.entry = true;
    nl.key = key;
    nl.value = encodeValue(value);
    // after the section's last non-blank line, so that separating blank lines stay at the end
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && !(pos - 1)->entry && (pos - 1)->raw.trimmed().isEmpty())
        --pos;
    s->lines.insert(pos, std::move(nl));
}

int TVmeminifile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    QString t = ReadString(section, ident, QString()).trimmed();
    if (t.isEmpty())
        return def;
    bool neg = false;
    if (t.startsWith(QChar('-')) || t.startsWith(QChar('+'))) {
        neg = t.startsWith(QChar('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    qlonglong v = 0;
    bool hex = false;
    if (t.startsWith(QChar('$'))) {
        hex = true;
        t.remove(0, 1);
    } else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        hex = true;
        t.remove(0, 2);
    }
    if (t.isEmpty() || !t.at(0).isLetterOrNumber())
        return def; // no second sign, no blanks inside
    v = t.toLongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return def;
    if (hex && v >= 0 && v <= static_cast<qlonglong>(UINT_MAX))
        v = static_cast<int32_t>(static_cast<uint32_t>(v)); // $FFFFFFFF is -1, as the platform read it
    if (neg)
        v = -v;
    if (v < INT_MIN || v > INT_MAX)
        return def;
    return static_cast<int>(v);
}

void TVmeminifile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

double TVmeminifile::ReadFloat(const QString& section, const QString& ident, double def) const
{
    const QString t = FloatToStr(def);
    const QString s = ReadString(section, ident, t);
    if (s == t)
        return def; // no round trip through text
    return StrToFloat(s);
}

void TVmeminifile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

bool TVmeminifile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TVmeminifile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TVmeminifile::SectionExists(const QString& section) const { return findSection(cleanName(section)) != nullptr; }

bool TVmeminifile::ValueExists(const QString& section, const QString& ident) const
{
    return findKey(cleanName(section), cleanName(ident)) != nullptr;
}

QStringList TVmeminifile::ReadSection(const QString& section) const
{
    QStringList out;
    const QString sec = cleanName(section);
    for (const Section& s : sections_)
        if (s.header && sameName(s.name, sec))
            for (const Line& l : s.lines)
                if (l.entry)
                    out << l.key;
    return out;
}

QStringList TVmeminifile::ReadSections() const
{
    QStringList out;
    for (const Section& s : sections_)
        if (s.header && findSection(s.name) == &s)
            out << s.name;
    return out;
}

QStringList TVmeminifile::ReadSectionValues(const QString& section) const
{
    QStringList out;
    const QString sec = cleanName(section);
    for (const Section& s : sections_)
        if (s.header && sameName(s.name, sec))
            for (const Line& l : s.lines)
                if (l.entry)
                    out << l.key + QChar('=') + decodeValue(l.value);
    return out;
}

void TVmeminifile::EraseSection(const QString& section)
{
    const QString sec = cleanName(section);
    if (std::erase_if(sections_, [&](const Section& s) { return s.header && sameName(s.name, sec); }) > 0)
        modified_ = true;
}

void TVmeminifile::DeleteKey(const QString& section, const QString& ident)
{
    const QString sec = cleanName(section);
    const QString key = cleanName(ident);
    for (Section& s : sections_)
        if (s.header && sameName(s.name, sec) &&
            std::erase_if(s.lines, [&](const Line& l) { return l.entry && sameName(l.key, key); }) > 0)
            modified_ = true;
}

void TVmeminifile::Clear()
{
    if (!sections_.empty())
        modified_ = true;
    sections_.clear();
}

QString TVmeminifile::text() const
{
    QString out;
    for (const Section& s : sections_) {
        if (s.header)
            out += QChar('[') + s.name + QStringLiteral("]\r\n");
        for (const Line& l : s.lines) {
            if (l.entry && l.raw.isEmpty())
                out += l.key + QChar('=') + l.value;
            else
                out += l.raw;
            out += QStringLiteral("\r\n");
        }
    }
    return out;
}

void TVmeminifile::UpdateFile()
{
    if (fileName_.isEmpty())
        throw EInOutError(QStringLiteral("no file name"));
    if (!loaded())
        throw EInOutError(
            QStringLiteral("%1 could not be read (%2); it is not overwritten").arg(fileName_, loadError_));
    qx::SafeSave f(fileName_);
    const QByteArray bytes = text().toUtf8();
    // A writable file in a folder that is not: written in place.
    if (!f.open(true) || !f.write(bytes) || !f.commit())
        throw EInOutError(f.errorString());
    // The file now holds this content.
    onDisk_ = bytes;
    readFromDisk_ = true;
    asOnDisk_ = true;
    modified_ = false;
    diskId_ = diskId(fileName_);
}

bool TVmeminifile::free(QString* error)
{
    const std::unique_ptr<TVmeminifile> self(this);
    return write_back(error);
}

bool TVmeminifile::write_back(QString* error)
{
    bool ok = true;
    if (!fileName_.isEmpty()) {
        if (unchangedOnDisk()) {
            // Writing would put the same bytes back: nothing needs writing, nothing is lost.
        } else {
            try {
                UpdateFile();
            } catch (...) {
                const QString why = qx::logCaught(lcLibrary(), "Writing a settings file");
                ok = false;
                if (error)
                    *error = why;
            }
        }
    }
    return ok;
}

bool TVmeminifile::unchangedOnDisk() const
{
    if (!readFromDisk_ || !loaded())
        return false;
    if (asOnDisk_ && !modified_ && sameOnDisk())
        return true;
    QFile f(fileName_);
    if (f.size() != onDisk_.size() || text().toUtf8() != onDisk_)
        return false;
    // The file still holds what was read.
    return f.open(QIODevice::ReadOnly) && f.readAll() == onDisk_;
}

int TVmeminifile::reg_talign(bool raus, const QString& section, const QString& bezeichner, int value)
{
    if (raus) {
        WriteString(section, bezeichner,
                    QString::fromLatin1(value >= 0 && value <= 5 ? kAlignNames[value] : kAlignNames[0]));
        return value;
    }
    const QString s = ReadString(section, bezeichner, QString());
    for (int i = 0; i <= 5; ++i)
        if (sameName(s, QString::fromLatin1(kAlignNames[i])))
            return i;
    return value;
}

} // namespace vq
