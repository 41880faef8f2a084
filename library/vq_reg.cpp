#include "vq_reg.h"
#include "library_log.h"

#include "qx_dialogs.h"
#include "library_log.h"
#include "qx_safesave.h"
#include "qx_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vq {

namespace {

const bool* g_koenner = nullptr;

const QString kProgram = QStringLiteral("Program");
const QString kExport = QStringLiteral("Export");
const QString kInfo = QStringLiteral("Info");

// Folder of a path with a trailing "/" (the platform's ExtractFilePath); empty without folder.
QString folderOf(const QString& path)
{
    const int i = path.lastIndexOf(QChar('/'));
    return i < 0 ? QString() : path.left(i + 1);
}

QString namePart(const QString& path) { return path.mid(path.lastIndexOf(QChar('/')) + 1); }

// The name without its extension: the first occurrence of the extension (with its point) is
// deleted, wherever it stands.
QString withoutExtension(const QString& name)
{
    const int dot = name.lastIndexOf(QChar('.'));
    if (dot < 0)
        return name;
    const QString ext = name.mid(dot);
    QString out = name;
    out.remove(out.indexOf(ext), ext.size());
    return out;
}

QString collapseSlashes(QString p)
{
    while (p.contains(QStringLiteral("//")))
        p.replace(QStringLiteral("//"), QStringLiteral("/"));
    return p;
}

} // namespace

void set_koenner_source(const bool* flag) { g_koenner = flag; }
bool koenner_on() { return g_koenner && *g_koenner; }

// ---- oversion_tool --------------------------------------------------------------------------

QString oversion_tool::get_file_info(const QString& datei, const QString& was) const
{
    return qx::fileVersionInfo(datei, was);
}

QDateTime oversion_tool::get_file_datetime(const QString& datei) const
{
    const QFileInfo fi(datei);
    return fi.exists() ? fi.lastModified() : QDateTime();
}

// ---- oreg_tool ------------------------------------------------------------------------------

oreg_tool::~oreg_tool() = default;

QString oreg_tool::old_ininame(const QString& exePath, const QString& version)
{
    QString old = withoutExtension(namePart(exePath)) + version;
    old.remove(QChar(' '));
    old.replace(QChar(','), QChar('.'));
    old.replace(QChar('.'), QChar('_'));
    return folderOf(exePath) + old + QStringLiteral(".gin");
}

QString oreg_tool::default_tmpinipath(const QString& exePath)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return collapseSlashes(base + QChar('/') + withoutExtension(namePart(exePath)) + QChar('/'));
}

void oreg_tool::init()
{
    if (fis_init)
        return;
    try {
        is_substitute = false;
        file_name = exe_override_.isEmpty() ? qx::executablePath() : exe_override_;
        installpath = programpath = folderOf(file_name);
        tmpinipath = default_tmpinipath(file_name);
        deltempini = true;
        helppath = programpath;
        helpdat = QStringLiteral("help.dat");
        lexpdat.clear();
        exppath = programpath;
        expfilter = QStringLiteral("*.*");
        exptz = QStringLiteral("\t");
        expext = QStringLiteral("dat");
        excelexp = false;
        excelshow = false;
        exceldat.clear();
        simpath = QStringLiteral("/");
        simdat = QStringLiteral("simul.dat");
        simfilter = QStringLiteral("*.*");
        spnr = 2;

        get_ininame();
        orgini = chosenini = ininame;
        fis_init = true;

        QString damaged;
        if (write_test(ininame, &damaged)) {
            ginipath = programpath;
            return;
        }
        // The program folder cannot be written, or the file there holds no settings text: take
        // "temp_inipath" from the file there, then work on the copy. The file is only read
        // here; a damaged one is kept as it is for the user to look at.
        read();
        reg.reset();
        if (!QDir::isAbsolutePath(tmpinipath))
            tmpinipath = default_tmpinipath(file_name); // e.g. a Windows path from an old file
        if (temp_copy()) {
            ginipath = folderOf(ininame);
            chosenini = ininame;
            if (!copy_damaged_.isEmpty()) {
                qCWarning(lcLibrary).noquote() << "settings copy" << ininame << "cannot be read:" << copy_damaged_
                                               << "- kept as" << copy_kept_ << "and started anew";
                qx::showMessage(QStringLiteral("The settings file ") + ininame + QStringLiteral("\rcannot be read (") +
                                copy_damaged_ + QStringLiteral("); it is kept as ") + copy_kept_ +
                                QStringLiteral(".\r\rThe settings are read from and saved to\r") + ininame);
            }
            if (!damaged.isEmpty()) {
                qCWarning(lcLibrary).noquote() << "settings file" << orgini << "cannot be read:" << damaged
                                               << "- this run's settings go to" << ininame;
                qx::showMessage(
                    QStringLiteral("The settings file ") + orgini + QStringLiteral("\rcannot be read (") + damaged +
                    QStringLiteral("); it is kept as it is.\r\rThe settings are read from and saved to\r") + ininame);
            }
        } else if (!copy_refused_.isEmpty()) {
            qx::messageDlg(QStringLiteral("The settings copy is not used:\r") + copy_refused_ + QStringLiteral("\r") +
                               QStringLiteral("\r") + QStringLiteral("(Change tmp directory or remove that file)"),
                           qx::MsgDlgType::Warning, qx::mbOK);
        } else {
            qx::messageDlg(QStringLiteral("Cannot write in tmp directory:\r") + tmpinipath + QStringLiteral("\r") +
                               QStringLiteral("\r") + QStringLiteral("(Change tmp directory or access privileges)"),
                           qx::MsgDlgType::Warning, qx::mbOK);
        }
    } catch (...) {
        // start-up stays silent; whatever state was reached stays
        qx::logCaught(lcLibrary(), "Opening the settings file");
    }
}

void oreg_tool::get_ininame()
{
    prod_name = version_.get_file_info(file_name, QStringLiteral("ProductName"));
    prod_version = version_.get_file_info(file_name, QStringLiteral("ProductVersion"));
    file_version = version_.get_file_info(file_name, QStringLiteral("FileVersion"));
    org_fname = file_name;

    const QString dat = withoutExtension(namePart(file_name));
    const QString old = old_ininame(file_name, prod_version);
    const QString neu = folderOf(file_name) + dat + QStringLiteral(".ini");
    if (QFileInfo::exists(old) && writable(neu)) {
        // The old version's settings take the place of this version's in one step: a failure
        // leaves both files as they were.
        if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(neu).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            qCWarning(lcLibrary).noquote() << "settings file" << old << "not taken over as" << neu << ":" << why;
            qx::showMessage(QStringLiteral("The settings file ") + old +
                            QStringLiteral("\rcould not take the place of ") + neu + QStringLiteral(" (") + why +
                            QStringLiteral(");\rthe settings are read from ") + neu + QStringLiteral("."));
        }
    }
    ininame = neu;
}

bool oreg_tool::write_test(const QString& file, QString* damaged) const
{
    if (!writable(file))
        return false;
    try {
        TVmeminifile ini(file);
        // A file this user may read that holds no settings text is damaged, not unwritable.
        if (!ini.loaded() && damaged && QFileInfo(file).isReadable() && qx::isRegularFile(file))
            *damaged = ini.loadError();
        ini.UpdateFile();
        return true;
    } catch (...) {
        qx::logCaught(lcLibrary(), "Test-writing the settings file");
        return false;
    }
}

namespace {

// The copy's bytes: the program folder's file when it can be read as settings, else nothing (an
// unreadable or damaged file starts an empty copy, so that settings persist from now on).
QByteArray sourceBytes(const QString& old)
{
    QFile f(old);
    if (!qx::isRegularFile(old) || !f.open(QIODevice::ReadOnly) || !TVmeminifile(old).loaded())
        return {};
    const QByteArray b = f.read(TVmeminifile::kMaxFileSize + 1);
    return b.size() > TVmeminifile::kMaxFileSize ? QByteArray() : b;
}

// Creates the copy as a new file of this user, mode 0600, never through a link or over a file
// that exists (the folder may be shared by all users). False when any of that fails; a file
// cut short is removed again.
bool createCopy(const QString& neu, const QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(neu);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

} // namespace

bool oreg_tool::temp_copy()
{
    const QString name = namePart(ininame);
    tmpinipath = collapseSlashes(tmpinipath + QChar('/'));
    int code = 0;
    QDir dir(tmpinipath);
    if (!dir.exists()) {
        if (QDir().mkpath(tmpinipath)) {
            code = 100;
            // settings are the user's own
            QFile::setPermissions(tmpinipath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    const QString neu = tmpinipath + name;
    const QString old = programpath + name;
    struct stat st {
    }, folder{}, target{};
    copy_refused_.clear();
    copy_damaged_.clear();
    copy_kept_.clear();
    const QByteArray n = QFile::encodeName(neu);
    if (::lstat(n.constData(), &st) == 0) {
        // Made at an earlier start: kept as it is (its mode too), never overwritten by the
        // program folder's file. Only a file of this user is taken; a link only when it is
        // the user's own in a folder no other user may write (one planted in a shared folder
        // could hand the settings to someone else), and then the file it names is used.
        const bool ownFolder = ::stat(QFile::encodeName(tmpinipath).constData(), &folder) == 0 &&
                               folder.st_uid == ::geteuid() && (folder.st_mode & 022) == 0;
        const bool link = S_ISLNK(st.st_mode);
        const bool targetOk =
            ::stat(n.constData(), &target) == 0 && S_ISREG(target.st_mode) && target.st_uid == ::geteuid();
        if (st.st_uid != ::geteuid() || (link && !ownFolder) || (!link && !S_ISREG(st.st_mode)) || !targetOk) {
            code = 1;
            is_substitute = false;
            copy_refused_ = neu + QStringLiteral("\r") +
                            (link && !ownFolder ? QStringLiteral("a link in a folder that other users may write")
                                                : QStringLiteral("not a file of this user"));
        } else {
            QString damaged;
            is_substitute = write_test(neu, &damaged);
            if (!is_substitute && !damaged.isEmpty()) {
                // A copy that holds no settings text is kept for the user under another name
                // (never over a file), and a new copy takes this run's settings.
                for (int i = 1; i < 100 && copy_kept_.isEmpty(); ++i) {
                    const QString aside =
                        neu + QStringLiteral(".damaged") + (i > 1 ? QStringLiteral("-%1").arg(i) : QString());
                    if (::renameat2(AT_FDCWD, n.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                                    RENAME_NOREPLACE) == 0)
                        copy_kept_ = aside;
                    else if (errno != EEXIST)
                        break;
                }
                if (copy_kept_.isEmpty()) {
                    copy_refused_ = neu + QStringLiteral("\r") + damaged +
                                    QStringLiteral(", and it cannot be kept under another name: ") +
                                    QString::fromLocal8Bit(std::strerror(errno));
                } else {
                    is_substitute = createCopy(neu, QFileInfo::exists(old) ? sourceBytes(old) : QByteArray());
                    if (is_substitute)
                        copy_damaged_ = damaged;
                    else
                        code = errno;
                }
            }
        }
    } else if (writable(neu)) {
        is_substitute = createCopy(neu, QFileInfo::exists(old) ? sourceBytes(old) : QByteArray());
        if (!is_substitute)
            code = errno;
    } else {
        is_substitute = false;
    }
    if (is_substitute)
        ininame = neu;
    if (!is_substitute && koenner_on())
        qx::showMessage(QStringLiteral("new: ") + neu + QStringLiteral("\r") + QStringLiteral("tmpinipath: ") +
                        tmpinipath + QStringLiteral("\r") + QStringLiteral("err:") + QString::number(code));
    return is_substitute;
}

void oreg_tool::auto_open()
{
    init();
    if (reg)
        return;
    if (held_ && held_->FileName() == ininame)
        reg = std::move(held_);
    else if (last_ && last_->FileName() == ininame && last_->sameOnDisk())
        reg = std::move(last_); // the file is as the last user left it: not read again
    else
        reg = std::make_unique<TVmeminifile>(ininame);
    last_.reset();
}

bool oreg_tool::free()
{
    if (!reg)
        return true;
    std::unique_ptr<TVmeminifile> r = std::move(reg);
    if (holding_ && r->FileName() == heldFile_) {
        // Kept for the one write at the end.
        if (held_)
            write_out(std::move(held_)); // not reached: auto_open goes on with what is held
        held_ = std::move(r);
        return true;
    }
    return write_out(std::move(r));
}

void oreg_tool::hold_writes()
{
    init();
    holding_ = true;
    heldFile_ = ininame;
}

bool oreg_tool::write_held()
{
    holding_ = false;
    heldFile_.clear();
    return held_ ? write_out(std::move(held_)) : true;
}

void oreg_tool::drop_held()
{
    holding_ = false;
    heldFile_.clear();
    held_.reset();
}

bool oreg_tool::write_out(std::unique_ptr<TVmeminifile> r)
{
    const QString file = r->FileName();
    const bool named = !named_.isEmpty() && file == named_;
    const QString locked = QStringLiteral("the file or its folder may not be written");
    if (!writable(file)) {
        if (named && named_error.isEmpty())
            named_error = locked;
        return false;
    }
    QString error;
    if (r->write_back(&error)) {
        last_ = std::move(r);
        return true;
    }
    qCWarning(lcLibrary).noquote() << "settings not saved:" << error;
    if (named) {
        if (named_error.isEmpty())
            named_error = error;
        return false;
    }
    // Said once per file: every window saves through here, at exit one after the other.
    if (!reportedFiles_.contains(file)) {
        reportedFiles_.insert(file);
        qx::showMessage(QStringLiteral("Error saving settings to: ") + file + QStringLiteral("\r") + error);
    }
    return false;
}

void oreg_tool::subst_ininame(const QString& dat)
{
    ininame = dat.isEmpty() ? chosenini : dat;
    if (!dat.isEmpty())
        named_error.clear();
    named_ = dat;
}

QString oreg_tool::readregstr(const QString& section, const QString& bezeichner, const QString& vorgabe)
{
    auto_open();
    const QString s = reg->ReadString(section, bezeichner, vorgabe);
    return s.isEmpty() ? vorgabe : s;
}

void oreg_tool::read()
{
    auto_open();
    helpdat = reg->ReadString(kProgram, QStringLiteral("hpfile"), helpdat);
    helppath = reg->ReadString(kProgram, QStringLiteral("hpath"), helppath);
    simpath = reg->ReadString(kProgram, QStringLiteral("simpath"), simpath);
    simdat = reg->ReadString(kProgram, QStringLiteral("simdat"), simdat);
    simfilter = reg->ReadString(kProgram, QStringLiteral("simfilter"), simfilter);
    spnr = reg->ReadInteger(kProgram, QStringLiteral("spr"), spnr);
    tmpinipath = reg->ReadString(kProgram, QStringLiteral("temp_inipath"), tmpinipath);
    deltempini = reg->ReadBool(kProgram, QStringLiteral("delete_tempini"), deltempini);
    exppath = reg->ReadString(kExport, QStringLiteral("exppath"), exppath);
    exptz = reg->ReadString(kExport, QStringLiteral("exptz"), exptz).left(1);
    expext = reg->ReadString(kExport, QStringLiteral("expext"), expext).left(3);
    expfilter = reg->ReadString(kExport, QStringLiteral("expfilter"), expfilter);
    lexpdat = reg->ReadString(kExport, QStringLiteral("lexpdat"), lexpdat);
    exceldat = reg->ReadString(kExport, QStringLiteral("exceldat"), exceldat);
    excelexp = reg->ReadBool(kExport, QStringLiteral("excelexp"), excelexp);
    excelshow = reg->ReadBool(kExport, QStringLiteral("excelshow"), excelshow);
}

void oreg_tool::write()
{
    auto_open();
    reg->WriteString(kInfo, QStringLiteral("fname"), file_name);
    reg->WriteString(kInfo, QStringLiteral("fversion"), file_version);
    reg->WriteString(kInfo, QStringLiteral("pname"), prod_name);
    reg->WriteString(kInfo, QStringLiteral("pversion"), prod_version);
    reg->WriteString(kInfo, QStringLiteral("orgname"), org_fname);
    simpath = folderOf(simdat);
    reg->WriteString(kProgram, QStringLiteral("Install-Path"), installpath);
    reg->WriteString(kProgram, QStringLiteral("hfile"), helpdat);
    reg->WriteString(kProgram, QStringLiteral("hpath"), helppath);
    reg->WriteString(kProgram, QStringLiteral("simdat"), simdat);
    reg->WriteString(kProgram, QStringLiteral("simpath"), simpath);
    reg->WriteString(kProgram, QStringLiteral("simfilter"), simfilter);
    reg->WriteInteger(kProgram, QStringLiteral("spr"), spnr);
    reg->WriteString(kProgram, QStringLiteral("temp_inipath"), tmpinipath);
    reg->WriteBool(kProgram, QStringLiteral("delete_tempini"), deltempini);
    reg->WriteString(kExport, QStringLiteral("exppath"), exppath);
    reg->WriteString(kExport, QStringLiteral("exptz"), exptz);
    reg->WriteString(kExport, QStringLiteral("expext"), expext);
    reg->WriteString(kExport, QStringLiteral("expfilter"), expfilter);
    reg->WriteString(kExport, QStringLiteral("exceldat"), exceldat);
    reg->WriteString(kExport, QStringLiteral("lexpdat"), lexpdat);
    reg->WriteBool(kExport, QStringLiteral("excelexp"), excelexp);
    reg->WriteBool(kExport, QStringLiteral("excelshow"), excelshow);
}

} // namespace vq
