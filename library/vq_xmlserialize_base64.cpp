// Base64: packets of three bytes as four characters, streams and strings.
#include "vq_xmlserialize.h"

#include <QBuffer>
#include <QIODevice>

namespace vq {

namespace {
// The index into this alphabet is the 6-bit value a character stands for, so every index from 0 to
// 63 is valid.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kB64 for the 64 alphabet characters. Any other character, the pad "=" included,
// counts as 0, so padded positions add no bits.
int b64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0; // "="
}
} // namespace

// Takes 24 bits from up to three bytes, with missing bytes as zero, and emits four 6-bit indices.
// With count 1 the last two characters are "=", and with count 2 the last one is. Example: the
// single byte 0x4D splits into 010011 and 010000, giving "TQ==".
void EncodePacket(const unsigned char* in, int count, char out[4])
{
    const unsigned b0 = in[0];
    const unsigned b1 = count > 1 ? in[1] : 0;
    const unsigned b2 = count > 2 ? in[2] : 0;
    out[0] = kB64[b0 >> 2];
    out[1] = kB64[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? kB64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out[3] = count > 2 ? kB64[b2 & 63] : '=';
}

// Joins the four 6-bit values into 24 bits and always fills all three output bytes. The return
// value says how many of them are real: a "=" in third place leaves 1, and a "=" in fourth place
// leaves 2.
int DecodePacket(const char in[4], unsigned char out[3])
{
    const unsigned v = (unsigned(b64Value(in[0])) << 18) | (unsigned(b64Value(in[1])) << 12) |
                       (unsigned(b64Value(in[2])) << 6) | unsigned(b64Value(in[3]));
    out[0] = (unsigned char)(v >> 16);
    out[1] = (unsigned char)(v >> 8);
    out[2] = (unsigned char)v;
    if (in[2] == '=')
        return 1;
    if (in[3] == '=')
        return 2;
    return 3;
}

namespace {

constexpr qint64 kBase64Block = 510; // a multiple of 3: packets never straddle blocks

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool writeAll(QIODevice& out, const QByteArray& data) { return data.isEmpty() || out.write(data) == data.size(); }

} // namespace

bool EncodeStream(QIODevice& in, QIODevice& out)
{
    if (!in.isReadable() || !out.isWritable())
        return false;
    int lineLen = 0; // runs across blocks
    QByteArray text;
    for (;;) {
        QByteArray block = in.read(kBase64Block);
        if (block.isEmpty())
            break;
        // The block is topped up to a multiple of 3, so only the stream's final packet can be
        // short. Padding therefore never lands in the middle of the output.
        while (block.size() % 3 != 0 && !in.atEnd()) { // a short read: complete the last packet
            const QByteArray more = in.read(3 - block.size() % 3);
            if (more.isEmpty())
                break;
            block += more;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(block.constData());
        const qsizetype n = block.size();
        text.clear();
        for (qsizetype i = 0; i < n; i += 3) {
            char pk[4];
            EncodePacket(p + i, int(std::min<qsizetype>(3, n - i)), pk);
            text.append(pk, 4);
            lineLen += 4;
            // A line break comes after every 19 packets (76 characters). Because lineLen is kept
            // across blocks, a 510-byte block of 680 characters does not restart the count.
            if (lineLen >= 76) {
                text.append("\r\n");
                lineLen = 0;
            }
        }
        // Each block's text is written before the next read, and a partial write stops the
        // encoding with false.
        if (!writeAll(out, text))
            return false;
    }
    return true;
}

bool DecodeStream(QIODevice& in, QIODevice& out)
{
    if (!in.isReadable() || !out.isWritable())
        return false;
    char pk[4];
    int k = 0; // characters of the packet being gathered, across blocks
    QByteArray bytes;
    for (;;) {
        const QByteArray block = in.read(kBase64Block);
        if (block.isEmpty())
            break;
        bytes.clear();
        for (char c : block) {
            // Non-alphabet characters such as CR and LF are skipped. Since k and pk survive across
            // blocks, a packet split between two reads is still joined. One to three characters
            // left at the very end are dropped.
            if (!isBase64Char(c))
                continue;
            pk[k++] = c;
            if (k == 4) {
                unsigned char b[3];
                const int m = DecodePacket(pk, b);
                bytes.append(reinterpret_cast<const char*>(b), m);
                k = 0;
            }
        }
        if (!writeAll(out, bytes))
            return false;
    }
    return true;
}

QString EncodeString(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    // Reserves four characters per three bytes, plus CR LF for every 57 input bytes (one
    // 76-character line), with a little slack.
    text.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    EncodeStream(in, out);
    // Base64 output is ASCII, so the Latin-1 conversion keeps it unchanged.
    return QString::fromLatin1(text);
}

QByteArray DecodeString(const QString& text)
{
    // characters outside Latin-1 are not Base64 and are skipped anyway
    QByteArray data;
    data.reserve(text.size());
    // Only ASCII characters are kept, so each kept QChar fits one byte. DecodeStream then skips
    // whatever else is not Base64.
    for (QChar ch : text)
        if (ch.unicode() < 128)
            data.append(char(ch.unicode()));
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    DecodeStream(in, out);
    return bytes;
}

} // namespace vq
