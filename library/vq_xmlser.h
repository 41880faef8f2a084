#pragma once
// Txmlser: the program's front to the XML component serializer. It keeps a list of components,
// writes their settings into one XML file or reads them back (diagram setups "diaas.xml",
// "diabm.xml", "diact.xml", "*.diaxml"), and maps the system colours of a window's controls
// onto the colour scheme ("colors.xml" in conf/).
//
// Files are ISO-8859-1 as they declare, CR LF, no byte-order mark. A save writes a temporary
// file beside the target and renames it over the old one, so a failed write keeps the old
// file. A file that is no well-formed document raises EXSSerializationException and changes
// nothing; a value that does not fit its property is passed over.
#include "qx_component.h"
#include "qx_graphics.h"
#include "vq_xmlserialize.h"

#include <QString>
#include <array>
#include <vector>

namespace vq {

struct comp_rec {
    bool selber = false; // the component itself is written besides the controls below it
    qx::Component* comp = nullptr;
};
using comp_arr = std::vector<comp_rec>;

class Txmlser : public qx::Component {
    QX_CLASS(Txmlser)
public:
    // Files larger than this are refused before they are read.
    static constexpr qint64 kMaxFileBytes = 32LL * 1024 * 1024;

    explicit Txmlser(qx::Component* owner = nullptr);

    int compol = 0;
    comp_arr comparr;
    // Colour pairs 1..31 (index 0 unused): source, target.
    std::array<std::pair<qx::TColor, qx::TColor>, 32> syscolarr{};

    int clear_arr();
    int add_arr(qx::Component* c, bool selber);
    // Writes the listed components; raises EInOutError when the file cannot be written.
    int Save_arr(const QString& fileName);
    // Reads the file onto the listed components; -1 when the file does not exist.
    int load_arr(const QString& fileName);
    int Save_comp(qx::Component* c, const QString& fileName, bool selber);
    int load_comp(qx::Component* c, const QString& fileName);
    int colors_comp(qx::Component* c, const QString& fileName, bool save);
    int colors_arr(const QString& fileName, bool save);
    void checkcolor(long long& value, const QString& propName, bool& found);
    int set_colors();

    // The serializer settings of every file operation.
    static void DefaultSettings(TXMLSerialize& s);

private:
    void forEachSelected(const std::function<void(qx::Component*)>& fn);
};

// The program's instance, created at program start before any window.
extern Txmlser* axmlser;

// ".xml" appended when the name has no extension.
QString xmlFileName(const QString& fileName);

} // namespace vq
