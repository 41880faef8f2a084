#pragma once
// The About box: o_about reads the program's version record and file time; Tf_about is the
// modal About window with the product, version, description and build time and the brand block
// (logo, firm, address and contact lines). A click on the version line toggles the expert flag
// koenner. Web and mail lines open through the desktop's URL handler (never a shell).
#include "k_flatbutton.h"
#include "k_flatpanel.h"
#include "k_valuewins.h"
#include "qx_forms.h"

#include <QDateTime>
#include <QImage>
#include <QUrl>
#include <cstdint>
#include <functional>

namespace vq {

// The brands: the maker (0) and four partner firms.
enum firmen : std::uint8_t { fi_maker = 0, fi_partner1, fi_partner2, fi_partner3, fi_partner4 };

extern firmen firma;         // the brand in use; 0 at start
extern const char* xmlabout; // "about.xml": kept as a name only, nothing deletes it

// One brand's data (neutral placeholders).
struct TBrand {
    QString name, street, town, country, phone, fax, email, web;
};
const TBrand& brand(int nr);
// The placeholder logo of a brand.
QImage brandLogo(int nr);

// Opens a web or mail address through the desktop; replaceable for tests.
extern std::function<bool(const QUrl&)> open_url;

// ---------------------------------------------------------------------------------------------

class o_about {
public:
    QString FileDescription, FileVersion, filedate, filetime, ProductName, ProductVersion, CompanyName, InternalName,
        LegalCopyright, OriginalFilename;

    // The value of key in the file's version record, or empty.
    QString get_file_info(const QString& file, const QString& key) const;
    // The file's last-write time; invalid (date 0) when the file is not found.
    QDateTime get_file_datetime(const QString& file) const;
    // All ten fields for the running executable / for a file.
    void get_info();
    void get_info2(const QString& file);
    // False (date and time cleared) when the file does not exist; otherwise get_info2 and true.
    bool get_datinfo(const QString& file);
    QString get_fileversion() const;
    QString get_fileversion2(const QString& file) const;
    // The brand in use (a value above 4 is reset to 0 first).
    firmen logo_nr() const;
    // 1..4 map to themselves, every other value to 0.
    firmen get_firma(int v) const;
    // The current brand's logo (creates the About window when needed).
    QImage logo_bmp32();
    // Shows the About window modally (creates it when needed).
    void show();

    // The file that stands for the running executable (default: the running program).
    QString exefile;
    QString exe() const;

private:
    void fill(const QString& file, const QString& versionKey);
};

// ---------------------------------------------------------------------------------------------

// An image control: the picture centred and scaled to fit (never enlarged unless Stretch).
class TLogoImage : public qx::ControlT<QWidget> {
    QX_CLASS(TLogoImage)
public:
    TLogoImage(qx::Component* owner, QWidget* parent);
    const QImage& Picture() const { return pic_; }
    void SetPicture(const QImage& img);
    bool Stretch = false;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage pic_;
};

// A text line of the About window: left-justified caption after a left margin.
class TAboutLine : public TFPanel {
    QX_CLASS(TAboutLine)
public:
    TAboutLine(qx::Component* owner, QWidget* parent);
    int leftmargin = 0;
    void PaintTo(qx::Canvas& canvas) override;
};

class Tf_about : public qx::TForm {
    QX_CLASS(Tf_about)
public:
    explicit Tf_about(qx::Component* owner);

    TFPanel* Fp_infos;
    TAboutLine* fp_produkt;
    TAboutLine* fp_fileversion;
    TAboutLine* fp_description;
    TAboutLine* fp_zeit;
    TFPanel* FP_firma;
    TFPanel* p_logo;
    TLogoImage* im_logo;
    Tsv* sv_firma;
    TFPanel* p_adressen;
    TAboutLine* fp_addr1;
    TAboutLine* fp_addr2;
    TAboutLine* fp_addr3;
    TAboutLine* fp_addr4;
    TAboutLine* fp_addr5;
    TAboutLine* fp_phone;
    TAboutLine* fp_fax;
    TAboutLine* fp_email;
    TAboutLine* fp_web;
    Tfbutton* bsw_close;
    std::vector<QImage> logo_list;
    // The file that stands for the running executable (empty: the running program).
    QString exefile;

    // Shows brand nr (out of range: brand 0).
    void select(int nr);
    // Runs on every show.
    void FormShow2();

    void fp_fileversionClick(qx::Component* Sender);
    void fp_webClick(qx::Component* Sender);
    void fp_emailClick(qx::Component* Sender);
    void im_logoMouseDown(qx::Component* Sender, qx::TMouseButton Button, int Shift, int X, int Y);
    void bsw_closeClick(qx::Component* Sender);

    void FormCreate() override;

protected:
    void showEvent(QShowEvent* e) override;
    // Esc, Enter and Return close the box as its OK button does.
    void keyPressEvent(QKeyEvent* e) override;

private:
    TAboutLine* line(TFPanel* parent, const QString& name, int fontPx, int height);
    void fitHeight();
};

extern Tf_about* fabout; // created on first use, kept until the end

// Creates the About window when it does not exist yet.
Tf_about* about_window();
// Releases the About window (program end).
void free_about_window();

} // namespace vq
