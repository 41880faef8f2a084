/*
 * Writes a QImage as a JPEG file through libjpeg. SaveJpeg checks the size, converts the image to
 * 24-bit RGB, opens a qx::SafeSave temporary file beside the target and hands a stdio FILE to
 * writeJpeg, which compresses it one row at a time. A libjpeg error goes to errorExit, which
 * stores the message in ErrorMgr and longjmps back into writeJpeg. The target is replaced, through
 * commit, only after a clean write, flush and close.
 */
#include "vq_jpeg.h"

#include "qx_safesave.h"

#include <QFile>
#include <QFileInfo>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

namespace vq {

namespace {

// libjpeg's error manager with a way back: error_exit jumps to the caller instead of exit().
struct ErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void errorExit(j_common_ptr cinfo)
{
    // The cast works because pub is ErrorMgr's first member and cinfo->err points at it.
    auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->back, 1);
}

extern "C" void outputMessage(j_common_ptr) {} // warnings stay quiet

// Plain C part: nothing with a destructor lives in this frame across setjmp.
bool writeJpeg(FILE* f, const unsigned char* rgb, int w, int h, int stride, int quality, char* msg, size_t msgLen)
{
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = outputMessage;
    err.message[0] = 0;
    // Nonzero only when errorExit jumps back here; the message is copied out before the compressor
    // is destroyed.
    if (setjmp(err.back)) {
        std::snprintf(msg, msgLen, "%s", err.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are stride bytes apart, and stride can exceed 3*w: for width 5 the pixels take 15
        // bytes, but the row can be padded to 16.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * size_t(stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool SaveJpeg(const QImage& img, const QString& file, int quality, QString* err)
{
    auto fail = [&](const QString& m) {
        if (err)
            *err = m;
        return false;
    };
    if (img.isNull() || img.width() <= 0 || img.height() <= 0)
        return fail(QStringLiteral("The image is empty"));
    // libjpeg rejects dimensions above 65500, so this gives the caller a readable message instead.
    if (img.width() > 65500 || img.height() > 65500)
        return fail(QStringLiteral("The image is too large for JPEG"));
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return fail(QStringLiteral("Out of memory"));
    // Written beside the old file, which is replaced only when the picture is whole on disk.
    qx::SafeSave save(file);
    if (!save.open())
        return fail(save.errorString());
    const QByteArray path = QFile::encodeName(save.tempName());
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return fail(QStringLiteral("Cannot create ") + file);
    char msg[JMSG_LENGTH_MAX] = {0};
    bool ok =
        writeJpeg(f, rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), quality, msg, sizeof msg);
    // Bytes still in stdio's buffer reach the file only on flush, so a full disk may first show up
    // here. msg keeps libjpeg's message if there was one.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        ok = false;
        if (!msg[0])
            std::snprintf(msg, sizeof msg, "write error");
    }
    // fclose can still fail after a successful flush.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        std::snprintf(msg, sizeof msg, "write error");
    }
    if (!ok)
        return fail(QString::fromLocal8Bit(msg)); // the half-written temporary file goes
    if (!save.commit())
        return fail(save.errorString());
    return true;
}

} // namespace vq
