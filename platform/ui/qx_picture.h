#pragma once
// The platform's picture object: holds one bitmap. It publishes no property of its own; the
// XML serializer stores its bitmap as the bitmap file image (BMP) in Base64.
#include "qx_component.h"

#include <QByteArray>
#include <QImage>
#include <functional>

namespace qx {

class TPicture : public Persistent {
    QX_CLASS(TPicture)
public:
    // Decoded bitmaps larger than this are refused (outside files may claim any size).
    static constexpr int kMaxPixels = 8192 * 8192;

    TPicture() = default;
    const QImage& Bitmap() const { return image_; }
    void SetBitmap(const QImage& img);
    bool Empty() const { return image_.isNull(); }

    // The bitmap file image (BMP); empty for an empty picture.
    QByteArray SaveToBytes() const;
    // Loads a bitmap file image; empty bytes clear the picture. False (picture unchanged)
    // for data that is no readable bitmap or whose size exceeds kMaxPixels.
    bool LoadFromBytes(const QByteArray& bytes);

    void Assign(const Persistent& src) override;
    std::function<void()> OnChange;

private:
    QImage image_;
};

} // namespace qx
