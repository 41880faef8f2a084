#pragma once
// The exceptions that the library raises to its callers, named after the platform's classes.
#include <QString>
#include <stdexcept>

namespace vq {

// A text that is not a number (StrToFloat, ReadFloat).
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A file that could not be written or read (INI UpdateFile, text file writes).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

} // namespace vq
