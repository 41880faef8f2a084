/*
 * Writes the settings of a list of components into one XML file, reads them back onto the
 * components, and loads or creates a colour file that maps system colours. Every save and load
 * builds a fresh TXMLSerialize, applies DefaultSettings, then walks the shared comparr list
 * through forEachSelected, which hands forms, entries marked selber and the owner's controls
 * nested inside each entry to the serializer. writeDocument and readDocument turn the document
 * into file bytes and back, adding the size limit and putting the file name into errors. The
 * *_comp methods reset the list to one entry before calling the *_arr methods, so they replace any
 * list built earlier.
 */
#include "vq_xmlser.h"
#include "library_log.h"

#include "qx_control.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_safesave.h"
#include "vq_errors.h"
#include "vq_file.h"

#include <QFile>
#include <QFileInfo>

namespace vq {

Txmlser* axmlser = nullptr;

// Registers Txmlser with no published properties.
QX_CLASS_IMPL(Txmlser, qx::Component, [](qx::PropRegistrar<Txmlser>&) {})

Txmlser::Txmlser(qx::Component* owner) : qx::Component(owner) { clear_arr(); }

QString xmlFileName(const QString& fileName)
{
    // "setup" becomes "setup.xml" and "a.diaxml" stays as it is; "a." has an empty suffix and
    // becomes "a..xml".
    return QFileInfo(fileName).suffix().isEmpty() ? fileName + QStringLiteral(".xml") : fileName;
}

void Txmlser::DefaultSettings(TXMLSerialize& s)
{
    // Resets the flag and the colour hook too, so every operation starts from the same state and
    // files written and read agree on their options.
    s.saveall = false;
    s.Oncheckcolor = nullptr;
    s.SpecialClasses = xsBit(scTStrings) | xsBit(scTCollection) | xsBit(scTBitmap);
    s.XMLSettings().SetWellFormated(true);
    // These options differ from the registered default of StorageOptions, which adds
    // soResetDefaultValues and lacks soIncludeObjectLinks and soIgnoreSetPropertyError.
    s.StorageOptions = xsBit(soIncludeObjectLinks) | xsBit(soSortProperties) | xsBit(soIgnoreSetPropertyError) |
                       xsBit(soStoreParentInfo);
}

int Txmlser::clear_arr()
{
    comparr.clear();
    compol = 0;
    return 0;
}

int Txmlser::add_arr(qx::Component* c, bool selber)
{
    comparr.push_back(comp_rec{selber, c});
    // compol follows the entry count; duplicates are kept, so a component listed twice is visited
    // twice.
    compol = int(comparr.size());
    return 0;
}

void Txmlser::forEachSelected(const std::function<void(qx::Component*)>& fn)
{
    const comp_arr list = comparr; // a caller's hook may rebuild the shared list
    for (const comp_rec& e : list) {
        qx::Component* comp = e.comp;
        if (!comp)
            continue;
        // A form goes to fn on its own: its controls are not walked here and selber is ignored.
        if (dynamic_cast<qx::TForm*>(comp)) {
            fn(comp);
            continue;
        }
        // Without selber only the controls inside the entry are visited.
        if (e.selber)
            fn(comp);
        qx::Component* owner = comp->Owner();
        if (!owner)
            continue;
        // Controls of the owner placed (at any depth) inside the entry component.
        const std::vector<qx::Component*> owned = owner->ownedComponents();
        for (qx::Component* o : owned) {
            auto* ctl = dynamic_cast<qx::Control*>(o);
            if (!ctl)
                continue;
            // fn runs inside the try, so a serializer error on one control is logged and skipped,
            // while one on an entry or a form reaches the caller.
            try {
                bool selected = false;
                // Matching is by Name, walking up the widget parents; widgets without a Control
                // are passed over, and the walk stops on reaching a widget named like the owner.
                for (QWidget* w = ctl->qwidget()->parentWidget(); w; w = w->parentWidget()) {
                    qx::Control* pc = qx::Control::fromWidget(w);
                    if (!pc)
                        continue;
                    if (pc->Name() == comp->Name()) {
                        selected = true;
                        break;
                    }
                    if (pc->Name() == owner->Name())
                        break;
                }
                if (selected)
                    fn(ctl);
            } catch (const std::exception&) {
                // one control's failure leaves the others
                qx::logCaught(lcLibrary(), "A control's entry in an XML setup");
            }
        }
    }
}

namespace {

void writeDocument(TXMLSerialize& ser, const QString& name)
{
    // One line per element, joined by CR LF and ended by a CR LF.
    QString text = ser.XMLText().join(QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    const QByteArray bytes = toLatin1Bytes(text);
    QString why;
    if (!qx::saveFile(name, bytes, &why))
        throw EInOutError(QStringLiteral("Cannot write file %1").arg(name) + QStringLiteral("\r") + why);
}

void readDocument(TXMLSerialize& ser, const QString& name)
{
    QFile f(name);
    QString why;
    // A FIFO or device would block the open.
    if (QFileInfo::exists(name) && !qx::isRegularFile(name, &why))
        throw EInOutError(QStringLiteral("Cannot read file %1").arg(name) + QStringLiteral("\r") + why);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read file %1").arg(name));
    // The reported size is checked before any byte is read.
    if (f.size() > Txmlser::kMaxFileBytes)
        throw EXSSerializationException(QStringLiteral("File %1 is too large").arg(name));
    // Read in pieces: a single read of the limit would take its 32 MiB for every file.
    QByteArray bytes;
    // Reads in 64 KiB pieces until the end or until the total passes the limit, so at most the
    // limit plus one piece is held; the second check covers files that grow after the size check.
    while (bytes.size() <= Txmlser::kMaxFileBytes) {
        const QByteArray piece = f.read(64 * 1024);
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > Txmlser::kMaxFileBytes)
        throw EXSSerializationException(QStringLiteral("File %1 is too large").arg(name));
    // The serializer keeps its earlier document on a parse error; the text is rethrown with the
    // file name.
    try {
        ser.SetXMLBytes(bytes);
    } catch (const EXSSerializationException& e) {
        throw EXSSerializationException(QStringLiteral("Error in file %1: %2").arg(name, e.text()));
    }
}

} // namespace

int Txmlser::Save_arr(const QString& fileName)
{
    const QString name = xmlFileName(fileName);
    TXMLSerialize ser;
    DefaultSettings(ser);
    // Each call starts with an empty document, so nothing from earlier saves carries over.
    forEachSelected([&](qx::Component* c) { ser.SaveComponent(c, QString(), nullptr, false); });
    // The file is written only after every component was serialized, so an exception part-way
    // leaves the file untouched.
    writeDocument(ser, name);
    return 0;
}

int Txmlser::load_arr(const QString& fileName)
{
    const QString name = xmlFileName(fileName);
    // Existence is checked on the name with ".xml" added; only a missing file gives -1, every
    // other failure throws.
    if (!QFileInfo::exists(name))
        return -1;
    TXMLSerialize ser;
    DefaultSettings(ser);
    readDocument(ser, name);
    forEachSelected([&](qx::Component* c) { ser.LoadComponent(c, QString(), nullptr); });
    // Every skipped value is logged, but the message lists only the first eight: with 11 entries
    // it shows 8 lines and "... and 3 more".
    if (!ser.Unshown.isEmpty()) {
        for (const QString& u : ser.Unshown)
            qCWarning(lcLibrary).noquote() << name << u;
        constexpr int kListed = 8;
        QString text = name + QStringLiteral("\rholds values that cannot be shown as they are:\r") +
                       QStringList(ser.Unshown.mid(0, kListed)).join(QStringLiteral("\r"));
        if (ser.Unshown.size() > kListed)
            text += QStringLiteral("\r... and %1 more").arg(ser.Unshown.size() - kListed);
        qx::showMessage(text);
    }
    return 0;
}

int Txmlser::Save_comp(qx::Component* c, const QString& fileName, bool selber)
{
    clear_arr();
    add_arr(c, selber);
    // With an empty name and a component, its Name is used, so "Form1" gives "Form1.xml".
    Save_arr(fileName.isEmpty() && c ? c->Name() : fileName);
    return 0;
}

int Txmlser::load_comp(qx::Component* c, const QString& fileName)
{
    clear_arr();
    add_arr(c, true);
    // load_arr's -1 for a missing file is dropped; the caller always gets 0.
    load_arr(fileName.isEmpty() && c ? c->Name() : fileName);
    return 0;
}

int Txmlser::colors_comp(qx::Component* c, const QString& fileName, bool save)
{
    clear_arr();
    add_arr(c, true);
    // The file name goes through as given: no ".xml" is added and there is no fallback to the
    // component's name.
    colors_arr(fileName, save);
    return 0;
}

int Txmlser::colors_arr(const QString& fileName, bool save)
{
    // Fills syscolarr before the hook below can look colours up in it.
    set_colors();
    TXMLSerialize ser;
    DefaultSettings(ser);
    ser.Oncheckcolor = [this](long long& v, const QString& n, bool& found) { checkcolor(v, n, found); };
    // Listed components go straight to the serializer, without the form and control expansion of
    // forEachSelected.
    const comp_arr list = comparr;
    if (QFileInfo::exists(fileName)) {
        readDocument(ser, fileName);
        for (const comp_rec& e : list)
            ser.LoadComponent(e.comp, QString(), nullptr);
    } else {
        // Without a file each component is saved and loaded back, so the colour hook is applied to
        // its own values; the file is written only when save is set.
        for (const comp_rec& e : list) {
            ser.SaveComponent(e.comp, QString(), nullptr, false);
            ser.LoadComponent(e.comp, QString(), nullptr);
        }
        if (save)
            writeDocument(ser, fileName);
    }
    return 0;
}

void Txmlser::checkcolor(long long& value, const QString& propName, bool& found)
{
    // Cleared first, so an exception inside the lookup leaves found false.
    found = false;
    const long long old = value;
    try {
        const qx::TColor c = qx::TColor(std::uint32_t(value));
        // The first pair whose source equals the value wins; its target replaces the value.
        for (size_t k = 1; k < syscolarr.size(); ++k)
            if (syscolarr[k].first == c) {
                value = syscolarr[k].second;
                found = true;
                return;
            }
        // Without a match found is true only for colour-named properties, e.g. "FontColor" gives
        // true with the value unchanged.
        found = propName.contains(QLatin1String("color"), Qt::CaseInsensitive);
    } catch (...) {
        qx::logCaught(lcLibrary(), "Mapping a colour to a system colour");
        value = old;
    }
}

int Txmlser::set_colors()
{
    using namespace qx;
    static const TColor sources[32] = {0,
                                       cl3DDkShadow,
                                       cl3DLight,
                                       clActiveBorder,
                                       clBtnFace,
                                       clBtnHighlight,
                                       clBtnShadow,
                                       clBtnText,
                                       clCaptionText,
                                       clGrayText,
                                       clHighlight,
                                       clHighlightText,
                                       clInactiveBorder,
                                       clInactiveCaption,
                                       clInactiveCaptionText,
                                       clInfoBk,
                                       clInfoText,
                                       clMenu,
                                       clMenuText,
                                       clScrollBar,
                                       clWindow,
                                       clWindowFrame,
                                       clWindowText,
                                       TColor(0x808080),
                                       TColor(0xA4A0A0),
                                       TColor(0xC0C0C0),
                                       TColor(0x808080),
                                       TColor(0xC0C0C0),
                                       TColor(0xC0DCC0),
                                       TColor(0xF0CAA6),
                                       TColor(0xF0FBFF),
                                       TColor(0xFFFFFF)};
    // Without visual styles the style's colour for a source is the source itself.
    for (size_t k = 1; k < syscolarr.size(); ++k)
        syscolarr[k] = {sources[k], sources[k]};
    // These targets are set after the identity fill, which would otherwise overwrite them.
    syscolarr[2].second = TColor(0xDCDCDC);
    syscolarr[4].second = TColor(0xE9E9E9);
    syscolarr[6].second = TColor(0x808080);
    syscolarr[23].second = TColor(0xA0A0A0);
    syscolarr[24].second = TColor(0xA0A0A0);
    syscolarr[27].second = TColor(0xE6E6E6);
    syscolarr[30].second = TColor(0xE6E6E6);
    return 0;
}

} // namespace vq
