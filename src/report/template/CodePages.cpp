/*
 * Maps font charset numbers to Windows code pages and decodes bytes in those pages to QString. A
 * charset with a page of its own other than 1252 is decoded directly; for the rest, UTF-8 is tried
 * first and the page is the fallback. Where the platform offers no converter for a page, decoding
 * ends in the built-in 1252 table. The default page is shared by the whole process and held in an
 * atomic.
 */
#include "CodePages.h"

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace brevane {

namespace {

bool isAscii(const QByteArray &bytes)
{
    // char may be signed; without the cast 0xE9 would be negative and pass as ASCII.
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::atomic<int> deploymentCodePage { 1252 };

#ifndef Q_OS_WIN
// ICU's names of the Windows code pages.
QByteArray decoderName(int codePage)
{
    // These two do not follow the pattern of the default case, where 1251 gives "windows-1251".
    switch (codePage) {
    case 437:
        return "IBM437";
    case 10000:
        return "macintosh";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}
#endif

} // namespace

// Returns 0 for a charset that names no page, which callers take as a cue to use the default page.
int CodePages::ofCharset(int charset)
{
    switch (charset) {
    case 0: // ANSI_CHARSET
        return 1252;
    case 77: // MAC_CHARSET
        return 10000;
    case 128: // SHIFTJIS_CHARSET
        return 932;
    case 129: // HANGEUL_CHARSET
        return 949;
    case 130: // JOHAB_CHARSET
        return 1361;
    case 134: // GB2312_CHARSET
        return 936;
    case 136: // CHINESEBIG5_CHARSET
        return 950;
    case 161: // GREEK_CHARSET
        return 1253;
    case 162: // TURKISH_CHARSET
        return 1254;
    case 163: // VIETNAMESE_CHARSET
        return 1258;
    case 177: // HEBREW_CHARSET
        return 1255;
    case 178: // ARABIC_CHARSET
        return 1256;
    case 186: // BALTIC_CHARSET
        return 1257;
    case 204: // RUSSIAN_CHARSET
        return 1251;
    case 222: // THAI_CHARSET
        return 874;
    case 238: // EASTEUROPE_CHARSET
        return 1250;
    case 255: // OEM_CHARSET
        return 437;
    default: // DEFAULT_CHARSET, SYMBOL_CHARSET
        return 0;
    }
}

int CodePages::forCharset(int charset)
{
    const int own = ofCharset(charset);
    return own ? own : defaultCodePage();
}

bool CodePages::isSupported(int codePage)
{
    // Needs no converter from the platform, as decodeWindows1252 has its own table.
    if (codePage == 1252)
        return true;
#ifdef Q_OS_WIN
    return codePage > 0 && codePage < 65536 && IsValidCodePage(UINT(codePage));
#else
    return codePage > 0 && QStringDecoder(decoderName(codePage).constData()).isValid();
#endif
}

QString CodePages::decode(const QByteArray &bytes, int codePage)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (codePage != 1252 && codePage > 0) {
#ifdef Q_OS_WIN
        // The size limit keeps the length within the int that the Windows call takes.
        if (codePage < 65536 && IsValidCodePage(UINT(codePage)) && bytes.size() < (1 << 30)) {
            // The first call, without a buffer, only measures; the second fills a string of
            // exactly that length.
            const int n
                = MultiByteToWideChar(UINT(codePage), 0, bytes.constData(), int(bytes.size()), nullptr, 0);
            if (n > 0) {
                QString out(n, Qt::Uninitialized);
                MultiByteToWideChar(UINT(codePage), 0, bytes.constData(), int(bytes.size()),
                    reinterpret_cast<wchar_t *>(out.data()), n);
                return out;
            }
        }
#else
        QStringDecoder decoder(decoderName(codePage).constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
#endif
    }
    // Reached for 1252 itself, for a page of 0 or less, and when the conversion above was not
    // possible.
    return decodeWindows1252(bytes);
}

QString CodePages::decodeText(const QByteArray &bytes, int charset)
{
    const int own = ofCharset(charset);
    // Charset 204 reads byte 0xE9 as 1251, a Cyrillic letter. With charset 0, the bytes C3 A9 are
    // valid UTF-8 and give é, while a lone E9 is not and gives é through 1252.
    if (own != 0 && own != 1252)
        return decode(bytes, own);
    return decodeUtf8Or(bytes, own ? own : defaultCodePage());
}

QString CodePages::decodeUtf8Or(const QByteArray &bytes, int fallbackCodePage)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decode(bytes, fallbackCodePage);
}

QString CodePages::decodeWindows1252(const QByteArray &bytes)
{
    // 0x80..0x9F are the only bytes that differ from Latin-1; undefined ones keep their value.
    static const char16_t high[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
        0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x93 takes entry 19, the left double quotation mark 0x201C; 0xE9 is outside the
        // table and stays 0xE9.
        out.append(b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(b));
    }
    return out;
}

int CodePages::defaultCodePage()
{
    return deploymentCodePage.load(std::memory_order_relaxed);
}

void CodePages::setDefaultCodePage(int codePage)
{
    // Zero or a negative number restores 1252. A positive page is stored unchecked; decode falls
    // back if it has no converter.
    deploymentCodePage.store(codePage > 0 ? codePage : 1252, std::memory_order_relaxed);
}

} // namespace brevane
