#pragma once
// ostring_tool: the library's string toolbox (character and substring replacement, blank
// removal, decimal comma/point, number and date conversions, file-name helpers).
#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include "qx_locale.h"

namespace vq {

class ostring_tool {
public:
    bool UOk = false;                             // last integer/real conversion succeeded
    QLocale AFormatSettings = qx::systemLocale(); // the user's locale, taken at creation

    static constexpr double tfak = 1.0 / 86400.0; // one second in days

    // ---- used by the program ----
    // Every ch1 of instr becomes ch2.
    QString change_char(QChar ch1, QChar ch2, const QString& instr) const;
    // Replaces the first occurrence of subout by subin until none is left ("\\" by "\" turns
    // any run into one). When subin contains subout, every occurrence is replaced once (the
    // repetition would never end); an empty subout or subin equal to subout changes nothing.
    QString substitute(const QString& subout, const QString& subin, const QString& instr) const;
    // "," -> "."
    QString kommazupunkt(const QString& dat) const;
    // St without any blank (character 32).
    QString AlleLeerzEntf(const QString& St) const;

    // ---- offered besides ----
    QString punkt2komma(const QString& dat) const;  // "." -> ","
    QString todecimalsep(const QString& txt) const; // "." and "," -> locale separator
    QString change_ch2str(QChar ch1, const QString& str2, const QString& instr) const;
    QString del_char(QChar ch, const QString& instr) const;
    QString onlyerlaubt(const QString& instr) const; // only file-name characters kept
    QString change_char2erlaubt(QChar ch2, const QString& instr) const;
    // Deletes Count characters of S from position Index (1-based), as the platform's Delete.
    void delet(QString& S, int Index, int Count) const;
    bool IntRange(int64_t Min, int64_t Max, int64_t Zahl) const { return Min <= Zahl && Zahl <= Max; }
    bool RealRange(double Min, double Max, double Zahl) const { return Min <= Zahl && Zahl <= Max; }
    bool Kleinbuchstabe(QChar ch) const;
    bool Grossbuchstabe(QChar ch) const;
    bool Buchstabe(QChar ch) const { return Kleinbuchstabe(ch) || Grossbuchstabe(ch); }
    bool Ziffer(QChar ch) const { return ch >= QChar('0') && ch <= QChar('9'); }
    static bool erlaubt(QChar ch); // allowed file-name character

    // Real from text with comma or point; 0 and UOk false when it is none.
    double StrTR(const QString& St);
    // Integer from -32768 to 32767; a text with "." or "," is none (0, UOk false).
    int StrTI(const QString& St);
    // Real from text with comma or point; raises EConvertError when it is none.
    double Str2R(const QString& St) const;
    // Fixed notation with dec decimals, right-aligned to width, decimal point.
    QString rtstr(double Zahl, int width, int dec) const;
    // Exponent notation, num digits after the point, two-digit exponent; positive numbers
    // start with a blank (" 1.23E+02").
    QString rtstr1(double Zahl, int num) const;
    // Fixed notation with Nach decimals, no leading blanks, decimal point.
    QString rtstr2(double Zahl, int Nach) const;
    // The text before the first tz, removed from tmp with the tz; without tz: tmp, unchanged.
    QString next_string(const QString& tz, QString& tmp) const;
    // dat := kommazupunkt(dat); true when empty or a valid date in the locale's short format.
    bool check_date(QString& dat) const;
    QString getdatestr(const QDateTime& adate) const; // yyyyMMdd
    QString gettimestr(const QDateTime& atime) const; // hhmmss
    // "yyyy.MM.dd_hh.mm.ss"; pdate gets "yyyy.MM.dd", ptime "hh.mm.ss.zzz" when given.
    QString datetime2string(const QDateTime& dt, QString* pdate = nullptr, QString* ptime = nullptr) const;
    // seczeit seconds as a time of day in the locale's time format; empty on error.
    QString sec_to_str(double seczeit) const;
    // A date after now loses 100 years (time of day kept).
    void check_date2000(QDateTime& dt) const;
    // Removes extensions until none is left (a.b.c gives a).
    QString delete_extension(const QString& dat) const;
    // Duration of avalue days: inhours "36:00:00", else "1d + 12:00:00".
    QString durationstr(bool inhours, double avalue) const;
    // dat when it does not exist, else the first free "name_01.ext", "name_02.ext", ...
    QString filename_hochzaehlen(const QString& dat) const;
};

} // namespace vq
