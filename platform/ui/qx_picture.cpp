/*
 * Keeps one QImage and converts it to and from BMP bytes. Every change of the image, whether it
 * comes from loading or from Assign, goes through SetBitmap, which fires OnChange.
 */
#include "qx_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace qx {

QX_CLASS_IMPL(TPicture, Persistent, [](PropRegistrar<TPicture>&) {})

void TPicture::SetBitmap(const QImage& img)
{
    image_ = img;
    if (OnChange)
        OnChange();
}

QByteArray TPicture::SaveToBytes() const
{
    QByteArray out;
    // An empty picture saves as empty bytes, which LoadFromBytes reads back as an empty picture.
    if (image_.isNull())
        return out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image_.save(&buf, "BMP");
    return out;
}

bool TPicture::LoadFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        SetBitmap(QImage());
        return true;
    }
    QByteArray data(bytes);
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, "BMP");
    // The bytes are read as BMP whatever their content suggests.
    r.setDecideFormatFromContent(false);
    // For example, 8192 x 8192 passes and 8193 x 8192 is refused. The product is taken in 64 bits,
    // so huge header values cannot overflow the test.
    const QSize sz = r.size();
    // The header's size is checked before any pixel memory is taken.
    if (!sz.isValid() || sz.width() <= 0 || sz.height() <= 0 ||
        qint64(sz.width()) * qint64(sz.height()) > qint64(kMaxPixels))
        return false;
    QImage img = r.read();
    if (img.isNull())
        return false;
    SetBitmap(img);
    return true;
}

void TPicture::Assign(const Persistent& src)
{
    // A source of another type leaves the picture unchanged.
    if (auto p = dynamic_cast<const TPicture*>(&src))
        SetBitmap(p->image_);
}

} // namespace qx
