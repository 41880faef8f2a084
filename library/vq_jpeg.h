#pragma once
// JPEG files over libjpeg: baseline, 24-bit colour. libjpeg's errors come back as a message
// instead of ending the process.
#include <QImage>
#include <QString>

namespace vq {

// Writes img as a baseline JPEG file (24-bit colour) of the given quality. False with a message
// in err when the image is empty or the file cannot be written.
bool SaveJpeg(const QImage& img, const QString& file, int quality = 90, QString* err = nullptr);

} // namespace vq
