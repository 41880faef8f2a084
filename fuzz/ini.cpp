// The INI class on any file: parse, read every key in every typed way, write the text out.
// Checks that what is read survives being written: the written text reads back as itself, and
// every value stored anew in a fresh file reads back unchanged.
#include "fuzz_util.h"
#include "vq_errors.h"
#include "vq_inifile.h"

#include <cstdlib>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "INI round trip: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qxfuzz::ScratchFile in("in.ini");
    static qxfuzz::ScratchFile out("out.ini");
    in.write(data, size);

    vq::TVmeminifile ini(QString::fromStdString(in.path()));
    if (!ini.loaded()) {
        // Bytes that are no text (NULs without a UTF-16 mark, broken UTF-16) are refused, so
        // that such a file is never overwritten; any other small file loads.
        check(ini.loadError() == QStringLiteral("not a text file") ||
                  ini.loadError() == QStringLiteral("not valid UTF-16 text"),
              "a small text file must load");
        return 0;
    }

    struct Entry {
        QString section, key, value;
    };
    std::vector<Entry> entries;
    for (const QString& sec : ini.ReadSections()) {
        (void)ini.SectionExists(sec);
        (void)ini.ReadSectionValues(sec);
        for (const QString& key : ini.ReadSection(sec)) {
            check(ini.ValueExists(sec, key), "a listed key exists");
            entries.push_back({sec, key, ini.ReadString(sec, key, QString())});
            (void)ini.ReadInteger(sec, key, 7);
            (void)ini.ReadBool(sec, key, true);
            (void)ini.reg_talign(false, sec, key, 0);
            try {
                (void)ini.ReadFloat(sec, key, 0.5);
            } catch (const vq::EConvertError&) {
                // not a number: reported to the caller, as documented
            }
        }
    }

    // The written text parses to itself.
    const QString text = ini.text();
    {
        const QByteArray bytes = text.toUtf8();
        out.write(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        vq::TVmeminifile again(QString::fromStdString(out.path()));
        check(again.text() == text, "written text reads back as itself");
    }

    // Every value stored in a fresh file and saved reads back unchanged.
    {
        std::remove(out.path().c_str());
        vq::TVmeminifile fresh(QString::fromStdString(out.path()));
        for (const Entry& e : entries)
            if (!fresh.ValueExists(e.section, e.key))
                fresh.WriteString(e.section, e.key, e.value);
        try {
            fresh.UpdateFile();
        } catch (const vq::EInOutError&) {
            check(false, "scratch file cannot be written");
        }
        vq::TVmeminifile back(QString::fromStdString(out.path()));
        for (const Entry& e : entries)
            check(back.ReadString(e.section, e.key, QStringLiteral("<missing>")) == e.value, "value survives a save");
    }

    // Changes on the parsed file keep it consistent.
    if (!entries.empty()) {
        ini.DeleteKey(entries.front().section, entries.front().key);
        check(!ini.ValueExists(entries.front().section, entries.front().key), "a deleted key is gone");
        ini.WriteString(entries.back().section, entries.back().key, QStringLiteral("v\r\nw"));
        check(ini.ReadString(entries.back().section, entries.back().key, QString()) == QStringLiteral("v\r\nw"),
              "a written value reads back");
        ini.EraseSection(entries.back().section);
        check(!ini.SectionExists(entries.back().section), "an erased section is gone");
    }
    return 0;
}
